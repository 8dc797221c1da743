#include "pos/store/store.hpp"

#include <system_error>

#include "pos/staff/staff_session.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/migrate.hpp"
#include "pos/store/schema.hpp"
#include "pos/store/tenant_tz.hpp"

namespace morvika::pos {
namespace {

// The device is a till: a committed sale or cash movement must survive a power cut or a killed process,
// which NORMAL in WAL mode does not promise for the last commit. The connection lives as long as the
// process and is polled all the time (counter queue every 4 s, sync every 45 s, the event stream), so its
// memory is kept small and predictable.
constexpr std::string_view kPragmas = R"sql(
  PRAGMA journal_mode = WAL;
  PRAGMA foreign_keys = ON;
  PRAGMA busy_timeout = 5000;
  -- Every commit reaches the disk before it is reported done.
  PRAGMA synchronous = FULL;
  -- A negative size counts KiB: at most 8,000 KiB of page cache.
  PRAGMA cache_size = -8000;
  -- No memory map; the file is read through the page cache only.
  PRAGMA mmap_size = 0;
  -- Checkpoint the WAL automatically every 512 pages (an hourly truncating checkpoint runs besides).
  PRAGMA wal_autocheckpoint = 512;
)sql";

// The schema (at once on a new file, through the schema text and the migration ladder on any other), the
// device identity, the demo purge and the stale-login clearing: every statement of this has always been
// harmless to repeat, so it runs as one transaction, one sync to disk instead of one per statement under
// synchronous FULL.
Status store_prepare_steps(db::Db& db) {
  if (TRY(store_is_new(db))) {
    TRY(create_current_schema(db));
  } else {
    auto schema = db.exec(schema_sql());
    if (!schema) return fail(wrap_schema_error(std::move(schema.error())));
    TRY(migrate_schema(db));
  }
  TRY(device_id_get(db));
  TRY(device_prefix_get(db));
  TRY(purge_demo_seed_menu(db));
  // Nobody stays logged in across a restart while PIN login is on.
  if (auto active = staff_active_count(db); active && *active > 0) (void)staff_clear_active(db);
  return {};
}

// Everything after the open, on the connection that will become the store's.
Status store_prepare(db::Db& db) {
  // The journal mode cannot change inside a transaction: the pragmas run before it, on their own.
  TRY(db.exec(kPragmas));
  auto tx = TRY(db.begin());
  auto prepared = store_prepare_steps(db);
  // A failed step keeps what its rules keep: every statement that succeeded before it, and the statements of
  // its own that succeeded (a failed statement has undone only itself), exactly as if each had committed on
  // its own. So the work done is committed either way; only the error decides whether the opening goes on.
  // An error that made SQLite roll the whole transaction back leaves nothing to commit, and the next start
  // runs every step again.
  if (db.in_transaction()) {
    auto committed = tx.commit();
    if (prepared && !committed) return committed;
  }
  if (!prepared) return prepared;
  tenant_tz_load(db);
  return {};
}

}  // namespace

Result<db::SharedDb> store_open(const std::filesystem::path& path) {
  // A directory that cannot be made shows up as the open error below.
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);

  auto db = db::Db::open(path, db::OpenMode::read_write_create);
  if (!db) return fail(std::move(db.error()).wrap(fmt::format("pos db acilamadi: {}", path.string())));
  TRY(store_prepare(*db));
  return db::SharedDb(std::move(*db));
}

}  // namespace morvika::pos
