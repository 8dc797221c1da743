/*
 * Hands the interface's basket requests to the cart draft store, one thin function per command.
 * Each makes a single store call while its guard `db` is alive and passes the result back
 * unchanged, errors included, so the rules for modes, line text and ids belong to the store. The
 * active basket is addressed by its mode, a parked one by an id when it is resumed or discarded.
 */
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
  // The view borrows the characters of the `label` parameter, which lives until this function
  // returns. A missing label stays none, while an empty one is passed on as an empty text.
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
  table.bind("pos_cart_save", cart_save);
  table.bind("pos_cart_load", cart_load);
  table.bind("pos_cart_clear", cart_clear);
  table.bind("pos_cart_park", cart_park);
  table.bind("pos_cart_list_parked", cart_list_parked);
  table.bind("pos_cart_parked_count", cart_parked_count);
  table.bind("pos_cart_resume", cart_resume);
  table.bind("pos_cart_discard", cart_discard);
}

}  // namespace morvika::app
