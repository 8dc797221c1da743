/*
 * Checks that opening a store brings an older database file up to version 33 without losing what
 * it holds. Most tests follow one path: write a file in some older or broken state with a plain
 * connection or a first store_open, let go of it, call store_open on the same path, then read the
 * rows, the shape and the user_version. The file on disk is what links the two halves, so the
 * first half sits in its own block or helper. Tests of failing steps reopen the file with
 * db::Db::open, which leaves the state as the failure left it. The last test calls the error
 * helpers directly.
 */
#include "pos/store/migrate.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pos/store/meta.hpp"
#include "pos/store/store.hpp"
#include "support/db_shape.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace morvika::pos {
namespace {

using testing::ColumnOrder;
using testing::TempDir;

using testing::count;
using testing::text;

// Gives the first column of every result row as text, in the order of the query. SQL NULL becomes
// the text "NULL", so a column that can hold that very word cannot be told apart from a missing
// value here.
std::vector<std::string> column(db::Db& db, std::string_view sql) {
  std::vector<std::string> out;
  auto st = db.query(sql).value();
  while (st.step().value()) out.push_back(st.is_null(0) ? "NULL" : st.get_text(0));
  return out;
}

// Writes a database as an earlier version of the program left it.
void build_fixture(const std::filesystem::path& path, std::string_view sql) {
  // The connection is local to this helper, so it is gone before the test opens the same file
  // through store_open. The ASSERT below ends only this helper, not the calling test; a broken
  // fixture still shows as a failure, but the test runs on.
  auto db = db::Db::open(path).value();
  auto r = db.exec(sql);
  ASSERT_TRUE(r) << r.error().chain();
}

// Tables named sqlite_... are left out because SQLite keeps those itself, such as sqlite_sequence
// for AUTOINCREMENT. The names come from sqlite_master and are put in double quotes, so a table
// named like a keyword can be counted too.
std::map<std::string, std::int64_t> row_counts(db::Db& db) {
  std::map<std::string, std::int64_t> out;
  for (const auto& table :
       column(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    out[table] = count(db, "SELECT COUNT(*) FROM \"" + table + "\"");
  }
  return out;
}

// Opens the file without store_open, because that would run the steps and so change the number
// being read.
std::int64_t version_of(const std::filesystem::path& path) {
  auto db = db::Db::open(path).value();
  return user_version_get(db).value();
}

// Takes a filled database from the fixture file through all the steps and compares it with what it
// held before. The counts come from a plain connection, so they show the file before any step has
// touched it.
TEST(Migrate, EarlyDeviceReachesTheCurrentShapeKeepingEveryRow) {
  TempDir dir;
  auto path = dir / "pos.db";
  build_fixture(path, testing::read_text(testing::test_data_path("early_device.sql")));
  std::map<std::string, std::int64_t> before;
  {
    auto db = db::Db::open(path).value();
    before = row_counts(db);
  }
  // Has to exist before store_open, since the warning about the duplicate key is logged while the
  // steps run.
  testing::ScopedLogCapture logs;
  auto shared = store_open(path).value();
  auto db = shared.lock();

  // The version after the last step. Four tests here expect this number, so a new step that raises
  // the version changes all of them.
  EXPECT_EQ(user_version_get(*db).value(), 33);
  // Columns are matched by name because ALTER TABLE ADD COLUMN puts a new column last, so a
  // migrated table can hold the same columns as the manifest in another order.
  EXPECT_EQ(testing::shape_of(*db, ColumnOrder::by_name),
            testing::shape_of_manifest(testing::schema_manifest_path(), ColumnOrder::by_name));

  // Every row survives except the later outbox row that repeated an idempotency key.
  auto after = row_counts(*db);
  // meta is skipped because opening writes keys of its own there, which changes its count. A table
  // that has vanished reads as 0 through after[table], which fails the check if it had rows
  // before.
  for (const auto& [table, n] : before) {
    if (table == "meta") continue;
    EXPECT_EQ(after[table], table == "sync_queue" ? n - 1 : n) << table;
  }
  EXPECT_EQ(column(*db,
                   "SELECT key || '=' || value FROM meta WHERE key IN ('device_id', 'device_prefix', "
                   "'seed_purged', 'menu_cursor', 'stock_cursor') ORDER BY key"),
            (std::vector<std::string>{"device_id=d-early", "device_prefix=KASA2", "menu_cursor=0", "seed_purged=1",
                                      "stock_cursor=0"}));
  // Row 5 keeps its id, its 2 attempts and its last error, so the rebuild copies the delivery
  // state along with the payload. The later row with key-a is the one that goes.
  EXPECT_EQ(column(*db,
                   "SELECT id || ':' || idempotency_key || ':' || attempts || ':' || COALESCE(last_error, '-') "
                   "FROM sync_queue ORDER BY id"),
            (std::vector<std::string>{"5:key-a:2:zaman asimi", "7:key-b:0:-"}));
  // Compares the whole list, so any further warning during the migration fails the test as well.
  EXPECT_EQ(logs.messages(log::Level::warn),
            std::vector<std::string>{"sync_queue v5->v6 migrasyonu: 1 duplicate idempotency_key satiri INSERT OR "
                                     "IGNORE ile dusecek (her key'in en eski satiri korunur)"});
  // The outbox rebuild moves the old table aside under this name; after a successful step nothing
  // of it may be left.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sync_queue_v5'"), 0);

  // Old rows take the defaults of the added columns, and all of them belong to business 1.
  EXPECT_EQ(column(*db,
                   "SELECT local_order_ref || ':' || queue_status || ':' || discount_value || ':' || updated_rev "
                   "FROM orders ORDER BY local_id"),
            (std::vector<std::string>{"KASA2-1:beklemede:0.0:0", "KASA2-2:beklemede:0.0:0"}));
  EXPECT_EQ(column(*db,
                   "SELECT name_snapshot || ':' || business_id || ':' || service_type || ':' || course "
                   "FROM order_items ORDER BY local_id"),
            (std::vector<std::string>{"Çay:1:dinein:1", "Ayran:1:dinein:1", "Çay:1:dinein:1"}));
  EXPECT_EQ(text(*db, "SELECT name FROM businesses WHERE id = 1"), "İşletme 1");
  EXPECT_EQ(text(*db, "SELECT group_concat(max_qty) FROM menu_modifiers"), "5");
  // The menu was purged long ago, so the old menu stays.
  EXPECT_EQ(column(*db, "SELECT name FROM menu_items ORDER BY id"), (std::vector<std::string>{"Çay", "Ayran"}));
}

// Runs the steps after version 15 over a database that already has their columns and rows. They
// have to accept what they find: business 1 keeps its edited name, short code and uid, while
// businesses 2 and 3, inserted without a uid, are given one.
TEST(Migrate, BusinessStepsKeepWhatExistsAndGiveEachBusinessItsOwnUid) {
  TempDir dir;
  auto path = dir / "pos.db";
  {
    auto shared = store_open(path).value();
    auto db = shared.lock();
    // As if the last start had stopped before the version of the business steps was written.
    ASSERT_TRUE(db->exec(R"sql(
      UPDATE businesses SET name = 'Merkez Şube', short_code = 'M', uid = 'keep-me' WHERE id = 1;
      INSERT INTO businesses (id, name, short_code, color, updated_at) VALUES (2, 'Pastane', 'P', '#000', 't'),
                                                                              (3, 'Büfe', 'B', '#111', 't');
      PRAGMA user_version = 15;
    )sql"));
  }
  auto shared = store_open(path).value();
  auto db = shared.lock();
  EXPECT_EQ(user_version_get(*db).value(), 33);
  EXPECT_EQ(text(*db, "SELECT name || ':' || short_code || ':' || uid FROM businesses WHERE id = 1"),
            "Merkez Şube:M:keep-me");
  auto uids = column(*db, "SELECT uid FROM businesses WHERE id > 1 ORDER BY id");
  ASSERT_EQ(uids.size(), 2u);
  // One UPDATE with a single generated value would give both businesses the same uid; this catches
  // that.
  EXPECT_NE(uids[0], uids[1]);
  // 36 characters is the length of a UUID written with hyphens.
  for (const auto& uid : uids) EXPECT_EQ(uid.size(), 36u) << uid;
}

// The version is not set back here, so the second opening finds it current and must still fill the
// gaps. An empty uid and a NULL one count as missing alike, while 'kept' stays as it is.
TEST(Migrate, AccountsWithoutUidGetOneAtTheNextStart) {
  TempDir dir;
  auto path = dir / "pos.db";
  {
    auto shared = store_open(path).value();
    ASSERT_TRUE(shared.lock()->exec(R"sql(
      INSERT INTO ar_accounts (name, created_at, updated_at, uid) VALUES ('Boş', 't', 't', '');
      INSERT INTO ar_accounts (name, created_at, updated_at, uid) VALUES ('Hiç', 't', 't', NULL);
      INSERT INTO ar_accounts (name, created_at, updated_at, uid) VALUES ('Var', 't', 't', 'kept');
      INSERT INTO ar_transactions (account_local_id, kind, amount, created_at) VALUES (1, 'debit', 10, 't');
    )sql"));
  }
  auto shared = store_open(path).value();
  auto db = shared.lock();
  auto uids = column(*db, "SELECT uid FROM ar_accounts ORDER BY local_id");
  ASSERT_EQ(uids.size(), 3u);
  EXPECT_EQ(uids[2], "kept");
  EXPECT_NE(uids[0], uids[1]);
  // Swaps the kept uid for that of the transaction, so the loop checks the three generated ones:
  // two accounts and one transaction. They have 32 lowercase hex digits without hyphens, unlike
  // the 36 characters of a business uid.
  uids.pop_back();
  uids.push_back(text(*db, "SELECT uid FROM ar_transactions"));
  for (const auto& uid : uids) {
    EXPECT_EQ(uid.size(), 32u) << uid;
    EXPECT_EQ(uid.find_first_not_of("0123456789abcdef"), std::string::npos) << uid;
  }
}

// The purge depends on the stored flag, not on the version, which is current in both cases.
TEST(Migrate, DemoMenuPurgeRunsUntilItHasStoredItsFlag) {
  struct Case {
    const char* seed_purged;
    std::vector<std::string> items, categories, links;
  } cases[] = {
      // Purged before: the menu stays as it is.
      {"1", {"1", "2", "3"}, {"1", "2", "3", "4"}, {"1:10", "2:10"}},
      // Any other text than "1" runs the purge: the seed product, its option link and the seed categories
      // nobody uses go; cloud rows, tenant rows and used categories stay.
      {"true", {"2", "3"}, {"2", "3"}, {"2:10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed_purged);
    TempDir dir;
    auto path = dir / "pos.db";
    {
      auto shared = store_open(path).value();
      auto db = shared.lock();
      ASSERT_TRUE(db->exec(R"sql(
        INSERT INTO menu_categories (id, name, uid) VALUES (1, 'Seed', NULL), (2, 'Bulut kullanır', NULL),
                                                          (3, 'Bulut', 'c3'), (4, 'Boş seed', NULL);
        INSERT INTO menu_items (id, tenant_id, category_id, name, uid) VALUES (1, 0, 1, 'Demo çay', NULL),
                                                                            (2, 0, 2, 'Bulut çay', 'u2'),
                                                                            (3, 5, 3, 'Kiracı', NULL);
        INSERT INTO menu_item_modifier_groups VALUES (1, 10), (2, 10);
      )sql"));
      ASSERT_TRUE(meta_set(*db, "seed_purged", c.seed_purged));
    }
    auto shared = store_open(path).value();
    auto db = shared.lock();
    // With "true", item 1 goes because it has tenant 0 and no uid. Item 2 is kept by its uid and
    // item 3 by its tenant 5.
    EXPECT_EQ(column(*db, "SELECT id FROM menu_items ORDER BY id"), c.items);
    // Category 1 was used by item 1 alone, so it counts as unused only once that item is gone:
    // products have to be purged before categories. Category 2 has no uid either but stays,
    // because item 2 uses it.
    EXPECT_EQ(column(*db, "SELECT id FROM menu_categories ORDER BY id"), c.categories);
    EXPECT_EQ(column(*db, "SELECT menu_item_id || ':' || group_id FROM menu_item_modifier_groups ORDER BY 1"), c.links);
    // The purge ends by storing exactly "1", so the next opening leaves the menu alone.
    EXPECT_EQ(meta_get(*db, "seed_purged"), "1");
  }
}

// An `orders` table already at SQLite's limit of 2000 columns but one: the first counter column still fits,
// every later one fails with an error that is not a duplicate column.
std::string orders_near_column_limit() {
  std::string sql = R"sql(
    PRAGMA user_version = 3;
    CREATE TABLE orders (local_id INTEGER PRIMARY KEY AUTOINCREMENT, server_id INTEGER,
      tenant_id INTEGER NOT NULL DEFAULT 0, session_local_id INTEGER NOT NULL, table_id INTEGER NOT NULL,
      local_order_no INTEGER NOT NULL, local_order_ref TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'sent',
      source TEXT NOT NULL DEFAULT 'pos', subtotal REAL NOT NULL DEFAULT 0, total REAL NOT NULL DEFAULT 0,
      currency TEXT NOT NULL DEFAULT 'TRY', customer_note TEXT, created_at TEXT NOT NULL, printed_at TEXT)sql";
  // The text above names 15 columns and the loop adds fillers 15 to 1998, which is 1984 more. That
  // makes 1999, leaving room for one. A column added to the text above needs the loop to start one
  // higher.
  for (int i = 15; i < 1999; ++i) sql += fmt::format(", filler_{} INTEGER", i);
  sql += ");";
  return sql;
}

// A view where the menu categories table should be: every ALTER of it fails. The first ladder step still
// passes and sets version 4.
constexpr std::string_view kCategoriesAsView = R"sql(
  CREATE VIEW menu_categories AS SELECT 1 AS id, 'x' AS name;
)sql";

// A step that fails for real must report it and hold the version, so that it runs again at the
// next start, yet it still tries its remaining statements. In the first case customer_name takes
// the last free column and payment_method no longer fits, so the version stays 3.
TEST(Migrate, ALadderStepWithARealFailureRunsItsOtherStatementsAndKeepsTheVersion) {
  struct Case {
    const char* name;
    std::string fixture;
    std::string error;
    std::int64_t version;
    std::vector<std::pair<const char*, const char*>> added, not_added;
  } cases[] = {
      {"counter columns",
       orders_near_column_limit(),
       "too many columns on sqlite_altertab_orders",
       3,
       {{"orders", "customer_name"}},
       {{"orders", "payment_method"}, {"orders", "queue_status"}}},
      // The statements after the failing ones still run; so do the cursor seeds, whatever the outcome.
      {"sync uids",
       std::string(kCategoriesAsView),
       "Cannot add a column to a view",
       4,
       {{"menu_items", "uid"}, {"menu_modifiers", "deleted"}, {"orders", "uid"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "pos.db";
    build_fixture(path, c.fixture);
    auto r = store_open(path);
    ASSERT_FALSE(r);
    // The chain is compared as a whole: the error arrives as SQLite worded it, with nothing put
    // around it.
    EXPECT_EQ(r.error().chain(), c.error);

    // A plain connection, because another store_open would try the steps again before the result
    // could be checked.
    auto db = db::Db::open(path).value();
    EXPECT_EQ(user_version_get(db).value(), c.version);
    for (auto [table, col] : c.added) EXPECT_TRUE(column_exists(db, table, col)) << table << "." << col;
    for (auto [table, col] : c.not_added) EXPECT_FALSE(column_exists(db, table, col)) << table << "." << col;
  }
}

// Shows that a half-done step can be repeated. The first try has already added columns to other
// tables, so the second one meets duplicates there and has to pass over them.
TEST(Migrate, TheFailedStepRunsAgainOnceTheCauseIsGone) {
  TempDir dir;
  auto path = dir / "pos.db";
  build_fixture(path, kCategoriesAsView);
  ASSERT_FALSE(store_open(path));
  {
    auto db = db::Db::open(path).value();
    // The cursor is seeded although the opening failed, so this step does not wait for the ladder
    // to succeed.
    EXPECT_EQ(meta_get(db, "menu_cursor"), "0");
    ASSERT_TRUE(db.exec(R"sql(
      DROP VIEW menu_categories;
      CREATE TABLE menu_categories (id INTEGER PRIMARY KEY, tenant_id INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL,
        station TEXT, sort_order INTEGER NOT NULL DEFAULT 0, is_active INTEGER NOT NULL DEFAULT 1);
      INSERT INTO menu_categories (id, tenant_id, name) VALUES (3, 5, 'Tatlılar');
    )sql"));
  }
  auto opened = store_open(path);
  ASSERT_TRUE(opened) << opened.error().chain();
  auto shared = *opened;
  auto db = shared.lock();
  EXPECT_EQ(user_version_get(*db).value(), 33);
  EXPECT_EQ(testing::shape_of(*db, ColumnOrder::by_name),
            testing::shape_of_manifest(testing::schema_manifest_path(), ColumnOrder::by_name));
  // The replacement table was created without rev, source and deleted. These values are the
  // defaults the repeated step gave to a row that was already there.
  EXPECT_EQ(text(*db, "SELECT name || ':' || rev || ':' || source || ':' || deleted FROM menu_categories"),
            "Tatlılar:1:pos:0");
}

// The rebuild renames the old outbox, creates the new one and copies the rows. All of it has to be
// undone together, or a failed copy would leave an empty outbox and the unsent rows under another
// name.
TEST(Migrate, AFailedOutboxRebuildLeavesTheOldOutbox) {
  TempDir dir;
  auto path = dir / "pos.db";
  // This outbox lacks last_error, so copying the rows fails after the table was renamed and recreated.
  build_fixture(path, R"sql(
    PRAGMA user_version = 5;
    CREATE TABLE sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_type TEXT NOT NULL,
      entity_local_id INTEGER NOT NULL, operation TEXT NOT NULL, payload_json TEXT NOT NULL,
      idempotency_key TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, synced_at TEXT,
      UNIQUE(entity_type, entity_local_id, operation));
    INSERT INTO sync_queue (id, entity_type, entity_local_id, operation, payload_json, idempotency_key, created_at)
      VALUES (3, 'order', 1, 'order.create', '{}', 'k1', 't'), (4, 'order', 2, 'order.create', '{}', 'k2', 't');
  )sql");
  auto r = store_open(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "no such column: last_error");

  auto db = db::Db::open(path).value();
  EXPECT_EQ(user_version_get(db).value(), 5);
  // This constraint belongs to the old table, so finding it under the name sync_queue shows that
  // the old table itself is back, not the new one with its rows.
  EXPECT_NE(text(db, "SELECT sql FROM sqlite_master WHERE name = 'sync_queue'").find("UNIQUE(entity_type"),
            std::string::npos);
  EXPECT_EQ(column(db, "SELECT id || ':' || idempotency_key FROM sync_queue ORDER BY id"),
            (std::vector<std::string>{"3:k1", "4:k2"}));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sync_queue_v5'"), 0);
}

// Here the failing step must not stop the opening, unlike the ladder steps above. The trigger
// aborts any UPDATE of an expense, and since SQLite fires triggers per row, the inserted expense
// is needed for the failure to happen.
TEST(Migrate, AVerifyingStepThatCannotBeCheckedDoesNotHoldBackTheOthers) {
  TempDir dir;
  auto path = dir / "pos.db";
  {
    auto shared = store_open(path).value();
    ASSERT_TRUE(shared.lock()->exec(R"sql(
      INSERT INTO expenses (uid, supplier, category, amount_cents, payment_method, created_at)
        VALUES ('e1', 'Manav', 'gida', 1000, 'nakit', '2024-01-01T10:00:00+00:00');
      CREATE TRIGGER expenses_frozen BEFORE UPDATE ON expenses BEGIN SELECT RAISE(ABORT, 'donmus'); END;
      PRAGMA user_version = 24;
    )sql"));
  }
  ASSERT_TRUE(store_open(path));
  EXPECT_EQ(version_of(path), 33);
  auto db = db::Db::open(path).value();
  // The row is still unfilled although the version has reached 33, so the version alone does not
  // prove that this step did its work.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM expenses WHERE updated_at IS NULL"), 1);
}

// The helpers let ALTER statements be repeated: a column that is already there counts as success,
// while other errors are passed on.
TEST(Migrate, ErrorHelpers) {
  TempDir dir;
  auto db = db::Db::open(dir / "x.db").value();
  ASSERT_TRUE(db.exec("CREATE TABLE t (a INTEGER)"));
  EXPECT_TRUE(exec_alter_ignore_duplicate(db, "ALTER TABLE t ADD COLUMN a INTEGER"));
  auto missing = exec_alter_ignore_duplicate(db, "ALTER TABLE nope ADD COLUMN a INTEGER");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain(), "no such table: nope");

  std::optional<Error> slot;
  exec_alter_collect_error(db, slot, "ALTER TABLE t ADD COLUMN a INTEGER;");
  EXPECT_FALSE(slot);
  // Two failures in a row: the slot keeps the first and the second does not replace it, so the
  // reported error is the one nearest to the cause.
  exec_alter_collect_error(db, slot, "ALTER TABLE first ADD COLUMN a INTEGER;");
  exec_alter_collect_error(db, slot, "ALTER TABLE second ADD COLUMN a INTEGER;");
  // Runs although the slot is already filled; column b below proves it. Collecting an error does
  // not end the series.
  exec_alter_collect_error(db, slot, "ALTER TABLE t ADD COLUMN b INTEGER;");
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->chain(), "no such table: first");
  EXPECT_TRUE(column_exists(db, "t", "b"));
  EXPECT_FALSE(column_exists(db, "t", "c"));
  // A missing table reads as a missing column, not as an error.
  EXPECT_FALSE(column_exists(db, "nope", "a"));

  EXPECT_EQ(wrap_schema_error(Error("near \"x\": syntax error")).chain(),
            "pos schema kurulamadi: near \"x\": syntax error");
}

}  // namespace
}  // namespace morvika::pos
