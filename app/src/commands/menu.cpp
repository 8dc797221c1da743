/*
 * Runs a manager's menu edits against the local store and connects the product image cache to the
 * application. The edit commands differ only in the store call they pass to one shared helper,
 * which locks, checks the right to edit, runs the call and then starts the sync. The image
 * commands skip that guard and start no sync: one hands work to the cache, the other reads a
 * recorded path.
 */
#include "commands/menu.hpp"

#include "commands/common.hpp"
#include "config/paths.hpp"
#include "pos/images/image_cache.hpp"
#include "pos/menu/menu_admin.hpp"
#include "pos/menu/menu_edit.hpp"

namespace morvika::app {
namespace {

// Every edit holds the lock for its whole store sequence behind the edit guard; the background sync starts
// once the lock is released and only after a success.
template <class Op>
auto edit_menu(AppContext& ctx, Op op) -> decltype(op(std::declval<db::Db&>())) {
  // The inner lambda exists for its scope: the lock is gone when it returns, before the sync is
  // started below. A TRY inside it leaves only the lambda, so a refused guard arrives here as a
  // failed result and takes the same way out as a failed store call.
  auto result = [&]() -> decltype(op(std::declval<db::Db&>())) {
    auto db = app_db(ctx).lock();
    TRY(pos::ensure_menu_edit(*db));
    return op(*db);
  }();
  if (result) spawn_background_sync(ctx);
  return result;
}

Result<pos::MenuCategory> create_category(AppContext& ctx, pos::CategoryInput input) {
  return edit_menu(ctx, [&](db::Db& db) { return pos::menu_category_create(db, input); });
}

Result<pos::MenuCategory> update_category(AppContext& ctx, std::int64_t id, pos::CategoryInput input) {
  return edit_menu(ctx, [&](db::Db& db) { return pos::menu_category_update(db, id, input); });
}

Status delete_category(AppContext& ctx, std::int64_t id) {
  return edit_menu(ctx, [&](db::Db& db) { return pos::menu_category_delete(db, id); });
}

Result<pos::MenuItemView> create_item(AppContext& ctx, pos::MenuItemInput input) {
  return edit_menu(ctx, [&](db::Db& db) { return pos::menu_item_create(db, input); });
}

Result<pos::MenuItemView> update_item(AppContext& ctx, std::int64_t id, pos::MenuItemInput input) {
  return edit_menu(ctx, [&](db::Db& db) { return pos::menu_item_update(db, id, input); });
}

Status delete_item(AppContext& ctx, std::int64_t id) {
  return edit_menu(ctx, [&](db::Db& db) { return pos::menu_item_delete(db, id); });
}

Result<pos::MenuItemView> set_item_available(AppContext& ctx, std::int64_t id, bool available) {
  return edit_menu(ctx, [&](db::Db& db) { return pos::menu_item_set_available(db, id, available); });
}

// Answers at once: the downloads run on the image cache's own workers, and "menu:image-ready" tells the page
// of each picture as it lands.
Status images_warm(AppContext& ctx, std::vector<std::int64_t> ids) {
  // The list becomes a filled optional even when it is empty, so this command does not send the
  // absent list that stands for all pending items.
  menu_images_warm(ctx, ids);
  return {};
}

// The cached file as recorded; the file itself is not looked at.
Result<std::optional<std::string>> image_path(AppContext& ctx, std::int64_t id) {
  auto db = app_db(ctx).lock();
  // The answer has two layers: the outer is empty when no row has this id, the inner when the
  // row's image_local is NULL. Both are answered as "no path", not as an error.
  auto local = TRY(db->query_value<std::optional<std::string>>("SELECT image_local FROM menu_items WHERE id = ?1", id));
  return local ? *local : std::nullopt;
}

}  // namespace

void menu_images_warm(AppContext& ctx, const std::optional<std::vector<std::int64_t>>& ids) {
  pos::ImageWarmDeps deps;
  // Handed over as a function, so a missing directory comes back as a failed result to the cache
  // when it asks, and this call itself reports nothing.
  deps.cache_dir = []() -> Result<std::filesystem::path> {
    auto dir = config::product_image_dir();
    if (!dir) return fail("uygulamanın önbellek dizini yok (ev dizini bulunamadı)");
    return *dir;
  };
  // The callback keeps a reference to ctx and is used after this function has returned, so the
  // context must outlive the cache's work.
  deps.on_ready = [&ctx](std::int64_t id, const std::string& path) {
    OJson payload = OJson::object();
    payload["id"] = id;
    payload["path"] = path;
    (void)emit_ui_event(ctx, pos::kImageReadyEvent, payload);
  };
  deps.report = write_stderr_line;
  ctx.images->warm(app_db(ctx), ids, std::move(deps));
}

void register_menu_commands(CommandTable& table) {
  table.bind("pos_menu_create_category", create_category);
  table.bind("pos_menu_update_category", update_category);
  table.bind("pos_menu_delete_category", delete_category);
  table.bind("pos_menu_create_item", create_item);
  table.bind("pos_menu_update_item", update_item);
  table.bind("pos_menu_delete_item", delete_item);
  table.bind("pos_menu_set_item_available", set_item_available);
  table.bind("pos_menu_images_warm", images_warm);
  table.bind("pos_menu_image_path", image_path);
}

}  // namespace morvika::app
