#include "commands/stock.hpp"

#include <filesystem>

#include "commands/common.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/stock/recipe_import.hpp"
#include "pos/stock/recipes.hpp"
#include "pos/stock/stock_edit.hpp"
#include "pos/stock/stock_import.hpp"
#include "pos/stock/stock_items.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

using pos::CountLine;
using pos::RecipeLine;
using pos::StockItem;
using pos::StockItemInput;

// The guards of every stock and recipe write, in this order.
Status ensure_stock_writer(db::Db& db) {
  TRY(pos::ensure_manager(db));
  return pos::ensure_stock_enabled(db);
}

// Runs a write under the lock (guards, store work and the read of the answer), then, once the lock is
// released and only when it succeeded, starts a background sync.
template <class F>
auto write_then_sync(AppContext& ctx, F&& work) -> decltype(work(std::declval<db::Db&>())) {
  auto done = [&] {
    auto db = app_db(ctx).lock();
    return work(*db);
  }();
  if (done) spawn_background_sync(ctx);
  return done;
}

Result<std::vector<StockItem>> stock_list(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::stock_items_list(*db);
}

Result<std::vector<StockItem>> stock_low(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::stock_items_low(*db);
}

Result<StockItem> stock_create(AppContext& ctx, StockItemInput input) {
  return write_then_sync(ctx, [&](db::Db& db) -> Result<StockItem> {
    TRY(ensure_stock_writer(db));
    return pos::stock_item_create(db, input);
  });
}

Result<StockItem> stock_update(AppContext& ctx, std::int64_t id, StockItemInput input) {
  return write_then_sync(ctx, [&](db::Db& db) -> Result<StockItem> {
    TRY(ensure_stock_writer(db));
    return pos::stock_item_update(db, id, input);
  });
}

Result<StockItem> stock_adjust(AppContext& ctx, std::int64_t id, double delta, std::string reason) {
  return write_then_sync(ctx, [&](db::Db& db) -> Result<StockItem> {
    TRY(pos::ensure_manager(db));
    return pos::stock_adjust(db, id, delta, reason);
  });
}

Result<std::vector<pos::CountResultLine>> stock_count_finalize(AppContext& ctx, std::vector<CountLine> lines) {
  return write_then_sync(ctx, [&](db::Db& db) -> Result<std::vector<pos::CountResultLine>> {
    TRY(ensure_stock_writer(db));
    return pos::stock_count_finalize(db, lines);
  });
}

Status stock_delete(AppContext& ctx, std::int64_t id) {
  return write_then_sync(ctx, [&](db::Db& db) -> Status {
    TRY(ensure_stock_writer(db));
    return pos::stock_item_delete(db, id);
  });
}

Result<std::vector<RecipeLine>> recipe_get(AppContext& ctx, std::int64_t menu_item_id) {
  auto db = app_db(ctx).lock();
  return pos::recipe_lines_get(*db, menu_item_id);
}

Result<std::vector<RecipeLine>> recipe_set(AppContext& ctx, std::int64_t menu_item_id, std::vector<RecipeLine> lines) {
  return write_then_sync(ctx, [&](db::Db& db) -> Result<std::vector<RecipeLine>> {
    TRY(ensure_stock_writer(db));
    TRY(pos::recipe_replace(db, menu_item_id, lines, now_store()));
    return pos::recipe_lines_get(db, menu_item_id);
  });
}

// The frame of the imports: the path must lie in the allowed directories (checked before the lock, which
// the check takes itself for the settings), then the whole import runs under the lock. The rows a commit
// queues go out with the next sync cycle; none is started here.
template <class T>
Result<T> run_import(AppContext& ctx, const std::string& path,
                     Result<T> (*operation)(db::Db&, const std::filesystem::path&)) {
  std::filesystem::path file = TRY(ensure_allowed_file_path(ctx, path));
  auto db = app_db(ctx).lock();
  return operation(*db, file);
}

Result<pos::ImportPreview> stock_import_preview(AppContext& ctx, std::string path) {
  return run_import(ctx, path, &pos::stock_import_preview);
}

Result<pos::ImportTotals> stock_import_commit(AppContext& ctx, std::string path) {
  return run_import(ctx, path, &pos::stock_import_commit);
}

Result<pos::ImportPreview> recipe_import_preview(AppContext& ctx, std::string path) {
  return run_import(ctx, path, &pos::recipe_import_preview);
}

Result<pos::ImportTotals> recipe_import_commit(AppContext& ctx, std::string path) {
  return run_import(ctx, path, &pos::recipe_import_commit);
}

}  // namespace

void register_stock_commands(CommandTable& table) {
  table.bind("pos_stock_list", stock_list);
  table.bind("pos_stock_low", stock_low);
  table.bind("pos_stock_create", stock_create);
  table.bind("pos_stock_update", stock_update);
  table.bind("pos_stock_adjust", stock_adjust);
  table.bind("pos_stock_count_finalize", stock_count_finalize);
  table.bind("pos_stock_delete", stock_delete);
  table.bind("pos_recipe_get", recipe_get);
  table.bind("pos_recipe_set", recipe_set);
  table.bind("pos_stock_import_preview", stock_import_preview);
  table.bind("pos_stock_import_commit", stock_import_commit);
  table.bind("pos_recipe_import_preview", recipe_import_preview);
  table.bind("pos_recipe_import_commit", recipe_import_commit);
}

}  // namespace morvika::app
