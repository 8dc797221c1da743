#include "commands/stock.hpp"

#include <algorithm>
#include <filesystem>

#include "commands/common.hpp"
#include "config/paths.hpp"
#include "config/secret_store.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/stock/recipe_import.hpp"
#include "pos/stock/recipes.hpp"
#include "pos/stock/stock_edit.hpp"
#include "pos/stock/stock_import.hpp"
#include "pos/stock/stock_items.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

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

// The program's own files lie where imports may read (the configuration directory, a backup directory
// that may be set anywhere): the database with its journals, the configuration, the device token and the
// files it is bound to. None is a stock list, and a preview would show their contents row by row.
Status refuse_own_files(const fs::path& canonical) {
  auto same = [&](const fs::path& own) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(own, ec);
    return !ec && resolved == canonical;
  };
  const fs::path db = config::db_path();
  const fs::path token = config::device_token_fallback_path();
  for (const fs::path& own :
       {db, fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm"), fs::path(db.string() + "-journal"),
        config::config_file_path(), token, config::migration_sentinel_path(token), config::pending_restore_path()}) {
    if (same(own)) return fail("bu dosya içe aktarılamaz (uygulamanın kendi dosyası)");
  }
  std::error_code ec;
  fs::path binding = fs::weakly_canonical(config::device_binding_dir(), ec);
  if (!ec) {
    auto [root_end, _] = std::mismatch(binding.begin(), binding.end(), canonical.begin(), canonical.end());
    if (root_end == binding.end()) return fail("bu dosya içe aktarılamaz (uygulamanın kendi dosyası)");
  }
  return {};
}

// The imports hold the database lock only where they use the database, so that a large file never keeps
// the till waiting while it is read: the path is checked first (the check locks for the settings itself);
// the guards, and for a preview the names it matches against, are read under one short hold; the file is
// read, split and checked (and a preview's rows matched) with the lock released; a commit then takes the
// lock for its one transaction of lookups and writes, checking its guards again first (a manager may have
// logged out meanwhile). The rows a commit queues go out with the next sync cycle; none is started here.
Result<fs::path> import_file(AppContext& ctx, const std::string& path) {
  fs::path file = TRY(ensure_allowed_file_path(ctx, path));
  TRY(refuse_own_files(file));
  return file;
}

void file_checked(AppContext& ctx) {
  if (ctx.import_file_checked) ctx.import_file_checked();
}

Status commit_guards(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return ensure_stock_writer(*db);
}

Result<pos::ImportPreview> stock_import_preview(AppContext& ctx, std::string path) {
  fs::path file = TRY(import_file(ctx, path));
  Result<pos::NameIndex> items = pos::NameIndex{};
  {
    auto db = app_db(ctx).lock();
    TRY(pos::ensure_stock_enabled(*db));
    items = pos::stock_name_index(*db);
  }
  const pos::NameIndex none;
  // The file's own failure comes first; a failed name load then ends the preview.
  pos::ImportPreview preview = TRY(pos::stock_preview_of_file(file, items ? *items : none));
  file_checked(ctx);
  if (!items) return fail(std::move(items.error()));
  return preview;
}

Result<pos::ImportTotals> stock_import_commit(AppContext& ctx, std::string path) {
  fs::path file = TRY(import_file(ctx, path));
  TRY(commit_guards(ctx));
  pos::CheckedStockFile checked = TRY(pos::check_stock_file(file));
  file_checked(ctx);
  auto db = app_db(ctx).lock();
  return pos::stock_import_write(*db, checked);
}

Result<pos::ImportPreview> recipe_import_preview(AppContext& ctx, std::string path) {
  fs::path file = TRY(import_file(ctx, path));
  Result<pos::NameIndex> menu_items = pos::NameIndex{};
  Result<pos::NameIndex> stock_items = pos::NameIndex{};
  {
    auto db = app_db(ctx).lock();
    TRY(pos::ensure_stock_enabled(*db));
    menu_items = pos::menu_name_index(*db);
    stock_items = pos::stock_name_index(*db);
  }
  pos::ImportPreview preview = TRY(pos::recipe_preview_of_file(file, menu_items, stock_items));
  file_checked(ctx);
  return preview;
}

Result<pos::ImportTotals> recipe_import_commit(AppContext& ctx, std::string path) {
  fs::path file = TRY(import_file(ctx, path));
  TRY(commit_guards(ctx));
  pos::CheckedRecipeFile checked = TRY(pos::check_recipe_file(file));
  file_checked(ctx);
  auto db = app_db(ctx).lock();
  return pos::recipe_import_write(*db, std::move(checked));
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
