#include "pos/store/migrate.hpp"

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "logging/log.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/schema.hpp"
#include "util/ids.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::store";

using Sql = std::string_view;
using Statements = std::initializer_list<Sql>;

Status set_user_version(db::Db& db, std::int64_t version) {
  return db.exec(fmt::format("PRAGMA user_version = {};", version));
}

// For columns that are tied to no version. On a database that already has them each statement ends
// in the ignored duplicate-column error, so repeating the list changes nothing. Unlike ladder, it
// stops at the first real failure and leaves the rest of the list unrun.
Status always_alters(db::Db& db, Statements alters) {
  for (Sql sql : alters) TRY(exec_alter_ignore_duplicate(db, sql));
  return {};
}

// A ladder step: every statement runs, the first real failure is kept, the version is set only without one.
// `extra` is work that runs between a clean set of statements and the version.
Status ladder(db::Db& db, std::int64_t version, Statements statements, const std::function<Status()>& extra = nullptr) {
  // The version is read again in each step, not passed in, so a step sees what the steps before it
  // set in the same run. From version 12, step 13 runs and stores 13, then step 14 reads 13 and
  // runs too; at version 14 or above both return here.
  if (TRY(user_version_get(db)) >= version) return {};
  std::optional<Error> slot;
  // The loop goes on after a failure, so one bad statement does not keep the later ones from being
  // tried. Duplicate columns are not collected, which lets a step repeat over a database that has
  // part of its columns.
  for (Sql sql : statements) exec_alter_collect_error(db, slot, sql);
  // Returning before set_user_version keeps the old number, so the step is not taken for done.
  if (slot) return fail(std::move(*slot));
  // Runs last before the version, when the tables and columns it writes to are there. Its failure
  // also leaves the version as it was.
  if (extra) TRY(extra());
  return set_user_version(db, version);
}

// A verifying ladder step: statement errors are dropped and the check decides whether the version is set.
// A failed check is no error: the opening goes on and the next start tries again.
Status verifying(db::Db& db, std::int64_t version, Statements statements, const std::function<bool()>& check) {
  if (TRY(user_version_get(db)) >= version) return {};
  // Duplicate columns and real failures are dropped alike here, so the check has to look at the
  // resulting schema or data itself; nothing else reports what went wrong.
  for (Sql sql : statements) (void)db.exec(sql);
  // Success is returned without touching the version, so the caller's TRY passes and the steps
  // after this one still run.
  if (!check()) return {};
  return set_user_version(db, version);
}

// Folds a failed read, no row and a NULL into 0. Use it only where 0 means "not there yet"; where
// 0 is the good answer, a failed read would pass for success.
std::int64_t count_or_zero(db::Db& db, Sql sql) {
  auto n = db.query_value<std::int64_t>(sql);
  return n && *n ? **n : 0;
}

// ---- the rows the steps add, shared with the creation of a new database ----

void seed_sync_cursors(db::Db& db) {
  (void)db.run("INSERT OR IGNORE INTO meta(key, value) VALUES('menu_cursor', '0')");
  (void)db.run("INSERT OR IGNORE INTO meta(key, value) VALUES('stock_cursor', '0')");
}

// Business 1, created unless present: the business of every row from before businesses existed.
Status seed_first_business(db::Db& db) {
  // The conflict on id 1 makes the insert do nothing when the business exists, so a renamed or
  // recoloured business 1 keeps its values. The uid is not set here: in the ladder this runs at
  // step 16, before the column exists, and business_uids_fill gives it later.
  return db.run(
      "INSERT OR IGNORE INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
      "VALUES(1, 'İşletme 1', 'A', '#C2612D', 1, 0, ?1)",
      now_store());
}

// Gives a random UUID to each business that has none. Businesses with a uid are left alone, so it
// can be repeated without changing an identity that is already in use.
Status business_uids_fill(db::Db& db) {
  std::vector<std::int64_t> ids;
  {
    // The ids are collected first and the block ends the reading statement before the updates
    // start, so no open cursor walks the rows while their uid, which the WHERE depends on, is
    // being changed.
    auto st = TRY(db.query("SELECT id FROM businesses WHERE uid IS NULL ORDER BY id"));
    while (TRY(st.step())) ids.push_back(st.get_int(0));
  }
  for (std::int64_t id : ids) {
    // One update for each id, because every business needs a UUID of its own; the repeated uid IS
    // NULL keeps a value that is already there.
    TRY(db.run("UPDATE businesses SET uid = ?2 WHERE id = ?1 AND uid IS NULL", id, new_uuid_string()));
  }
  return {};
}

// ---- the steps, in run order ----

Status migrate_counter_columns(db::Db& db, std::int64_t version) {
  // This step compares the version migrate_schema read at the start of the run, which is still
  // current because it is the first step. A database at 3 gets the columns and goes to 4; one at 4
  // or above returns at once.
  if (version >= 4) return {};
  std::optional<Error> slot;
  for (Sql sql : {
           "ALTER TABLE orders ADD COLUMN customer_name TEXT;",
           "ALTER TABLE orders ADD COLUMN payment_method TEXT;",
           "ALTER TABLE orders ADD COLUMN queue_status TEXT NOT NULL DEFAULT 'beklemede';",
           "ALTER TABLE orders ADD COLUMN day TEXT;",
           "ALTER TABLE orders ADD COLUMN queue_no INTEGER;",
           "ALTER TABLE orders ADD COLUMN served_at TEXT;",
           "ALTER TABLE orders ADD COLUMN cash_amount REAL;",
           "ALTER TABLE orders ADD COLUMN card_amount REAL;",
           "CREATE INDEX IF NOT EXISTS idx_orders_day_queue ON orders(day, queue_no);",
           "CREATE INDEX IF NOT EXISTS idx_orders_queue_status ON orders(queue_status) WHERE queue_no IS NOT NULL;",
       }) {
    // The columns come before the two indexes in the list, since the indexes name day, queue_no
    // and queue_status. If a column could not be added, its index fails too, but the slot keeps
    // the first error, which is the cause.
    exec_alter_collect_error(db, slot, sql);
  }
  if (slot) return fail(std::move(*slot));
  return set_user_version(db, 4);
}

// SQLite refuses to add a NOT NULL column without a non-null default, so such columns carry one in
// all the steps here, and the rows that already exist read it. An older order thus has
// discount_value 0 and discount_applied 0, while its discount_type is NULL.
Status migrate_order_discount_columns(db::Db& db) {
  return always_alters(db, {
                               "ALTER TABLE orders ADD COLUMN discount_type TEXT;",
                               "ALTER TABLE orders ADD COLUMN discount_value REAL NOT NULL DEFAULT 0;",
                               "ALTER TABLE orders ADD COLUMN discount_applied REAL NOT NULL DEFAULT 0;",
                           });
}

Status migrate_menu_companions(db::Db& db) {
  // Nullable, so items stored before the column read NULL. migrate_sync_uids names the same column
  // again later and relies on this step having made it first.
  return exec_alter_ignore_duplicate(db, "ALTER TABLE menu_items ADD COLUMN companions_json TEXT DEFAULT NULL");
}

Status migrate_menu_box_menu(db::Db& db) {
  return always_alters(db, {"ALTER TABLE menu_items ADD COLUMN is_box_menu INTEGER NOT NULL DEFAULT 0"});
}

Status migrate_menu_daily_qty_limit(db::Db& db) {
  return always_alters(db, {"ALTER TABLE menu_items ADD COLUMN daily_qty_limit INTEGER DEFAULT NULL"});
}

// The unique index refuses a second order with the same client_request_id. It is partial, so
// orders without one stay out of it and any number of them can exist. ALTER TABLE cannot add a
// UNIQUE column in SQLite, which is why the rule is a separate index, made after the column.
Status migrate_order_client_request_id(db::Db& db) {
  TRY(always_alters(db, {"ALTER TABLE orders ADD COLUMN client_request_id TEXT DEFAULT NULL"}));
  return db.exec(
      "CREATE UNIQUE INDEX IF NOT EXISTS idx_orders_client_request_id ON orders(client_request_id) "
      "WHERE client_request_id IS NOT NULL;");
}

Status migrate_print_log_target(db::Db& db) {
  return always_alters(db, {"ALTER TABLE print_log ADD COLUMN target TEXT"});
}

Status migrate_item_menu_rev(db::Db& db) {
  return always_alters(db, {"ALTER TABLE order_items ADD COLUMN menu_rev INTEGER"});
}

// Lines stored before the column existed read course 1.
Status migrate_item_course(db::Db& db) {
  return always_alters(db, {"ALTER TABLE order_items ADD COLUMN course INTEGER NOT NULL DEFAULT 1"});
}

// Lines stored before the column existed read 'dinein'.
Status migrate_item_service_type(db::Db& db) {
  return always_alters(db, {"ALTER TABLE order_items ADD COLUMN service_type TEXT NOT NULL DEFAULT 'dinein'"});
}

