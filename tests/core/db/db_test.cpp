/*
 * Exercises the SQLite wrapper against real database files in a temporary directory, from value
 * binding to sharing one connection between threads. The fixture opens a fresh database with one
 * table for each test, so row ids start at 1. A query hands back a statement that has to be
 * stepped before its columns can be read, and the statement returns to a cache when it goes out of
 * scope. Transactions and savepoints work by scope too: work that is not committed or released is
 * undone when the object is destroyed.
 */
#include "db/db.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "db/shared_db.hpp"
#include "support/temp_dir.hpp"

namespace morvika::db {
namespace {

using testing::TempDir;

class DbTest : public ::testing::Test {
 protected:
  // The UNIQUE name gives the error, transaction and savepoint tests a constraint they can violate
  // at will, and the nullable columns serve the NULL cases.
  void SetUp() override {
    db_.emplace(Db::open(dir_ / "t.db").value());
    ASSERT_TRUE(db().exec(R"sql(
      CREATE TABLE item (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, price REAL, qty INTEGER,
                         note TEXT);
    )sql"));
  }
  Db& db() { return *db_; }

  // Members are destroyed in reverse order, so the connection in db_ closes before its directory
  // goes away.
  TempDir dir_;
  std::optional<Db> db_;
};

TEST_F(DbTest, BindsAndReadsEveryValueKind) {
  std::optional<std::string> no_note;
  std::optional<std::int64_t> qty = 3;
  ASSERT_TRUE(db().run("INSERT INTO item (name, price, qty, note) VALUES (?1, ?2, ?3, ?4)", "Çay", 15.5, qty, no_note));
  EXPECT_EQ(db().last_insert_rowid(), 1);
  EXPECT_EQ(db().changes(), 1);
  // Plain ? markers take the arguments by position. Both nullptr and an empty optional store NULL,
  // so this row has neither price nor qty.
  ASSERT_TRUE(db().run("INSERT INTO item (name, price, qty, note) VALUES (?, ?, ?, ?)", std::string("Su"), nullptr,
                       std::optional<int>(), std::optional<std::string>("soğuk")));

  auto st = db().query("SELECT id, name, price, qty, note FROM item ORDER BY id").value();
  // step() returns true while it stands on a row and false after the last one, so two rows need a
  // third call to see the end.
  ASSERT_TRUE(st.step().value());
  auto [id, name, price, count, note] =
      st.row<std::int64_t, std::string, std::optional<double>, std::optional<int>, std::optional<std::string>>();
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "Çay");
  EXPECT_EQ(price, 15.5);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(note, std::nullopt);
  ASSERT_TRUE(st.step().value());
  // Column indexes count from 0, unlike parameters, which start at ?1. An optional keeps NULL
  // apart from a number.
  EXPECT_EQ(st.get<std::optional<double>>(2), std::nullopt);
  EXPECT_EQ(st.get<double>(2), 0.0);  // NULL as a plain double
  EXPECT_EQ(st.get<std::string>(4), "soğuk");
  EXPECT_EQ(st.get_text_view(1), "Su");
  EXPECT_TRUE(st.is_null(3));
  EXPECT_EQ(st.column_count(), 5);
  EXPECT_FALSE(st.step().value());

  EXPECT_EQ(db().query_value<std::string>("SELECT name FROM item WHERE id = ?1", 2).value(), "Su");
  // No row has id 99, and that is a successful query with an empty result, not an error.
  EXPECT_EQ(db().query_value<std::string>("SELECT name FROM item WHERE id = ?1", 99).value(), std::nullopt);
  EXPECT_EQ(db().query_value<bool>("SELECT qty > 2 FROM item WHERE id = 1").value(), true);

