#include "commands/cart.hpp"

#include "commands/common.hpp"
#include "pos/business/cart_drafts.hpp"

namespace morvika::app {
namespace {

using pos::CartDraft;

Result<std::optional<CartDraft>> cart_save(AppContext& ctx, std::string mode, std::string lines_json) {
  auto db = app_db(ctx).lock();
  return pos::cart_save(*db, mode, lines_json);
}

Result<std::optional<CartDraft>> cart_load(AppContext& ctx, std::string mode) {
  auto db = app_db(ctx).lock();
  return pos::cart_draft_find_active(*db, mode);
}

Status cart_clear(AppContext& ctx, std::string mode) {
  auto db = app_db(ctx).lock();
  return pos::cart_draft_delete_active(*db, mode);
}

Result<CartDraft> cart_park(AppContext& ctx, std::string mode, std::string lines_json,
                            std::optional<std::string> label) {
  auto db = app_db(ctx).lock();
  return pos::cart_park(*db, mode, lines_json, label ? std::optional<std::string_view>(*label) : std::nullopt);
}

Result<std::vector<CartDraft>> cart_list_parked(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::cart_list_parked(*db);
}

Result<std::int64_t> cart_parked_count(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::cart_parked_count(*db);
}

Result<CartDraft> cart_resume(AppContext& ctx, std::int64_t id) {
  auto db = app_db(ctx).lock();
  return pos::cart_resume(*db, id);
}

Status cart_discard(AppContext& ctx, std::int64_t id) {
  auto db = app_db(ctx).lock();
  return pos::cart_discard(*db, id);
}

}  // namespace

void register_cart_commands(CommandTable& table) {
  table.add("pos_cart_save", CommandKind::task, cart_save, required<std::string>("mode"),
            required<std::string>("linesJson"));
  table.add("pos_cart_load", CommandKind::task, cart_load, required<std::string>("mode"));
  table.add("pos_cart_clear", CommandKind::task, cart_clear, required<std::string>("mode"));
  table.add("pos_cart_park", CommandKind::task, cart_park, required<std::string>("mode"),
            required<std::string>("linesJson"), optional<std::string>("label"));
  table.add("pos_cart_list_parked", CommandKind::task, cart_list_parked);
  table.add("pos_cart_parked_count", CommandKind::task, cart_parked_count);
  table.add("pos_cart_resume", CommandKind::task, cart_resume, required<std::int64_t>("id"));
  table.add("pos_cart_discard", CommandKind::task, cart_discard, required<std::int64_t>("id"));
}

}  // namespace morvika::app