// Both the table and its index are made only when absent, so this can run at each opening. The
// table text does not have is_tip; a table made just now gets it from the ALTER below in the same
// call, the same way as an older one.
Status migrate_cross_day_refunds(db::Db& db) {
  TRY(db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS cross_day_refunds (
      local_id       INTEGER PRIMARY KEY AUTOINCREMENT,
      ref_day_id     INTEGER NOT NULL,
      day_session_id INTEGER NOT NULL,
      item_name      TEXT NOT NULL,
      amount         REAL NOT NULL,
      is_cash        INTEGER NOT NULL DEFAULT 1,
      note           TEXT,
      staff_id       INTEGER,
      approved_by    INTEGER,
      created_at     TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_cross_day_refunds_day ON cross_day_refunds(day_session_id);
  )sql"));
  return always_alters(db, {"ALTER TABLE cross_day_refunds ADD COLUMN is_tip INTEGER NOT NULL DEFAULT 0"});
}

// The schema text has the table too; this is for databases made before it did.
Status migrate_menu_item_bundles(db::Db& db) {
  // The UNIQUE pair covers deleted rows as well, while the index holds only live ones. A pair that
  // was marked deleted therefore still occupies its place: adding it again has to revive that row,
  // as a plain insert would conflict.
  return db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS menu_item_bundles (
      local_id         INTEGER PRIMARY KEY AUTOINCREMENT,
      uid              TEXT UNIQUE,
      server_id        INTEGER,
      bundle_item_id   INTEGER NOT NULL,
      included_item_id INTEGER NOT NULL,
      qty_limit        INTEGER,
      rev              INTEGER NOT NULL DEFAULT 1,
      updated_at       TEXT NOT NULL,
      deleted          INTEGER NOT NULL DEFAULT 0,
      UNIQUE (bundle_item_id, included_item_id)
    );
    CREATE INDEX IF NOT EXISTS idx_menu_item_bundles_bundle ON menu_item_bundles(bundle_item_id) WHERE deleted = 0;
  )sql");
}

// The phone is the primary key, so a phone has one row and refreshing it means replacing or
// updating that row, not adding another.
Status migrate_loyalty_cache(db::Db& db) {
  return db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS loyalty_cache (
      phone             TEXT PRIMARY KEY,
      stamp_count       INTEGER NOT NULL DEFAULT 0,
      total_rewards     INTEGER NOT NULL DEFAULT 0,
      target_stamps     INTEGER NOT NULL DEFAULT 0,
      available_rewards INTEGER NOT NULL DEFAULT 0,
      reward_earned     INTEGER NOT NULL DEFAULT 0,
      cached_at         TEXT NOT NULL
    );
  )sql");
}

// Gives the three menu tables the same five sync columns and a unique uid index each: 15 ALTERs
// and 3 indexes, then the uid of orders. The first real error is kept while the remaining
// statements still run.
Status migrate_sync_uids(db::Db& db) {
  if (TRY(user_version_get(db)) >= 5) return {};
  std::optional<Error> slot;
  for (Sql table : {"menu_items", "menu_categories", "menu_modifiers"}) {
    for (Sql column : {"uid TEXT", "rev INTEGER DEFAULT 1", "updated_at TEXT", "source TEXT DEFAULT 'pos'",
                       "deleted INTEGER DEFAULT 0"}) {
      // Built from the two lists, for example "ALTER TABLE menu_items ADD COLUMN uid TEXT;". The
      // names are constants of this function, so formatting them into the SQL needs no quoting.
      exec_alter_collect_error(db, slot, fmt::format("ALTER TABLE {} ADD COLUMN {};", table, column));
    }
    // Must follow the column loop, since it indexes uid. The {0} is used three times and names
    // both index and table, as in idx_menu_items_uid ON menu_items(uid). Rows that have no uid yet
    // are outside the index.
    exec_alter_collect_error(
        db, slot,
        fmt::format("CREATE UNIQUE INDEX IF NOT EXISTS idx_{0}_uid ON {0}(uid) WHERE uid IS NOT NULL;", table));
  }
  // Both columns exist by now from the always-run steps, so these end in the ignored duplicate-column
  // error and the definitions made there stay.
  exec_alter_collect_error(db, slot, "ALTER TABLE menu_items ADD COLUMN companions_json TEXT;");
  exec_alter_collect_error(db, slot, "ALTER TABLE menu_items ADD COLUMN is_box_menu INTEGER DEFAULT 0;");
  exec_alter_collect_error(db, slot, "ALTER TABLE orders ADD COLUMN uid TEXT;");
  exec_alter_collect_error(db, slot,
                           "CREATE UNIQUE INDEX IF NOT EXISTS idx_orders_uid ON orders(uid) WHERE uid IS NOT NULL;");
  // Runs even when a statement above failed. That does no harm: existing cursors are kept by the
  // INSERT OR IGNORE, so a repeat of the step never sets a cursor back to 0.
  seed_sync_cursors(db);
  if (slot) return fail(std::move(*slot));
  return set_user_version(db, 5);
}

// Written without IF NOT EXISTS on purpose of the rebuild: the old table must have been renamed
// away first, and if it were still there the CREATE fails instead of silently keeping the old
// constraint.
constexpr Sql kSyncQueueTable = R"sql(
    CREATE TABLE sync_queue (
      id              INTEGER PRIMARY KEY AUTOINCREMENT,
      entity_type     TEXT NOT NULL,
      entity_local_id INTEGER NOT NULL,
      operation       TEXT NOT NULL,
      payload_json    TEXT NOT NULL,
      idempotency_key TEXT NOT NULL UNIQUE,
      attempts        INTEGER NOT NULL DEFAULT 0,
      last_error      TEXT,
      created_at      TEXT NOT NULL,
      synced_at       TEXT
    );
)sql";

// Older outboxes were unique on (entity_type, entity_local_id, operation), which silently dropped the
// second of two different changes of one entity. The rebuild keeps the oldest row of every idempotency key
// with its id, inside a savepoint of the opening's transaction so a failure leaves the old outbox as it was.
Status migrate_outbox_idempotency(db::Db& db) {
  if (TRY(user_version_get(db)) >= 6) return {};
  // sqlite_master keeps the CREATE TABLE text as it was written, which is the way to see which
  // constraint the table was made with. No such table gives no row, and the search below then runs
  // over an empty text.
  auto sql = TRY(db.query_value<std::string>(
      "SELECT COALESCE(sql, '') FROM sqlite_master WHERE type = 'table' AND name = 'sync_queue'"));
  // An exact text match, without a space before or inside the parenthesis. The new table has its
  // UNIQUE on the idempotency_key column, so it does not match, and a database whose outbox
  // already has that form goes straight to version 6.
  if (sql.value_or("").find("UNIQUE(entity_type") != std::string::npos) {
    // The number of rows the copy will leave out. Five rows with the keys a, a, b, c, c give 5 - 3
    // = 2: one a and one c.
    auto dropped =
        TRY(db.query_value<std::int64_t>("SELECT COUNT(*) - COUNT(DISTINCT idempotency_key) FROM sync_queue"));
    if (dropped.value_or(0) > 0) {
      log::warn(kLogTarget,
                "sync_queue v5->v6 migrasyonu: {} duplicate idempotency_key satiri INSERT OR IGNORE ile dusecek "
                "(her key'in en eski satiri korunur)",
                *dropped);
    }
    // The rename, the copy and the drop belong together. Stopping between them would leave the
    // rows in sync_queue_v5, where nothing else looks for them.
    auto rebuild = TRY(db.savepoint("outbox_rebuild"));
    // ORDER BY id inserts the oldest row of a key first, and OR IGNORE then skips the later ones.
    // The indexes are made after the DROP because a rename takes the indexes along: while
    // sync_queue_v5 exists it may still hold idx_sync_pending and idx_sync_entity, IF NOT EXISTS
    // would skip them, and the DROP would then remove them for good.
    TRY(db.exec(fmt::format(R"sql(
      ALTER TABLE sync_queue RENAME TO sync_queue_v5;
      {}
      INSERT OR IGNORE INTO sync_queue
        (id, entity_type, entity_local_id, operation, payload_json, idempotency_key, attempts, last_error,
         created_at, synced_at)
        SELECT id, entity_type, entity_local_id, operation, payload_json, idempotency_key, attempts, last_error,
               created_at, synced_at
        FROM sync_queue_v5 ORDER BY id;
      DROP TABLE sync_queue_v5;
      CREATE INDEX IF NOT EXISTS idx_sync_pending ON sync_queue(synced_at) WHERE synced_at IS NULL;
      CREATE INDEX IF NOT EXISTS idx_sync_entity ON sync_queue(entity_type, entity_local_id, operation);
    )sql",
                            kSyncQueueTable)));
    // Reached only when the whole batch has run; an error in the batch returns before it, with the
    // savepoint not released.
    TRY(rebuild.release());
  }
  // Set also when there was nothing to rebuild, so the table text is not searched again at later
  // openings.
  return set_user_version(db, 6);
}