  // An empty view is the empty text, not NULL.
  EXPECT_EQ(db().query_value<std::string>("SELECT typeof(?1) || ':' || length(?1)", std::string_view()).value(),
            "text:0");
  // A null pointer binds NULL, in contrast to the empty view above.
  EXPECT_EQ(db().query_value<std::string>("SELECT typeof(?1)", static_cast<const char*>(nullptr)).value(), "null");
}

TEST_F(DbTest, ErrorsCarrySqlitesOwnMessage) {
  ASSERT_TRUE(db().run("INSERT INTO item (name) VALUES ('Çay')"));
  // The statements run while the array is being filled, but their messages are compared
  // afterwards. Each Status therefore has to hold its own text, because later statements have used
  // the connection by then.
  struct Case {
    Status result;
    const char* message;
  } cases[] = {
      {db().run("INSERT INTO item (name) VALUES (?1)", "Çay"), "UNIQUE constraint failed: item.name"},
      {db().run("SELECT nope FROM item"), "no such column: nope"},
      {db().exec("CREATE TABLE item (x)"), "table item already exists"},
      {db().run("SELECT ?1", 1, 2), "sql parametresi ?2 baglanamadi: column index out of range"},
      {db().run("SELECT 1; SELECT 2"), "tek cumle beklenirken birden cok SQL cumlesi: SELECT 1; SELECT 2"},
      {db().run("-- nothing"), "bos SQL cumlesi"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().chain(), c.message);
  }
  // A failed statement goes back to the cache and works again.
  EXPECT_TRUE(db().run("INSERT INTO item (name) VALUES (?1)", "Ayran"));
}

TEST_F(DbTest, StatementsAreCachedByTextAndReusedAfterUse) {
  // Counts are compared with this starting value, so statements cached during set-up do not
  // matter.
  std::size_t before = db().cached_statement_count();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(db().run("INSERT INTO item (name) VALUES (?1)", fmt::format("n{}", i)));
  EXPECT_EQ(db().cached_statement_count(), before + 1);

  // The same text used while a first use still iterates gets a second statement of its own.
  auto outer = db().query("SELECT id FROM item WHERE id > ?1 ORDER BY id", 0).value();
  std::vector<std::int64_t> pairs;
  // For ids 1 to 5 the inner query counts the rows with a greater id: 4 at id 1, down to 0 at id
  // 5. Sharing one statement would rebind and restart the outer loop.
  while (outer.step().value()) {
    auto inner = db().query("SELECT id FROM item WHERE id > ?1 ORDER BY id", outer.get_int(0)).value();
    std::int64_t n = 0;
    while (inner.step().value()) ++n;
    pairs.push_back(n);
  }
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{4, 3, 2, 1, 0}));
  // The three additions are the insert, the outer query and one inner query. The inner statement
  // is released at the end of each pass and picked up again by the next.
  EXPECT_EQ(db().cached_statement_count(), before + 3);

  // Bindings do not leak from one use into the next.
  {
    // The block ends the first use, which puts the statement back in the cache with 7 having been
    // bound to it.
    auto first = db().prepare("SELECT ?1").value();
    first.bind(1, 7);
    ASSERT_TRUE(first.step().value());
    EXPECT_EQ(first.get_int(0), 7);
  }
  std::size_t cached_before_reuse = db().cached_statement_count();
  auto again = db().prepare("SELECT ?1").value();
  EXPECT_EQ(db().cached_statement_count(), cached_before_reuse);
  // Nothing is bound this time, so the column has to read NULL; a surviving binding would give 7.
  ASSERT_TRUE(again.step().value());
  EXPECT_TRUE(again.is_null(0));

  // One-off statements stay out of the cache.
  std::size_t cached = db().cached_statement_count();
  ASSERT_TRUE(db().prepare_uncached("ALTER TABLE item ADD COLUMN extra TEXT").value().run());
  EXPECT_EQ(db().cached_statement_count(), cached);
}

TEST_F(DbTest, TransactionCommitsOnlyWhenToldAndRollsBackOtherwise) {
  {
    auto tx = db().begin().value();
    EXPECT_TRUE(db().in_transaction());
    ASSERT_TRUE(db().run("INSERT INTO item (name) VALUES ('kalır')"));
    ASSERT_TRUE(tx.commit());
    // commit() ends the transaction at once, although tx is still in scope.
    EXPECT_FALSE(db().in_transaction());
  }
  // On the duplicate, TRY returns early and destroys tx, which takes 'gider' back out as well. The
  // rollback must not replace the error that caused it, as the check on the message shows.
  auto failing = [&]() -> Status {
    auto tx = TRY(db().begin());
    TRY(db().run("INSERT INTO item (name) VALUES ('gider')"));
    TRY(db().run("INSERT INTO item (name) VALUES ('kalır')"));  // duplicate: the early return rolls back
    return tx.commit();
  };
  EXPECT_EQ(failing().error().chain(), "UNIQUE constraint failed: item.name");
  EXPECT_FALSE(db().in_transaction());
  {
    auto tx = db().begin().value();
    ASSERT_TRUE(db().run("INSERT INTO item (name) VALUES ('geri')"));
    ASSERT_TRUE(tx.rollback());
    // After a rollback the object is spent, so a commit reports failure instead of success.
    EXPECT_FALSE(tx.commit());
  }
  EXPECT_EQ(db().query_value<std::string>("SELECT group_concat(name) FROM item").value(), "kalır");

  // This transaction stays open to the end of the test. As a local, tx is destroyed before the
  // fixture closes the connection.
  auto tx = db().begin().value();
  EXPECT_EQ(db().begin().error().chain(), "cannot start a transaction within a transaction");
}

