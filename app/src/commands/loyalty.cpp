#include "commands/loyalty.hpp"

#include <chrono>

#include "commands/common.hpp"
#include "pos/loyalty/coupon.hpp"
#include "pos/loyalty/customer_card.hpp"
#include "pos/loyalty/loyalty.hpp"
#include "pos/loyalty/loyalty_cache.hpp"
#include "pos/orders/order_read.hpp"
#include "util/clock.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

using pos::LoyaltyFailure;
using pos::LoyaltyResult;

// The card as this device last stored it, answered while the cloud cannot be asked.
LoyaltyResult cached_answer(const pos::CachedLoyaltyCard& cached, const std::string& phone) {
  LoyaltyResult answer;
  answer.ok = true;
  answer.cached = true;
  answer.cached_at = cached.cached_at;
  answer.phone = phone;
  answer.card = cached.card;
  return answer;
}

// The current time in whole seconds since the Unix epoch; 0 for a clock set before it.
std::int64_t unix_seconds_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// Only a card worth showing again is kept: a throttled answer with an empty card would hide the last real one.
bool worth_caching(const LoyaltyResult& result) {
  return result.ok || result.card.target_stamps > 0 || result.card.stamp_count > 0;
}

Result<OJson> loyalty_lookup(AppContext& ctx, std::string phone) {
  TRY(check_text(TextField::phone, phone));
  auto outcome =
      pos::loyalty_call(agent_config_or_default(ctx), {.op = "lookup", .phone = phone}, ctx.cloud_call_timeout);
  if (outcome) {
    if (worth_caching(*outcome)) {
      auto db = app_db(ctx).lock();
      (void)pos::loyalty_cache_upsert(*db, phone, outcome->card);
    }
    return pos::write_loyalty_result(*outcome);
  }
  if (outcome.error().kind == LoyaltyFailure::rejected) return fail(outcome.error().message);

  std::optional<pos::CachedLoyaltyCard> cached;
  {
    auto db = app_db(ctx).lock();
    cached = pos::loyalty_cache_get(*db, phone);
  }
  if (!cached) return fail("Cihaz çevrimdışı ve bu telefon için önbellekte kayıt yok");
  return pos::write_loyalty_result(cached_answer(*cached, phone));
}

// Each call is a new stamp with an identity of its own, made before the cloud is asked so that a stamp
// kept for later is pushed exactly as it was given.
Result<OJson> loyalty_stamp(AppContext& ctx, std::string phone, bool force, std::optional<std::string> pos_staff_name) {
  TRY(check_text(TextField::phone, phone));
  TRY(check_optional_text(TextField::name, pos_staff_name));
  pos::LoyaltyRequest request{.op = "stamp",
                              .phone = phone,
                              .force = force,
                              .client_stamp_id = new_uuid_string(),
                              .stamped_at = unix_seconds_now(),
                              .pos_staff_name = pos_staff_name};
  auto outcome = pos::loyalty_call(agent_config_or_default(ctx), request, ctx.cloud_call_timeout);
  if (outcome) {
    if (outcome->ok || outcome->throttled) {
      auto db = app_db(ctx).lock();
      (void)pos::loyalty_cache_upsert(*db, phone, outcome->card);
    }
    // Every answer saying the stamp was queued starts a sync, the cloud's own as well as the device's below.
    if (outcome->queued) spawn_background_sync(ctx);
    return pos::write_loyalty_result(*outcome);
  }
  if (outcome.error().kind == LoyaltyFailure::rejected) return fail(outcome.error().message);

  {
    auto db = app_db(ctx).lock();
    auto queued =
        pos::loyalty_stamp_enqueue(*db, phone, force, *request.client_stamp_id, *request.stamped_at, pos_staff_name);
    if (!queued) return fail("Sadakat damgası kuyruğa alınamadı: {}", queued.error().chain());
  }
  LoyaltyResult answer;
  answer.queued = true;
  answer.phone = phone;
  spawn_background_sync(ctx);
  return pos::write_loyalty_result(answer);
}

Result<pos::RedeemResult> loyalty_redeem(AppContext& ctx, std::string phone, std::string client_redemption_id,
                                         std::optional<std::string> pos_staff_name) {
  {
    auto db = app_db(ctx).lock();
    TRY(ensure_capability(*db, CapabilityKind::discount));
  }
  return pos::loyalty_redeem(agent_config_or_default(ctx), phone, client_redemption_id, pos_staff_name,
                             ctx.cloud_call_timeout);
}

Result<OJson> customer_lookup(AppContext& ctx, std::string phone) {
  return pos::customer_lookup(agent_config_or_default(ctx), phone, ctx.cloud_call_timeout);
}

// The menu is read before anything else, offline too; the lock is released before the cloud is asked.
Result<pos::CouponValidation> coupon_validate(AppContext& ctx, std::string code,
                                              std::vector<pos::NewOrderItemInput> items, std::string pos_ref) {
  std::vector<std::int64_t> ids;
  for (const auto& item : items) {
    if (item.menu_item_id) ids.push_back(*item.menu_item_id);
  }
  std::vector<pos::CouponLine> lines;
  {
    auto db = app_db(ctx).lock();
    auto uids = TRY(pos::menu_item_uids(*db, ids));
    for (const auto& item : items) {
      if (auto line = pos::coupon_line_uid(uids, item)) lines.push_back(std::move(*line));
    }
  }
  return pos::coupon_validate(agent_config_or_default(ctx), code, pos_ref, lines, ctx.cloud_call_timeout);
}

}  // namespace

void register_loyalty_commands(CommandTable& table) {
  table.bind("pos_loyalty_lookup", loyalty_lookup);
  table.bind("pos_loyalty_stamp", loyalty_stamp);
  table.bind("pos_loyalty_redeem", loyalty_redeem);
  table.bind("pos_customer_lookup", customer_lookup);
  table.bind("pos_coupon_validate", coupon_validate);
}

}  // namespace morvika::app