// Orders and refunds from before this step have a NULL staff_id. The index leaves those out, so it
// holds just the orders that can be found by staff.
Status migrate_staff_attribution(db::Db& db) {
  return ladder(db, 7,
                {
                    "ALTER TABLE orders ADD COLUMN staff_id INTEGER;",
                    "ALTER TABLE refunds ADD COLUMN staff_id INTEGER;",
                    "CREATE INDEX IF NOT EXISTS idx_orders_staff ON orders(staff_id) WHERE staff_id IS NOT NULL;",
                });
}

// Both columns are nullable: day sessions closed before this step have no snapshot, and orders
// voided before it name no staff member.
Status migrate_z_snapshot(db::Db& db) {
  return ladder(db, 8,
                {
                    "ALTER TABLE day_sessions ADD COLUMN z_snapshot_json TEXT;",
                    "ALTER TABLE orders ADD COLUMN voided_by_staff_id INTEGER;",
                });
}

// The index needs orders.source, a column no step here adds; it has to come with the base table.
Status migrate_order_delivery(db::Db& db) {
  return ladder(db, 9,
                {
                    "ALTER TABLE orders ADD COLUMN delivery_json TEXT;",
                    "CREATE INDEX IF NOT EXISTS idx_orders_source ON orders(source);",
                });
}

// The same five sync columns and uid index that migrate_sync_uids gave the other three menu
// tables, for the modifier groups. A group's uid stays NULL here; nothing in this step fills it.
Status migrate_modifier_group_sync(db::Db& db) {
  return ladder(db, 10,
                {
                    "ALTER TABLE menu_modifier_groups ADD COLUMN uid TEXT;",
                    "ALTER TABLE menu_modifier_groups ADD COLUMN rev INTEGER DEFAULT 1;",
                    "ALTER TABLE menu_modifier_groups ADD COLUMN updated_at TEXT;",
                    "ALTER TABLE menu_modifier_groups ADD COLUMN source TEXT DEFAULT 'pos';",
                    "ALTER TABLE menu_modifier_groups ADD COLUMN deleted INTEGER DEFAULT 0;",
                    "CREATE UNIQUE INDEX IF NOT EXISTS idx_menu_modifier_groups_uid ON menu_modifier_groups(uid) "
                    "WHERE uid IS NOT NULL;",
                });
}

// Both columns are NULL for checks settled before this step. migrate_report_indexes later indexes
// settled_day, so it has to run after this one.
Status migrate_session_settlement(db::Db& db) {
  return ladder(db, 11,
                {
                    "ALTER TABLE sessions ADD COLUMN payment_method TEXT;",
                    "ALTER TABLE sessions ADD COLUMN settled_day TEXT;",
                });
}

Status migrate_item_pay_method(db::Db& db) {
  return always_alters(db, {"ALTER TABLE order_items ADD COLUMN pay_method TEXT DEFAULT NULL"});
}

// idx_orders_day_queue keeps the definition of the counter step wherever that step made it first.
Status migrate_queue_indexes(db::Db& db) {
  return ladder(
      db, 12,
      {
          "CREATE INDEX IF NOT EXISTS idx_orders_day_queue ON orders(day, queue_no) WHERE queue_no IS NOT NULL;",
          "CREATE INDEX IF NOT EXISTS idx_orders_created_queue ON orders(created_at) WHERE queue_no IS NOT NULL;",
      });
}

Status migrate_order_meal_card(db::Db& db) {
  return always_alters(db, {
                               "ALTER TABLE orders ADD COLUMN meal_card_amount REAL",
                               "ALTER TABLE orders ADD COLUMN meal_card_provider TEXT",
                           });
}

Status migrate_payment_meal_card_provider(db::Db& db) {
  return always_alters(db, {"ALTER TABLE session_payments ADD COLUMN meal_card_provider TEXT DEFAULT NULL"});
}

// Touches sessions, tables and remote_orders, all of which must exist already. A missing table is
// a real failure, not a duplicate column, and stops the opening here.
Status migrate_remote_table_columns(db::Db& db) {
  return always_alters(db, {
                               "ALTER TABLE sessions ADD COLUMN remote_total REAL NOT NULL DEFAULT 0",
                               "ALTER TABLE tables ADD COLUMN server_status TEXT DEFAULT NULL",
                               "ALTER TABLE tables ADD COLUMN zone TEXT DEFAULT NULL",
                               "ALTER TABLE remote_orders ADD COLUMN kds_prepared INTEGER NOT NULL DEFAULT 0",
                           });
}

Status migrate_stock_unit_cost(db::Db& db) {
  return always_alters(db, {"ALTER TABLE stock_items ADD COLUMN unit_cost_cents INTEGER NOT NULL DEFAULT 0"});
}

