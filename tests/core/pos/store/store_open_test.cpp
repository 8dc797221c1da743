#include <gtest/gtest.h>

#include "pos/store/meta.hpp"
#include "pos/store/migrate.hpp"
#include "pos/store/store.hpp"
#include "pos/store/tenant_tz.hpp"
#include "support/db_shape.hpp"
#include "support/temp_dir.hpp"

namespace morvika::pos {
namespace {

using testing::ColumnOrder;
using testing::TempDir;

using testing::count;
using testing::text;

TEST(StoreOpen, NewDatabaseHasTheFullSchemaAtTheCurrentVersion) {
  TempDir dir;
  // The directory of the file does not exist yet: opening makes it.
  auto shared = store_open(dir / "nested/deeper/durnavi_pos.db").value();
  auto db = shared.lock();
  // A new migration step has to raise this number, here and in the test of the single commit.
  EXPECT_EQ(user_version_get(*db).value(), 33);
  // Compares the schema with the manifest, so a table or column changed in only one of the two
  // places is noticed.
  EXPECT_EQ(testing::shape_of(*db), testing::shape_of_manifest(testing::schema_manifest_path()));
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 41);

  EXPECT_EQ(device_prefix_get(*db).value(), "POS");
  std::string id = meta_get(*db, "device_id").value();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(meta_get(*db, "seed_purged"), "1");
  EXPECT_EQ(meta_get(*db, "menu_cursor"), "0");
  EXPECT_EQ(meta_get(*db, "stock_cursor"), "0");
  EXPECT_EQ(text(*db, "SELECT name || '|' || short_code || '|' || color || '|' || is_active FROM businesses"),
            "İşletme 1|A|#C2612D|1");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM businesses WHERE uid IS NOT NULL"), 1);
}

// The commits in a write-ahead log: a frame that ends a transaction carries the database size after it in
// bytes 4..7 of its 24-byte header, every other frame 0. The log starts with a 32-byte header that gives the
// page size (bytes 8..11, big-endian).
int wal_commits(const std::filesystem::path& wal) {
  std::string bytes = testing::read_text(wal);
  // Reads four bytes with the highest first. The cast to unsigned char matters: where char is
  // signed, a byte of 0x80 or more would otherwise be widened as a negative number and set the
  // upper bits of the result.
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  // A log shorter than its header holds no commits, and reading the page size from it would run
  // past the end of the string.
  if (bytes.size() < 32) return 0;
  // A frame is its 24-byte header plus one page, so pages of 4096 bytes make frames of 4120.
  const std::size_t frame = 24 + be32(8);
  int commits = 0;
  // The loop condition leaves out a last frame that is only partly there.
  for (std::size_t at = 32; at + frame <= bytes.size(); at += frame) commits += be32(at + 4) != 0 ? 1 : 0;
  return commits;
}

// Schema, migration ladder, device identity and purge reach the disk in one commit (one sync), not one per
// statement.
TEST(StoreOpen, ANewDatabaseIsWrittenInOneCommit) {
  TempDir dir;
  auto path = dir / "pos.db";
  auto shared = store_open(path).value();
  // The log is read while the store is still open, since SQLite normally checkpoints and deletes
  // it when the last connection closes.
  EXPECT_EQ(wal_commits(path.string() + "-wal"), 1);
  auto db = shared.lock();
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(user_version_get(*db).value(), 33);
}

TEST(StoreOpen, PragmasHoldOnTheReturnedConnection) {
  TempDir dir;
  auto shared = store_open(dir / "pos.db").value();
  auto db = shared.lock();
  EXPECT_EQ(text(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(count(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(*db, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(count(*db, "PRAGMA busy_timeout"), 5000);
  // A negative cache size counts KiB instead of pages, so this is about 8 MB whatever the page
  // size.
  EXPECT_EQ(count(*db, "PRAGMA cache_size"), -8000);
  EXPECT_EQ(count(*db, "PRAGMA mmap_size"), 0);
  EXPECT_EQ(count(*db, "PRAGMA wal_autocheckpoint"), 512);
}

TEST(StoreOpen, OpeningAgainChangesNothing) {
  TempDir dir;
  auto path = dir / "pos.db";
  std::string shape, id, business_uid;
  {
    // The inner scope closes the first store before the file is opened again. The values to
    // compare are copied out beforehand.
    auto shared = store_open(path).value();
    auto db = shared.lock();
    ASSERT_TRUE(db->run("INSERT INTO menu_items(id, name, price, uid) VALUES(7, 'Çay', 15.5, 'u-7')"));
    ASSERT_TRUE(db->run("INSERT INTO ar_accounts(name, created_at, updated_at, uid) VALUES('Ali', 't', 't', 'a1')"));
    shape = testing::shape_of(*db);
    id = meta_get(*db, "device_id").value();
    business_uid = text(*db, "SELECT uid FROM businesses WHERE id = 1");
  }
  auto shared = store_open(path).value();
  auto db = shared.lock();
  EXPECT_EQ(testing::shape_of(*db), shape);
  EXPECT_EQ(meta_get(*db, "device_id"), id);
  EXPECT_EQ(text(*db, "SELECT uid FROM businesses WHERE id = 1"), business_uid);
  EXPECT_EQ(text(*db, "SELECT name || ' ' || price FROM menu_items WHERE id = 7"), "Çay 15.5");
  EXPECT_EQ(text(*db, "SELECT uid FROM ar_accounts"), "a1");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM businesses"), 1);
}

TEST(StoreOpen, StaleLoginIsClearedOnlyWhileCashiersExist) {
  struct Case {
    const char* name;
    int active_staff;
    bool still_logged_in;
  } cases[] = {{"no cashiers", 0, true}, {"an active cashier", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "pos.db";
    {
      auto shared = store_open(path).value();
      auto db = shared.lock();
      // The inactive cashier exists in both cases and must not count: only an active one causes
      // the stored login to be cleared.
      ASSERT_TRUE(db->run("INSERT INTO staff(name, pin_hash, is_active, created_at) VALUES('Eski', 'h', 0, 't')"));
      for (int i = 0; i < c.active_staff; ++i) {
        ASSERT_TRUE(db->run("INSERT INTO staff(name, pin_hash, created_at) VALUES('Ayşe', 'h', 't')"));
      }
      ASSERT_TRUE(meta_set(*db, "active_staff_id", "2"));
      ASSERT_TRUE(meta_set(*db, "active_staff_since", "2026-01-01T09:00:00+00:00"));
    }
    auto shared = store_open(path).value();
    auto db = shared.lock();
    EXPECT_EQ(active_staff_id_get(*db).has_value(), c.still_logged_in);
    EXPECT_EQ(meta_get(*db, "active_staff_since").has_value(), c.still_logged_in);
  }
}

TEST(StoreOpen, LoadsTheTenantTimeZone) {
  // The loaded zone is shared by the whole process, so it is cleared before the test and again at
  // its end, or other tests would see Berlin.
  tenant_tz_clear_for_testing();
  TempDir dir;
  auto path = dir / "pos.db";
  {
    auto shared = store_open(path).value();
    ASSERT_TRUE(meta_set(*shared.lock(), "tenant_timezone", " Europe/Berlin "));
  }
  // Writing the key alone does not change the zone in use. The next opening loads it and drops the
  // spaces around the name.
  EXPECT_EQ(tenant_tz_get().name(), "Europe/Istanbul");
  auto shared = store_open(path).value();
  EXPECT_EQ(tenant_tz_get().name(), "Europe/Berlin");
  tenant_tz_clear_for_testing();
}

TEST(StoreOpen, OpenFailuresNameThePath) {
  TempDir dir;
  testing::write_text(dir / "file", "x");
  // The parent is a plain file, so neither the directory nor the database can be made.
  auto blocked = store_open(dir / "file/pos.db");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().chain(),
            "pos db acilamadi: " + (dir / "file/pos.db").string() + ": unable to open database file");

  // The length of 6 is passed explicitly, because the string would otherwise end at the embedded
  // zero byte and name a valid file "a".
  auto nul = store_open(dir.path() / std::string("a\0b.db", 6));
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().message().starts_with("pos db acilamadi: ")) << nul.error().chain();

  testing::write_text(dir / "garbage.db", std::string(4096, 'x'));
  auto garbage = store_open(dir / "garbage.db");
  ASSERT_FALSE(garbage);
  // SQLite reads the file header only on first use, so opening succeeds and a later statement
  // fails. That is why this text lacks the path.
  EXPECT_EQ(garbage.error().chain(), "file is not a database");
}

TEST(StoreOpen, SchemaFailureIsWrapped) {
  TempDir dir;
  {
    auto db = db::Db::open(dir / "pos.db").value();
    // An old `orders` without a column the schema text indexes cannot take the schema.
    ASSERT_TRUE(db.exec("CREATE TABLE orders(local_id INTEGER PRIMARY KEY AUTOINCREMENT)"));
  }
  auto r = store_open(dir / "pos.db");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "pos schema kurulamadi: no such column: session_local_id");
}

}  // namespace
}  // namespace morvika::pos
