/*
 * Keeps loyalty cards and offline stamps in the local database. An upsert overwrites the phone's
 * row together with its time, and the getter turns that row back into a card with the time it was
 * stored. Stamps take another path: they leave the cached card as it is and go to the outbox as a
 * JSON payload.
 */
#include "pos/loyalty/loyalty_cache.hpp"

#include <fmt/format.h>

#include "pos/store/outbox.hpp"
#include "util/json.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {

Status loyalty_cache_upsert(db::Db& db, std::string_view phone, const LoyaltyCard& card) {
  return db.run(
      "INSERT INTO loyalty_cache (phone, stamp_count, total_rewards, target_stamps, available_rewards, "
      "reward_earned, cached_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(phone) DO UPDATE SET "
      "stamp_count = excluded.stamp_count, total_rewards = excluded.total_rewards, "
      "target_stamps = excluded.target_stamps, available_rewards = excluded.available_rewards, "
      "reward_earned = excluded.reward_earned, cached_at = excluded.cached_at",
      phone, card.stamp_count, card.total_rewards, card.target_stamps, card.available_rewards,
      card.reward_earned ? 1 : 0, now_store());
}

std::optional<CachedLoyaltyCard> loyalty_cache_get(db::Db& db, std::string_view phone) {
  auto st = db.query(
      "SELECT stamp_count, total_rewards, target_stamps, available_rewards, reward_earned, cached_at "
      "FROM loyalty_cache WHERE phone = ?1",
      phone);
  // A failed query, a failed step, no row and a null cached_at all end in no card, so a caller
  // can't tell a database error from an unknown phone.
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  // The names follow the SELECT's column order, where available_rewards precedes reward_earned.
  // The struct declares these two the other way round, so change query and binding together.
  auto [stamps, rewards, target, available, earned, cached_at] =
      st->row<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::optional<std::string>>();
  if (!cached_at) return std::nullopt;
  return CachedLoyaltyCard{LoyaltyCard{.stamp_count = stamps,
                                       .total_rewards = rewards,
                                       .target_stamps = target,
                                       .reward_earned = earned != 0,
                                       .available_rewards = available},
                           std::move(*cached_at)};
}

Status loyalty_stamp_enqueue(db::Db& db, std::string_view phone, bool force, std::string_view client_stamp_id,
                             std::int64_t stamped_at, const std::optional<std::string>& pos_staff_name) {
  Json payload{{"phone", phone}, {"force", force}, {"client_stamp_id", client_stamp_id}, {"stamped_at", stamped_at}};
  // Left out and not sent as null when there is no name, as in loyalty_call's body.
  if (pos_staff_name) payload["pos_staff_name"] = *pos_staff_name;
  return outbox_enqueue(db, "loyalty", 0, "loyalty.stamp", to_text(payload),
                        fmt::format("loyalty:{}", client_stamp_id));
}

}  // namespace morvika::pos