// Customer accounts. The uid backfill runs at every start, so an account stored without an identity gets
// one at the next start.
Status migrate_ar_tables(db::Db& db) {
  // Handles new and old databases with one path: the CREATEs give a new table in its full form,
  // and the ALTERs below bring a table from an earlier form up to it. The order is columns, then
  // uid backfill, then the unique indexes, each needing the one before it.
  TRY(db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS ar_accounts (
      local_id     INTEGER PRIMARY KEY AUTOINCREMENT,
      name         TEXT NOT NULL,
      phone        TEXT,
      balance      REAL NOT NULL DEFAULT 0,
      note         TEXT,
      created_at   TEXT NOT NULL,
      updated_at   TEXT NOT NULL,
      uid          TEXT,
      rev          INTEGER NOT NULL DEFAULT 1,
      source       TEXT NOT NULL DEFAULT 'pos',
      is_active    INTEGER NOT NULL DEFAULT 1,
      deleted      INTEGER NOT NULL DEFAULT 0,
      credit_limit REAL
    );
    CREATE TABLE IF NOT EXISTS ar_transactions (
      local_id         INTEGER PRIMARY KEY AUTOINCREMENT,
      account_local_id INTEGER NOT NULL,
      kind             TEXT NOT NULL,
      amount           REAL NOT NULL,
      order_local_id   INTEGER,
      note             TEXT,
      method           TEXT,
      created_at       TEXT NOT NULL,
      uid              TEXT,
      order_uid        TEXT,
      session_local_id INTEGER,
      origin_local     INTEGER NOT NULL DEFAULT 1
    );
    CREATE INDEX IF NOT EXISTS idx_ar_tx_account ON ar_transactions(account_local_id, created_at);
  )sql"));
  // On tables just created above, all of these end in the ignored duplicate-column error.
  TRY(always_alters(db, {
                            "ALTER TABLE ar_accounts ADD COLUMN uid TEXT",
                            "ALTER TABLE ar_accounts ADD COLUMN rev INTEGER NOT NULL DEFAULT 1",
                            "ALTER TABLE ar_accounts ADD COLUMN source TEXT NOT NULL DEFAULT 'pos'",
                            "ALTER TABLE ar_accounts ADD COLUMN is_active INTEGER NOT NULL DEFAULT 1",
                            "ALTER TABLE ar_accounts ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0",
                            "ALTER TABLE ar_accounts ADD COLUMN credit_limit REAL",
                            "ALTER TABLE ar_transactions ADD COLUMN uid TEXT",
                            "ALTER TABLE ar_transactions ADD COLUMN order_uid TEXT",
                            "ALTER TABLE ar_transactions ADD COLUMN session_local_id INTEGER",
                            "ALTER TABLE ar_transactions ADD COLUMN origin_local INTEGER NOT NULL DEFAULT 1",
                        }));
  // randomblob is evaluated for each row, so every account gets a different value: 16 random bytes
  // as 32 lowercase hex digits, without the dashes of a UUID. An empty uid is replaced as well as
  // a NULL one.
  TRY(db.run("UPDATE ar_accounts SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL OR uid = ''"));
  TRY(db.run("UPDATE ar_transactions SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL OR uid = ''"));
  // Has to follow the backfill. Several NULLs may share a unique index, but several empty strings
  // may not, so two accounts with uid '' would make the CREATE fail.
  TRY(db.exec(R"sql(
    CREATE UNIQUE INDEX IF NOT EXISTS uq_ar_accounts_uid ON ar_accounts(uid);
    CREATE UNIQUE INDEX IF NOT EXISTS uq_ar_tx_uid ON ar_transactions(uid);
    CREATE INDEX IF NOT EXISTS idx_ar_tx_session ON ar_transactions(session_local_id, kind);
  )sql"));
  return always_alters(db, {
                               "ALTER TABLE orders ADD COLUMN ar_account_id INTEGER",
                               "ALTER TABLE ar_transactions ADD COLUMN method TEXT",
                           });
}

// Refunds stored before the column have a NULL breakdown, which readers must expect.
Status migrate_refund_vat_breakdown(db::Db& db) {
  return always_alters(db, {"ALTER TABLE refunds ADD COLUMN vat_breakdown_json TEXT DEFAULT NULL"});
}

// Makes the three cash and audit tables and then a long list of columns on older tables. None of
// it is tied to a version, so the whole step is repeated at each opening and must stay repeatable.
// The tables lack columns that later steps add, such as cash_movements.idem_uid from step 24.
Status migrate_cash_audit_batch(db::Db& db) {
  TRY(db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS cash_movements (
      local_id       INTEGER PRIMARY KEY AUTOINCREMENT,
      kind           TEXT NOT NULL,
      amount         REAL NOT NULL,
      reason         TEXT NOT NULL,
      note           TEXT,
      staff_id       INTEGER,
      day_session_id INTEGER NOT NULL,
      shift_id       INTEGER,
      created_at     TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_cash_movements_day ON cash_movements(day_session_id);
    CREATE INDEX IF NOT EXISTS idx_cash_movements_created ON cash_movements(created_at);
  )sql"));
  // Old and new value are stored as text next to a nullable entity_id and ref, so one table serves
  // entries about different kinds of things.
  TRY(db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS pos_audit_log (
      local_id    INTEGER PRIMARY KEY AUTOINCREMENT,
      action      TEXT NOT NULL,
      ref         TEXT,
      entity_id   INTEGER,
      old_value   TEXT,
      new_value   TEXT,
      reason      TEXT,
      staff_id    INTEGER,
      approved_by INTEGER,
      created_at  TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_pos_audit_log_created ON pos_audit_log(created_at);
    CREATE INDEX IF NOT EXISTS idx_pos_audit_log_action ON pos_audit_log(action);
  )sql"));
  // day_session_id may be NULL here, unlike in cash_movements, so an event can be stored without
  // an open day.
  TRY(db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS drawer_events (
      local_id       INTEGER PRIMARY KEY AUTOINCREMENT,
      reason         TEXT NOT NULL,
      note           TEXT,
      staff_id       INTEGER,
      day_session_id INTEGER,
      created_at     TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_drawer_events_day ON drawer_events(day_session_id);
    CREATE INDEX IF NOT EXISTS idx_drawer_events_created ON drawer_events(created_at);
  )sql"));
  // Columns without NOT NULL read NULL in old rows, which keeps "not recorded" apart from a real 0
  // or empty value; the amounts and switches with DEFAULT 0 do not make that difference.
  // payment_status is needed later by idx_orders_unpaid. A new column can be appended to the list,
  // and databases of any version gain it at the next opening.
  return always_alters(db, {
                               "ALTER TABLE order_items ADD COLUMN void_reason TEXT DEFAULT NULL",
                               "ALTER TABLE order_items ADD COLUMN voided_by_staff_id INTEGER DEFAULT NULL",
                               "ALTER TABLE order_items ADD COLUMN amended_at TEXT DEFAULT NULL",
                               "ALTER TABLE orders ADD COLUMN moved_from_order_id INTEGER DEFAULT NULL",
                               "ALTER TABLE orders ADD COLUMN create_idem_key TEXT DEFAULT NULL",
                               "ALTER TABLE tables ADD COLUMN online_paid REAL NOT NULL DEFAULT 0",
                               "ALTER TABLE tables ADD COLUMN payment_lock INTEGER NOT NULL DEFAULT 0",
                               "ALTER TABLE orders ADD COLUMN void_reason TEXT DEFAULT NULL",
                               "ALTER TABLE orders ADD COLUMN comp_reason TEXT DEFAULT NULL",
                               "ALTER TABLE orders ADD COLUMN approved_by_staff_id INTEGER DEFAULT NULL",
                               "ALTER TABLE orders ADD COLUMN beneficiary_staff_id INTEGER DEFAULT NULL",
                               "ALTER TABLE orders ADD COLUMN payment_status TEXT DEFAULT NULL",
                               "ALTER TABLE staff ADD COLUMN comp_limit_cents INTEGER DEFAULT NULL",
                               "ALTER TABLE staff ADD COLUMN discount_max_pct REAL DEFAULT NULL",
                               "ALTER TABLE staff ADD COLUMN can_void INTEGER DEFAULT NULL",
                               "ALTER TABLE staff ADD COLUMN can_reports INTEGER DEFAULT NULL",
                               "ALTER TABLE staff ADD COLUMN can_close_day INTEGER DEFAULT NULL",
                               "ALTER TABLE staff ADD COLUMN cloud_user_id INTEGER DEFAULT NULL",
                               "ALTER TABLE session_payments ADD COLUMN payment_items_json TEXT DEFAULT NULL",
                               "ALTER TABLE order_items ADD COLUMN seat_no INTEGER DEFAULT NULL",
                               "ALTER TABLE menu_items ADD COLUMN vat_rate REAL DEFAULT NULL",
                               "ALTER TABLE order_items ADD COLUMN vat_rate REAL DEFAULT NULL",
                               "ALTER TABLE menu_items ADD COLUMN allergens TEXT DEFAULT NULL",
                               "ALTER TABLE order_items ADD COLUMN allergens TEXT DEFAULT NULL",
                               "ALTER TABLE order_items ADD COLUMN allergy_note TEXT DEFAULT NULL",
                               "ALTER TABLE sessions ADD COLUMN fiscal_receipt_no TEXT DEFAULT NULL",
                               "ALTER TABLE sessions ADD COLUMN bill_printed_at TEXT DEFAULT NULL",
                               "ALTER TABLE sessions ADD COLUMN note TEXT DEFAULT NULL",
                               "ALTER TABLE sessions ADD COLUMN note_remind_at TEXT DEFAULT NULL",
                               "ALTER TABLE sessions ADD COLUMN waiter_staff_id INTEGER DEFAULT NULL",
                               "ALTER TABLE sessions ADD COLUMN tip REAL NOT NULL DEFAULT 0",
                               "ALTER TABLE sessions ADD COLUMN closed_by_staff_id INTEGER DEFAULT NULL",
                               "ALTER TABLE sessions ADD COLUMN write_off_reason TEXT DEFAULT NULL",
                               "ALTER TABLE sessions ADD COLUMN written_off_approved_by INTEGER DEFAULT NULL",
                               "ALTER TABLE session_payments ADD COLUMN tip_amount REAL NOT NULL DEFAULT 0",
                               "ALTER TABLE session_payments ADD COLUMN txn_ref TEXT DEFAULT NULL",
                               "ALTER TABLE session_payments ADD COLUMN slip_no TEXT DEFAULT NULL",
                               "ALTER TABLE session_payments ADD COLUMN last4 TEXT DEFAULT NULL",
                               "ALTER TABLE session_payments ADD COLUMN needs_verify INTEGER NOT NULL DEFAULT 0",
                               "ALTER TABLE day_sessions ADD COLUMN denominations_json TEXT DEFAULT NULL",
                               "ALTER TABLE day_sessions ADD COLUMN variance_reason TEXT DEFAULT NULL",
                               "ALTER TABLE day_sessions ADD COLUMN variance_approved_by INTEGER DEFAULT NULL",
                               "ALTER TABLE day_sessions ADD COLUMN counted_card_cents INTEGER DEFAULT NULL",
                               "ALTER TABLE day_sessions ADD COLUMN counted_meal_card_cents INTEGER DEFAULT NULL",
                               "ALTER TABLE refunds ADD COLUMN provider TEXT DEFAULT NULL",
                               "ALTER TABLE refunds ADD COLUMN stock_disposition TEXT DEFAULT NULL",
                           });
}

Status migrate_campaigns(db::Db& db) {
  // The id has no AUTOINCREMENT and the writer can give it. The '{}' is a plain SQL default, an
  // empty JSON object: this text goes to exec directly and must not be passed through fmt::format,
  // which would read it as a placeholder.
  TRY(db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS campaigns (
      id         INTEGER PRIMARY KEY,
      name       TEXT NOT NULL DEFAULT '',
      priority   INTEGER NOT NULL DEFAULT 0,
      rule_json  TEXT NOT NULL DEFAULT '{}',
      updated_at TEXT
    );
  )sql"));
  return always_alters(db, {
                               "ALTER TABLE orders ADD COLUMN campaign_id INTEGER DEFAULT NULL",
                               "ALTER TABLE orders ADD COLUMN campaign_name TEXT DEFAULT NULL",
                           });
}

// Kept in whole cents on the line; lines from before the column read 0.
Status migrate_item_campaign_discount(db::Db& db) {
  return always_alters(db, {"ALTER TABLE order_items ADD COLUMN campaign_discount_cents INTEGER NOT NULL DEFAULT 0"});
}

// Its failure does not stop the opening: the column is tried again at the next start.
void migrate_order_merged_from_session(db::Db& db) {
  auto r = exec_alter_ignore_duplicate(db, "ALTER TABLE orders ADD COLUMN merged_from_session_id INTEGER");
  if (!r) log::warn(kLogTarget, "orders.merged_from_session_id eklenemedi (yeniden denenir): {}", r.error().chain());
}

// idx_orders_day_full exists beside idx_orders_day_queue because the latter may have been made
// with WHERE queue_no IS NOT NULL, and SQLite cannot use such a partial index for a query over all
// orders of a day.
Status migrate_report_indexes(db::Db& db) {
  return ladder(db, 13,
                {
                    "CREATE INDEX IF NOT EXISTS idx_sessions_settled_day ON sessions(settled_day);",
                    "CREATE INDEX IF NOT EXISTS idx_orders_day_full ON orders(day);",
                    "CREATE INDEX IF NOT EXISTS idx_order_items_menu_item ON order_items(menu_item_id);",
                });
}

// Goes with the payment_lock column that migrate_cash_audit_batch adds: that one holds the state,
// this one a time as text. Tables locked before this step have no such time, so a NULL can stand
// beside a set lock.
Status migrate_table_payment_lock(db::Db& db) {
  return ladder(db, 14, {"ALTER TABLE tables ADD COLUMN payment_lock_since TEXT DEFAULT NULL;"});
}

Status migrate_order_converted_session(db::Db& db) {
  return ladder(db, 15, {"ALTER TABLE orders ADD COLUMN converted_to_session_id INTEGER DEFAULT NULL;"});
}

// Every row that exists when businesses arrive belongs to business 1, which is created unless present.
Status migrate_businesses(db::Db& db) {
  // Existing rows join business 1 through the DEFAULT 1 of the added columns, without an UPDATE.
  // The table is made first, and business 1 is inserted after all statements succeeded and before
  // the version is set, so version 16 means that the row the defaults point to is there. The uid
  // and printer_target columns follow in steps 18 and 19.
  return ladder(db, 16,
                {
                    R"sql(
            CREATE TABLE IF NOT EXISTS businesses (
              id         INTEGER PRIMARY KEY,
              name       TEXT NOT NULL,
              short_code TEXT NOT NULL,
              color      TEXT NOT NULL,
              is_active  INTEGER NOT NULL DEFAULT 1,
              server_id  INTEGER,
              sort_order INTEGER NOT NULL DEFAULT 0,
              updated_at TEXT NOT NULL
            );
          )sql",
                    "ALTER TABLE menu_items ADD COLUMN business_id INTEGER NOT NULL DEFAULT 1;",
                    "ALTER TABLE menu_items ADD COLUMN cost_cents INTEGER NOT NULL DEFAULT 0;",
                    "ALTER TABLE order_items ADD COLUMN business_id INTEGER NOT NULL DEFAULT 1;",
                    "ALTER TABLE order_items ADD COLUMN cost_cents INTEGER NOT NULL DEFAULT 0;",
                    "ALTER TABLE fiscal_events ADD COLUMN business_id INTEGER NOT NULL DEFAULT 1;",
                    "ALTER TABLE fiscal_events ADD COLUMN business_z_no INTEGER;",
                    "ALTER TABLE fiscal_events ADD COLUMN group_uid TEXT;",
                    "ALTER TABLE staff ADD COLUMN report_business_id INTEGER DEFAULT NULL;",
                    "CREATE INDEX IF NOT EXISTS idx_order_items_business ON order_items(business_id, menu_item_id);",
                    "CREATE INDEX IF NOT EXISTS idx_menu_items_business ON menu_items(business_id);",
                    "CREATE INDEX IF NOT EXISTS idx_fiscal_business ON fiscal_events(business_id, created_at);",
                },
                [&db] { return seed_first_business(db); });
}

// Drafts keep their lines as one JSON text instead of rows of their own. The index serves lookups
// by status in the order of updated_at.
Status migrate_cart_drafts(db::Db& db) {
  return ladder(db, 17,
                {
                    R"sql(
                      CREATE TABLE IF NOT EXISTS cart_drafts (
                        id         INTEGER PRIMARY KEY AUTOINCREMENT,
                        label      TEXT,
                        status     TEXT NOT NULL DEFAULT 'active',
                        mode       TEXT NOT NULL DEFAULT 'counter',
                        lines_json TEXT NOT NULL,
                        staff_id   INTEGER,
                        created_at TEXT NOT NULL,
                        updated_at TEXT NOT NULL
                      );
                    )sql",
                    "CREATE INDEX IF NOT EXISTS idx_cart_drafts_status ON cart_drafts(status, updated_at);",
                });
}

// The column and its index come first, then the fill, so a uid is already checked for uniqueness
// while it is written. Version 18 is set only when the fill succeeded, business 1 from step 16
// included.
Status migrate_business_uid(db::Db& db) {
  return ladder(db, 18,
                {
                    "ALTER TABLE businesses ADD COLUMN uid TEXT;",
                    "CREATE UNIQUE INDEX IF NOT EXISTS uk_businesses_uid ON businesses(uid) WHERE uid IS NOT NULL;",
                },
                [&db] { return business_uids_fill(db); });
}

Status migrate_business_printer_target(db::Db& db) {
  return ladder(db, 19, {"ALTER TABLE businesses ADD COLUMN printer_target TEXT;"});
}

Status migrate_expenses(db::Db& db) {
  // A plain CREATE without ALTERs has no duplicate-column error to sort out, so this step checks
  // and sets the version itself instead of going through ladder.
  if (TRY(user_version_get(db)) >= 20) return {};
  // The table as of version 20. Step 21 adds paid_to and step 24 adds idem_uid and updated_at, so
  // a column added to this text alone would not reach databases that are past version 20.
  TRY(db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS expenses (
      local_id         INTEGER PRIMARY KEY AUTOINCREMENT,
      uid              TEXT NOT NULL,
      day_session_id   INTEGER,
      business_id      INTEGER NOT NULL DEFAULT 1,
      supplier         TEXT NOT NULL,
      invoice_no       TEXT,
      category         TEXT NOT NULL,
      amount_cents     INTEGER NOT NULL,
      vat_cents        INTEGER NOT NULL DEFAULT 0,
      payment_method   TEXT NOT NULL,
      from_drawer      INTEGER NOT NULL DEFAULT 0,
      cash_movement_id INTEGER,
      staff_id         INTEGER,
      note             TEXT,
      created_at       TEXT NOT NULL,
      deleted_at       TEXT
    );
    CREATE UNIQUE INDEX IF NOT EXISTS uk_expenses_uid ON expenses(uid);
    CREATE INDEX IF NOT EXISTS idx_expenses_day ON expenses(day_session_id);
    CREATE INDEX IF NOT EXISTS idx_expenses_created ON expenses(created_at);
  )sql"));
  return set_user_version(db, 20);
}

// An intent and its legs: uk_payment_intent_legs allows one leg for each business in an intent.
// Splitting a payment between businesses 1 and 2 gives two legs, and a second leg for business 1
// is refused.
Status migrate_payment_intents(db::Db& db) {
  if (TRY(user_version_get(db)) >= 21) return {};
  TRY(db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS payment_intents (
      id               INTEGER PRIMARY KEY AUTOINCREMENT,
      uid              TEXT NOT NULL,
      scope            TEXT NOT NULL,
      session_local_id INTEGER NOT NULL DEFAULT 0,
      order_local_id   INTEGER,
      method           TEXT NOT NULL DEFAULT 'kart',
      status           TEXT NOT NULL DEFAULT 'pending',
      total_cents      INTEGER NOT NULL DEFAULT 0,
      fingerprint      TEXT NOT NULL DEFAULT '',
      created_at       TEXT NOT NULL,
      updated_at       TEXT NOT NULL
    );
    CREATE UNIQUE INDEX IF NOT EXISTS uk_payment_intents_uid ON payment_intents(uid);
    CREATE INDEX IF NOT EXISTS idx_payment_intents_open ON payment_intents(status, scope, session_local_id);
    CREATE TABLE IF NOT EXISTS payment_intent_legs (
      id                    INTEGER PRIMARY KEY AUTOINCREMENT,
      intent_id             INTEGER NOT NULL,
      business_id           INTEGER NOT NULL,
      amount_cents          INTEGER NOT NULL,
      status                TEXT NOT NULL DEFAULT 'pending',
      sort_order            INTEGER NOT NULL DEFAULT 0,
      confirmed_at          TEXT,
      confirmed_by_staff_id INTEGER
    );
    CREATE INDEX IF NOT EXISTS idx_payment_intent_legs_intent ON payment_intent_legs(intent_id);
    CREATE UNIQUE INDEX IF NOT EXISTS uk_payment_intent_legs ON payment_intent_legs(intent_id, business_id);
  )sql"));
  // Also completes the step: the tables above are there by now and the version is still below 21,
  // so ladder adds the column to the table of step 20 and then stores 21. A failure here leaves
  // the version below 21, and the CREATEs can be repeated.
  return ladder(db, 21, {"ALTER TABLE expenses ADD COLUMN paid_to TEXT;"});
}

Status migrate_no_solo_ticket(db::Db& db) {
  return verifying(db, 22,
                   {
                       "ALTER TABLE menu_items ADD COLUMN no_solo_ticket INTEGER NOT NULL DEFAULT 0;",
                       "ALTER TABLE order_items ADD COLUMN no_solo_ticket INTEGER NOT NULL DEFAULT 0;",
                   },
                   [&db] {
                     // Both columns are needed; with one of the two missing the version stays as
                     // it is.
                     return column_exists(db, "menu_items", "no_solo_ticket") &&
                            column_exists(db, "order_items", "no_solo_ticket");
                   });
}

Status migrate_order_paid_at(db::Db& db) {
  // The columns precede their indexes. orders.paid_at is also what idx_orders_paid_or_created in
  // ensure_day_close_indexes is built on.
  return verifying(
      db, 23,
      {
          "ALTER TABLE orders ADD COLUMN paid_at TEXT;",
          "ALTER TABLE session_payments ADD COLUMN merged_from_session_id INTEGER;",
          "CREATE INDEX IF NOT EXISTS idx_session_payments_merged_from ON session_payments(merged_from_session_id);",
          "CREATE INDEX IF NOT EXISTS idx_orders_paid_at ON orders(paid_at);",
      },
      [&db] {
        // The check looks at the columns and not at the two indexes, so it answers whether the
        // data can be stored, not how fast it is found.
        return column_exists(db, "orders", "paid_at") &&
               column_exists(db, "session_payments", "merged_from_session_id");
      });
}

Status migrate_idem_uids(db::Db& db) {
  // The three idem_uid indexes refuse a second payment, cash movement or expense with the same
  // idem_uid; rows without one are outside them. The expenses columns extend the table of step 20,
  // and updated_at is filled by step 25.
  return verifying(
      db, 24,
      {
          "ALTER TABLE shifts ADD COLUMN variance_reason TEXT;",
          "ALTER TABLE shifts ADD COLUMN approved_by_staff_id INTEGER;",
          "ALTER TABLE session_payments ADD COLUMN idem_uid TEXT;",
          "CREATE UNIQUE INDEX IF NOT EXISTS uk_session_payments_idem_uid ON session_payments(idem_uid) "
          "WHERE idem_uid IS NOT NULL;",
          "ALTER TABLE cash_movements ADD COLUMN idem_uid TEXT;",
          "CREATE UNIQUE INDEX IF NOT EXISTS uk_cash_movements_idem_uid ON cash_movements(idem_uid) "
          "WHERE idem_uid IS NOT NULL;",
          "ALTER TABLE expenses ADD COLUMN idem_uid TEXT;",
          "CREATE UNIQUE INDEX IF NOT EXISTS uk_expenses_idem_uid ON expenses(idem_uid) WHERE idem_uid IS NOT NULL;",
          "ALTER TABLE expenses ADD COLUMN updated_at TEXT;",
      },
      [&db] {
        // Six columns in four tables, read one by one; column_exists answers false on a failed
        // read, so a database error counts as a missing column.
        return column_exists(db, "shifts", "variance_reason") && column_exists(db, "shifts", "approved_by_staff_id") &&
               column_exists(db, "session_payments", "idem_uid") && column_exists(db, "cash_movements", "idem_uid") &&
               column_exists(db, "expenses", "idem_uid") && column_exists(db, "expenses", "updated_at");
      });
}

Status migrate_sync_acks(db::Db& db) {
  // Expenses from before updated_at existed take their creation time, and later updates are not
  // overwritten because only NULLs are filled. The key of sync_acks allows one row for an entity
  // and operation, so a repeated acknowledgement has to replace or update that row.
  return verifying(
      db, 25,
      {
          "UPDATE expenses SET updated_at = created_at WHERE updated_at IS NULL;",
          R"sql(
                         CREATE TABLE IF NOT EXISTS sync_acks (
                           entity_type     TEXT NOT NULL,
                           entity_local_id INTEGER NOT NULL,
                           operation       TEXT NOT NULL,
                           acked_at        TEXT NOT NULL,
                           PRIMARY KEY (entity_type, entity_local_id, operation)
                         );
                       )sql",
      },
      [&db] {
        // A failed read gives 0 here, which is below 1 and fails the check as it should.
        if (count_or_zero(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='sync_acks'") < 1) {
          return false;
        }
        // Read directly and not through count_or_zero, because 0 is the good answer here: a failed
        // query, for instance when updated_at is missing, would otherwise count as "nothing left
        // to fill".
        auto unfilled = db.query_value<std::int64_t>("SELECT COUNT(*) FROM expenses WHERE updated_at IS NULL");
        return unfilled && *unfilled && **unfilled == 0;
      });
}

Status migrate_refund_approver(db::Db& db) {
  return verifying(db, 26, {"ALTER TABLE refunds ADD COLUMN approved_by_staff_id INTEGER;"},
                   [&db] { return column_exists(db, "refunds", "approved_by_staff_id"); });
}

// Checks from before this step read a rounding difference of 0.
Status migrate_session_cash_rounding(db::Db& db) {
  return verifying(db, 27, {"ALTER TABLE sessions ADD COLUMN cash_rounding_diff REAL NOT NULL DEFAULT 0;"},
                   [&db] { return column_exists(db, "sessions", "cash_rounding_diff"); });
}

Status migrate_fiscal_device_fis_no(db::Db& db) {
  return verifying(db, 28, {"ALTER TABLE fiscal_events ADD COLUMN device_fis_no INTEGER;"},
                   [&db] { return column_exists(db, "fiscal_events", "device_fis_no"); });
}

Status migrate_sync_revisions(db::Db& db) {
  return verifying(
      db, 29,
      {
          "ALTER TABLE orders ADD COLUMN updated_rev INTEGER NOT NULL DEFAULT 0;",
          "ALTER TABLE sessions ADD COLUMN transfer_rev INTEGER NOT NULL DEFAULT 0;",
          "ALTER TABLE sessions ADD COLUMN reopen_rev INTEGER NOT NULL DEFAULT 0;",
      },
      [&db] {
        // Each subquery gives 1 when its column exists and 0 when not, so 1 + 1 + 1 = 3 means that
        // all three are there. A failed read gives 0 and fails the check.
        return count_or_zero(db,
                             "SELECT (SELECT COUNT(*) FROM pragma_table_info('orders') WHERE name = 'updated_rev')"
                             " + (SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'transfer_rev')"
                             " + (SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'reopen_rev')") == 3;
      });
}

Status migrate_v30_modifier_max_qty(db::Db& db) {
  // Existing modifiers read a max_qty of 5, as do later ones stored without a value.
  return ladder(db, 30, {"ALTER TABLE menu_modifiers ADD COLUMN max_qty INTEGER NOT NULL DEFAULT 5;"});
}

Status migrate_menu_item_images(db::Db& db) {
  return ladder(db, 31,
                {
                    "ALTER TABLE menu_items ADD COLUMN image_url TEXT;",
                    "ALTER TABLE menu_items ADD COLUMN image_rev INTEGER NOT NULL DEFAULT 0;",
                    "ALTER TABLE menu_items ADD COLUMN image_local TEXT;",
                });
}

// What one unit of a line took from stock when it was sold, so that whatever gives the line back gives back
// the same. Lines sold before it was kept have none.
Status migrate_item_stock_use(db::Db& db) {
  return always_alters(db, {"ALTER TABLE order_items ADD COLUMN stock_use_json TEXT DEFAULT NULL"});
}

// The lines of the orders the cloud took for a check's table (QR menu, waiters' phones), kept with the check
// when its close takes them off the table: they are part of what the check sold.
Status migrate_session_remote_items(db::Db& db) {
  // The lines are copied values (name, price, total), with ids and a uid that no foreign key ties
  // to other tables, so they stay readable whatever becomes of the menu item. The business_id
  // column is not in this text; migrate_table_online_money adds it at each opening.
  return ladder(db, 32,
                {
                    R"sql(
    CREATE TABLE IF NOT EXISTS session_remote_items (
      id               INTEGER PRIMARY KEY AUTOINCREMENT,
      session_local_id INTEGER NOT NULL,
      remote_order_id  INTEGER NOT NULL,
      name_snapshot    TEXT NOT NULL,
      qty              INTEGER NOT NULL,
      unit_price       REAL NOT NULL,
      line_total       REAL NOT NULL,
      vat_rate         REAL,
      menu_item_uid    TEXT
    );
  )sql",
                    "CREATE INDEX IF NOT EXISTS idx_session_remote_items_session ON "
                    "session_remote_items(session_local_id);",
                });
}

// Which check the cloud says a table's online money is for, and what of the cloud's figure the closes here
// already took, so that a pull answered before the cloud heard of a close gives that money to no later
// guest; and the business of each QR line a check kept, as its menu item routes it. Lines kept before a
// line knew its business take the one their menu item has now (business 1 when none is known).
Status migrate_table_online_money(db::Db& db) {
  // Needs session_remote_items, so migrate_schema runs it after step 32.
  TRY(always_alters(db, {
                            "ALTER TABLE tables ADD COLUMN online_session_id INTEGER DEFAULT NULL",
                            "ALTER TABLE tables ADD COLUMN online_settled REAL NOT NULL DEFAULT 0",
                            "ALTER TABLE tables ADD COLUMN online_settled_session_id INTEGER DEFAULT NULL",
                            "ALTER TABLE session_remote_items ADD COLUMN business_id INTEGER DEFAULT NULL",
                        }));
  // Matches the line to a menu item by uid; a line with a NULL or unknown uid finds none and
  // COALESCE gives 1. Only lines without a business are touched, so a line keeps its business when
  // the menu item is moved to another one later.
  return db.exec(
      "UPDATE session_remote_items SET business_id = COALESCE((SELECT m.business_id FROM menu_items m WHERE m.uid = "
      "session_remote_items.menu_item_uid AND m.uid IS NOT NULL ORDER BY m.deleted, m.id LIMIT 1), 1) "
      "WHERE business_id IS NULL");
}

// What a merge carried from the merged check's table to the one it joined: the QR orders it moved and the
// online money the table held for it, so that an unmerge gives both back to that check and not to the
// guests of the table it joined.
Status migrate_merge_carried_table_money(db::Db& db) {
  return always_alters(db, {
                               "ALTER TABLE remote_orders ADD COLUMN merged_from_session_id INTEGER DEFAULT NULL",
                               "ALTER TABLE sessions ADD COLUMN merged_online_paid REAL NOT NULL DEFAULT 0",
                           });
}

// A reopen leaves the close it undoes on the check and books the undoing beside it, so that each shift's
// drawer keeps what it took and gave back; an account payment taken before a close names the charge it
// made, which a reopen leaves standing; a check whose tip a paid-out tip pool held keeps it. The rows an
// earlier close wrote are marked as the close's, as the reopen then told them apart: by their time, and
// every QR row.
Status migrate_payment_reversals(db::Db& db) {
  // The UPDATE comes after the column it fills. For a check closed at 20:00, a card payment stored
  // at 19:30 stays NULL, one stored at 20:00 or later becomes 'close', and an 'online' row becomes
  // 'close' whatever its time. The times are compared as text, so both columns must use the same
  // format. Rows of open checks are not touched.
  return verifying(
      db, 33,
      {
          "ALTER TABLE session_payments ADD COLUMN close_entry TEXT DEFAULT NULL;",
          "ALTER TABLE session_payments ADD COLUMN ar_uid TEXT DEFAULT NULL;",
          "ALTER TABLE sessions ADD COLUMN tip_paid_out INTEGER NOT NULL DEFAULT 0;",
          "UPDATE session_payments SET close_entry = 'close' WHERE close_entry IS NULL AND EXISTS (SELECT 1 FROM "
          "sessions s WHERE s.local_id = session_payments.session_local_id AND s.status IN ('closed', "
          "'written_off') AND s.closed_at IS NOT NULL AND (session_payments.created_at >= s.closed_at OR "
          "session_payments.method = 'online'));",
      },
      [&db] {
        return column_exists(db, "session_payments", "close_entry") &&
               column_exists(db, "session_payments", "ar_uid") && column_exists(db, "sessions", "tip_paid_out");
      });
}

// How many times each day was closed: every close of a day goes to the cloud under a key of its own, and a
// restore keeps the count the replaced database reached. A day closed before the count was kept (closed now,
// or open again after a close the outbox holds) has been closed once.
Status migrate_day_close_rev(db::Db& db) {
  // Runs at each opening, but the UPDATE touches only days still at 0. A closed day goes to 1; so
  // does an open day with a 'day.close' entry in sync_queue; a day that was never closed stays at
  // 0. A count above 0 is never lowered.
  TRY(always_alters(db, {"ALTER TABLE day_sessions ADD COLUMN close_rev INTEGER NOT NULL DEFAULT 0"}));
  return db.exec(
      "UPDATE day_sessions SET close_rev = 1 WHERE close_rev = 0 AND (closed_at IS NOT NULL OR EXISTS (SELECT 1 "
      "FROM sync_queue q WHERE q.entity_type = 'day' AND q.entity_local_id = day_sessions.id AND q.operation = "
      "'day.close'))");
}

// Indexes the day close and its Z report need so that they read the day and not the history: the window
// queries on an order's creation time and on COALESCE(paid_at, created_at), checks closed without a settled
// day, the open checks, shifts, cross-day corrections, account cash and wasted stock by time. Created at every open and
// never tied to a schema version, so a database of any version gains them.
Status ensure_day_close_indexes(db::Db& db) {
  // Uses tables and columns from earlier steps, among them orders.paid_at, orders.payment_status,
  // cross_day_refunds and ar_transactions, so it belongs after them. A query profits from the
  // expression index only when it uses the same COALESCE(paid_at, created_at), and from a partial
  // one only when its own condition includes the index's.
  return db.exec(
      "CREATE INDEX IF NOT EXISTS idx_orders_created ON orders(created_at);"
      "CREATE INDEX IF NOT EXISTS idx_orders_paid_or_created ON orders(COALESCE(paid_at, created_at));"
      "CREATE INDEX IF NOT EXISTS idx_sessions_closed_at ON sessions(closed_at);"
      // The few open checks, which the close counts, without walking every check ever closed.
      "CREATE INDEX IF NOT EXISTS idx_sessions_open ON sessions(status) WHERE status = 'open';"
      "CREATE INDEX IF NOT EXISTS idx_shifts_opened ON shifts(opened_at);"
      "CREATE INDEX IF NOT EXISTS idx_cross_day_refunds_created ON cross_day_refunds(created_at);"
      "CREATE INDEX IF NOT EXISTS idx_ar_tx_created ON ar_transactions(created_at);"
      // Only the rare waste rows: every sale books stock, and an index over all of them would cost each sale.
      "CREATE INDEX IF NOT EXISTS idx_stock_movements_waste ON stock_movements(created_at) WHERE reason = 'waste';"
      // The few pay-later orders still owed, which every close names and the unpaid list shows, of any day.
      "CREATE INDEX IF NOT EXISTS idx_orders_unpaid ON orders(day) WHERE payment_status = 'unpaid';");
}

// The staff-meal and complimentary-order reports look for a few orders of one source among a day's
// orders; by source and creation time they read those few and not every order of the window. Created at
// every open, like the day close's indexes.
Status ensure_business_report_indexes(db::Db& db) {
  // The source comes first because it is matched exactly, and the time second because it is a
  // range; the other way round the range would be read for all sources.
  return db.exec("CREATE INDEX IF NOT EXISTS idx_orders_source_created ON orders(source, created_at);");
}

// What each correction of a paid counter sale (cancel, edit, payment method) gave back or took on top, by way,
// at its own time: the spans' sums take the sale as it was sold and the correction where it was made. Created
// at every open, like the indexes above, so a database of any version gains it.
Status ensure_sale_corrections(db::Db& db) {
  // The index on order_local_id is not unique: an order that is corrected twice has two rows.
  // Amounts are whole cents split by way of payment, and each defaults to 0, so a row needs to
  // name only the ways it changed.
  return db.exec(
      "CREATE TABLE IF NOT EXISTS counter_sale_corrections (\n"
      "  local_id        INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  order_local_id  INTEGER NOT NULL,\n"
      "  kind            TEXT NOT NULL,\n"
      "  created_at      TEXT NOT NULL,\n"
      "  day             TEXT NOT NULL,\n"
      "  total_cents     INTEGER NOT NULL DEFAULT 0,\n"
      "  cash_cents      INTEGER NOT NULL DEFAULT 0,\n"
      "  card_cents      INTEGER NOT NULL DEFAULT 0,\n"
      "  meal_card_cents INTEGER NOT NULL DEFAULT 0,\n"
      "  account_cents   INTEGER NOT NULL DEFAULT 0,\n"
      "  sold_delta      INTEGER NOT NULL DEFAULT 0\n"
      ");"
      "CREATE INDEX IF NOT EXISTS idx_counter_sale_corrections_order ON counter_sale_corrections(order_local_id);"
      "CREATE INDEX IF NOT EXISTS idx_counter_sale_corrections_created ON counter_sale_corrections(created_at);");
}


// What a deleted menu item leaves behind for the cloud's lines that still name it (a QR order taken before the
// delete reached the guest's phone). Created at every open, so a database of any version gains it.
Status ensure_deleted_menu_items(db::Db& db) {
  // The uid is the primary key, so an item leaves one row behind. vat_rate and business_id may be
  // NULL, and a reader needs its own answer for that.
  return db.exec(
      "CREATE TABLE IF NOT EXISTS deleted_menu_items (\n"
      "  uid         TEXT PRIMARY KEY,\n"
      "  vat_rate    REAL,\n"
      "  business_id INTEGER,\n"
      "  deleted_at  TEXT NOT NULL\n"
      ");");
}

}  // namespace