TEST_F(DbTest, SavepointKeepsItsChangesOnReleaseAndUndoesOnlyItselfOtherwise) {
  auto tx = db().begin().value();
  ASSERT_TRUE(db().run("INSERT INTO item (name) VALUES ('önce')"));
  // Only 'yarım' is undone here. 'önce' was written before the savepoint, and the enclosing
  // transaction stays open.
  auto failing_step = [&]() -> Status {
    auto step = TRY(db().savepoint("adim"));
    TRY(db().run("INSERT INTO item (name) VALUES ('yarım')"));
    TRY(db().run("INSERT INTO item (name) VALUES ('önce')"));  // duplicate: the early return undoes the step
    return step.release();
  };
  EXPECT_EQ(failing_step().error().chain(), "UNIQUE constraint failed: item.name");
  EXPECT_TRUE(db().in_transaction());
  {
    // The same savepoint name can be used again after the failed step.
    auto step = db().savepoint("adim").value();
    ASSERT_TRUE(db().run("INSERT INTO item (name) VALUES ('sonra')"));
    ASSERT_TRUE(step.release());
    EXPECT_FALSE(step.release());
  }
  ASSERT_TRUE(tx.commit());
  // The subquery sorts by id so that the names are joined in insertion order.
  EXPECT_EQ(
      db().query_value<std::string>("SELECT group_concat(name, ',') FROM (SELECT name FROM item ORDER BY id)").value(),
      "önce,sonra");
}

TEST(Db, OpenModes) {
  TempDir dir;
  EXPECT_EQ(Db::open(dir / "missing.db", OpenMode::read_write).error().chain(), "unable to open database file");
  { ASSERT_TRUE(Db::open(dir / "made.db").value().exec("CREATE TABLE t (a)")); }
  // The Db that made the file was a temporary and is already closed when the file is opened again.
  auto ro = Db::open(dir / "made.db", OpenMode::read_only).value();
  EXPECT_EQ(ro.exec("INSERT INTO t VALUES (1)").error().chain(), "attempt to write a readonly database");
  // The explicit length 3 keeps the NUL byte inside the name. The open has to be refused, since a
  // C string would end after "a".
  EXPECT_FALSE(Db::open(dir.path() / std::string("a\0b", 3)));
}

TEST(SharedDb, CopiesShareOneConnectionAndTheLockSerialisesThem) {
  TempDir dir;
  SharedDb shared(Db::open(dir / "s.db").value());
  // The guard returned by lock() lives until the end of the full statement, so both SQL statements
  // run under one lock.
  ASSERT_TRUE(shared.lock()->exec("CREATE TABLE counter (n INTEGER); INSERT INTO counter VALUES (0);"));
  SharedDb copy = shared;
  EXPECT_TRUE(copy == shared);

  // Read-modify-write in two steps: without the lock, updates would be lost.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([copy] {
      for (int i = 0; i < 200; ++i) {
        // The guard covers both the read and the write. With a lock per statement, two threads
        // could both read 5 and both store 6. Four threads adding 200 each must reach exactly 800.
        auto db = copy.lock();
        auto n = db->query_value<std::int64_t>("SELECT n FROM counter").value().value();
        // A failed ASSERT_TRUE returns only from this thread's lambda; the other threads go on.
        ASSERT_TRUE(db->run("UPDATE counter SET n = ?1", n + 1));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.lock()->query_value<std::int64_t>("SELECT n FROM counter").value(), 800);
}

}  // namespace
}  // namespace morvika::db