// SQLite answers 0 for a database whose version was never set, so 0 alone does not tell a new file
// from an old unversioned one; store_is_new looks further. A failed read is returned as an error
// and not as 0, which would make the gated steps run again.
Result<std::int64_t> user_version_get(db::Db& db) {
  auto v = TRY(db.query_value<std::int64_t>("PRAGMA user_version"));
  return v.value_or(0);
}

// Works on the message text, because SQLite reports a repeated column with its general error code
// and the words "duplicate column name: ...". The whole chain is searched, so context wrapped
// around the error does not hide it.
bool is_duplicate_column_error(const Error& e) {
  return e.chain().find("duplicate column") != std::string::npos;
}

// Takes one statement at a time. The lambda joins a failure to prepare and a failure to run into
// one Status, so the duplicate column is recognised in whichever of the two it shows up.
Status exec_alter_ignore_duplicate(db::Db& db, std::string_view sql) {
  Status r = [&]() -> Status {
    auto st = TRY(db.prepare_uncached(sql));
    return st.run();
  }();
  if (!r && is_duplicate_column_error(r.error())) return {};
  return r;
}

// Keeps the first real error and lets later ones go, since they are often its consequence, such as
// an index on a column that could not be added. The slot must start empty and be shared by all
// statements of a step; a filled slot does not stop the caller's loop.
void exec_alter_collect_error(db::Db& db, std::optional<Error>& slot, std::string_view sql) {
  auto r = db.exec(sql);
  if (r || is_duplicate_column_error(r.error()) || slot) return;
  slot = std::move(r.error());
}

bool column_exists(db::Db& db, std::string_view table, std::string_view column) {
  auto n = db.query_value<std::int64_t>("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2", table, column);
  return n && *n && **n > 0;
}

// Adds the context "pos schema kurulamadi" to the error and keeps the original in the chain. It
// takes the error by value, so callers move it in.
Error wrap_schema_error(Error e) {
  return std::move(e).wrap("pos schema kurulamadi");
}

// Runs the steps in order and stops at the first one that returns an error. Steps are appended,
// not moved: a gated step stores its own number, so one placed after a step with a higher number
// would find the version already past it and never run. Steps without a number still have to
// follow those that make the tables and columns they use.
Status migrate_schema(db::Db& db) {
  std::int64_t version = TRY(user_version_get(db));
  TRY(migrate_counter_columns(db, version));
  TRY(migrate_order_discount_columns(db));
  TRY(migrate_menu_companions(db));
  TRY(migrate_menu_box_menu(db));
  TRY(migrate_menu_daily_qty_limit(db));
  TRY(migrate_order_client_request_id(db));
  TRY(migrate_print_log_target(db));
  TRY(migrate_item_menu_rev(db));
  TRY(migrate_item_course(db));
  TRY(migrate_item_service_type(db));
  TRY(migrate_cross_day_refunds(db));
  TRY(migrate_menu_item_bundles(db));
  TRY(migrate_loyalty_cache(db));
  // Comes after the companion and box-menu steps, whose column definitions are the ones that stay.
  TRY(migrate_sync_uids(db));
  TRY(migrate_outbox_idempotency(db));
  TRY(migrate_staff_attribution(db));
  TRY(migrate_z_snapshot(db));
  TRY(migrate_order_delivery(db));
  TRY(migrate_modifier_group_sync(db));
  TRY(migrate_session_settlement(db));
  TRY(migrate_item_pay_method(db));
  TRY(migrate_queue_indexes(db));
  TRY(migrate_order_meal_card(db));
  TRY(migrate_payment_meal_card_provider(db));
  TRY(migrate_remote_table_columns(db));
  TRY(migrate_stock_unit_cost(db));
  TRY(migrate_ar_tables(db));
  TRY(migrate_refund_vat_breakdown(db));
  TRY(migrate_cash_audit_batch(db));
  TRY(migrate_campaigns(db));
  TRY(migrate_item_campaign_discount(db));
  // Returns nothing to check: a failure is logged inside and the later steps go on.
  migrate_order_merged_from_session(db);
  TRY(migrate_report_indexes(db));
  TRY(migrate_table_payment_lock(db));
  TRY(migrate_order_converted_session(db));
  TRY(migrate_businesses(db));
  TRY(migrate_cart_drafts(db));
  TRY(migrate_business_uid(db));
  TRY(migrate_business_printer_target(db));
  TRY(migrate_expenses(db));
  TRY(migrate_payment_intents(db));
  TRY(migrate_no_solo_ticket(db));
  TRY(migrate_order_paid_at(db));
  TRY(migrate_idem_uids(db));
  TRY(migrate_sync_acks(db));
  TRY(migrate_refund_approver(db));
  TRY(migrate_session_cash_rounding(db));
  TRY(migrate_fiscal_device_fis_no(db));
  TRY(migrate_sync_revisions(db));
  TRY(migrate_v30_modifier_max_qty(db));
  TRY(migrate_menu_item_images(db));
  TRY(migrate_item_stock_use(db));
  TRY(migrate_session_remote_items(db));
  TRY(migrate_payment_reversals(db));
  // Reads sync_queue, so it follows the outbox rebuild, which for a moment renames that table.
  TRY(migrate_day_close_rev(db));
  // Fills business ids from menu_items.business_id and writes them to session_remote_items, so the
  // business step and step 32 must have run.
  TRY(migrate_table_online_money(db));
  TRY(migrate_merge_carried_table_money(db));
  // From here on the statements are repeated at each opening and are made after all steps, when
  // every column they index has been added.
  TRY(ensure_day_close_indexes(db));
  TRY(ensure_business_report_indexes(db));
  TRY(ensure_sale_corrections(db));
  TRY(ensure_deleted_menu_items(db));
  return {};
}

// New means version 0 and not a single table, index or other object. A database with version 0
// that holds tables is an old one and has to go through migrate_schema, as creating the full
// schema over it could not replace its older tables.
Result<bool> store_is_new(db::Db& db) {
  if (TRY(user_version_get(db)) != 0) return false;
  auto objects = TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_master"));
  return objects.value_or(0) == 0;
}

Status create_current_schema(db::Db& db) {
  // Schema and version go out in one exec, so the gated steps up to kSchemaVersion find their
  // number already reached. The schema text is passed as an argument and not as the format, so
  // braces inside it are left alone.
  auto created = db.exec(fmt::format("{}\nPRAGMA user_version = {};", current_schema_sql(), kSchemaVersion));
  if (!created) return fail(wrap_schema_error(std::move(created.error())));
  seed_sync_cursors(db);
  // Has to come before the fill below, which gives this row its uid; the ladder gets to the same
  // result through steps 16 and 18.
  TRY(seed_first_business(db));
  return business_uids_fill(db);
}

// Removes menu rows that have no uid and tenant 0, once for each database. It needs the uid
// columns of step 5, so it belongs after the schema is in place. Once the flag is stored, later
// rows of that kind are left alone.
Status purge_demo_seed_menu(db::Db& db) {
  // A missing flag or a failed read is not equal to "1", so the purge runs; repeating the deletes
  // is harmless as long as the flag was never stored.
  if (meta_get(db, "seed_purged") == "1") return {};
  // The links go first, because they are found through the menu items that the next statement
  // deletes; afterwards there would be no way to tell them from others.
  TRY(
      db.run("DELETE FROM menu_item_modifier_groups WHERE menu_item_id IN "
             "(SELECT id FROM menu_items WHERE uid IS NULL AND tenant_id = 0)"));
  TRY(db.run("DELETE FROM menu_items WHERE uid IS NULL AND tenant_id = 0"));
  // Runs after the items are gone, so a category counts as used only if a remaining item names it.
  // The IS NOT NULL inside is essential: a single NULL in the list makes NOT IN unknown for every
  // id that does not match, and no category would be deleted.
  TRY(
      db.run("DELETE FROM menu_categories WHERE uid IS NULL AND tenant_id = 0 AND id NOT IN "
             "(SELECT category_id FROM menu_items WHERE category_id IS NOT NULL)"));
  // Stored last, so a failure in one of the deletes leaves the flag unset and the purge is tried
  // again at the next call.
  return meta_set(db, "seed_purged", "1");
}

}  // namespace morvika::pos
