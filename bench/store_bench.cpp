// The store's start-up and its most frequent statements. Opening runs at every start of the program (new
// file, an older file to migrate, or the everyday current file); meta reads and writes run under nearly
// every command. The raw benchmarks run the same statements through the bare SQLite API, so the ratio
// shows what the wrapper costs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/store.hpp"

namespace {

using morvika::bench::QuietLog;
using morvika::bench::ScratchDir;

namespace fs = std::filesystem;
using namespace morvika;

void remove_database(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(fs::path(MORVIKA_BENCH_DATA_DIR) / name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void must(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

void BM_StoreOpen_NewFile(benchmark::State& state) {
  ScratchDir dir;
  auto path = dir.file("pos.db");
  for (auto _ : state) {
    auto shared = pos::store_open(path);
    state.PauseTiming();
    must(shared.has_value(), state, "store_open");
    { auto drop = std::move(shared); }
    remove_database(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StoreOpen_NewFile)->Unit(benchmark::kMillisecond);

// The reference for a new store: the same final schema (every table and index a new store ends with, and
// its user_version) executed by the bare SQLite API in one transaction, with the same pragmas, into a new
// file each time.
std::string final_schema() {
  ScratchDir dir;
  auto shared = pos::store_open(dir.file("pos.db")).value();
  auto db = shared.lock();
  std::string sql = "BEGIN IMMEDIATE;\n";
  auto st = db->query("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' ORDER BY rowid")
                .value();
  while (st.step().value()) sql += st.get_text(0) + ";\n";
  sql += "PRAGMA user_version = 31;\nCOMMIT;\n";
  return sql;
}

void BM_SchemaInOneTransaction_RawSqlite(benchmark::State& state) {
  ScratchDir dir;
  auto path = dir.file("pos.db");
  const std::string schema = final_schema();
  const char* pragmas =
      "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000; PRAGMA synchronous = FULL;"
      "PRAGMA cache_size = -8000; PRAGMA mmap_size = 0; PRAGMA wal_autocheckpoint = 512;";
  for (auto _ : state) {
    sqlite3* db = nullptr;
    must(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                         nullptr) == SQLITE_OK,
         state, "open");
    must(sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr) == SQLITE_OK, state, "pragmas");
    must(sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, state, "schema");
    sqlite3_close(db);
    state.PauseTiming();
    remove_database(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SchemaInOneTransaction_RawSqlite)->Unit(benchmark::kMillisecond);

MORVIKA_BENCH_RATIO("store-open-new/schema-one-transaction", "BM_StoreOpen_NewFile",
                    "BM_SchemaInOneTransaction_RawSqlite");

void BM_StoreOpen_MigrateEarlyDevice(benchmark::State& state) {
  ScratchDir dir;
  auto path = dir.file("pos.db");
  std::string fixture = read_fixture("early_device.sql");
  auto previous = log::backend();
  log::set_backend(std::make_shared<QuietLog>());
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto db = db::Db::open(path);
      must(db && db->exec(fixture), state, "fixture");
    }
    state.ResumeTiming();
    auto shared = pos::store_open(path);
    state.PauseTiming();
    must(shared.has_value(), state, "store_open");
    { auto drop = std::move(shared); }
    remove_database(path);
    state.ResumeTiming();
  }
  log::set_backend(previous);
}
BENCHMARK(BM_StoreOpen_MigrateEarlyDevice)->Unit(benchmark::kMillisecond);

// The everyday start: the file is already at the current version.
void BM_StoreOpen_CurrentFile(benchmark::State& state) {
  ScratchDir dir;
  auto path = dir.file("pos.db");
  must(pos::store_open(path).has_value(), state, "first open");
  for (auto _ : state) {
    auto shared = pos::store_open(path);
    state.PauseTiming();
    must(shared.has_value(), state, "store_open");
    { auto drop = std::move(shared); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StoreOpen_CurrentFile)->Unit(benchmark::kMillisecond);

// A current store with a realistic number of meta keys.
struct MetaStore {
  ScratchDir dir;
  db::SharedDb shared;
  MetaStore() : shared(pos::store_open(dir.file("pos.db")).value()) {
    auto db = shared.lock();
    for (int i = 0; i < 60; ++i) (void)pos::meta_set(*db, "key_" + std::to_string(i), std::to_string(i));
    (void)pos::meta_set(*db, "pos_mode", "masa");
  }
};

void BM_MetaGet_Store(benchmark::State& state) {
  MetaStore store;
  auto db = store.shared.lock();
  for (auto _ : state) {
    auto v = pos::meta_get(*db, "pos_mode");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_MetaGet_Store);

void BM_MetaGet_RawSqlite(benchmark::State& state) {
  MetaStore store;
  auto db = store.shared.lock();
  sqlite3_stmt* stmt = nullptr;
  const char* sql = "SELECT value FROM meta WHERE key = ?1";
  must(sqlite3_prepare_v3(db->raw(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK, state,
       "prepare");
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, "pos_mode", -1, SQLITE_TRANSIENT);
    std::optional<std::string> v;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      v.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    benchmark::DoNotOptimize(v);
  }
  sqlite3_finalize(stmt);
}
BENCHMARK(BM_MetaGet_RawSqlite);
MORVIKA_BENCH_RATIO("meta_get/raw_sqlite", "BM_MetaGet_Store", "BM_MetaGet_RawSqlite");

// Writes inside one open transaction show the statement's own cost; a committed write is dominated by the
// full sync of the WAL (see the autocommit benchmark).
void BM_MetaSet_Store(benchmark::State& state) {
  MetaStore store;
  auto db = store.shared.lock();
  auto tx = db->begin().value();
  std::int64_t i = 0;
  for (auto _ : state) must(pos::meta_set(*db, "menu_cursor", std::to_string(++i)).has_value(), state, "meta_set");
  (void)tx.commit();
}
BENCHMARK(BM_MetaSet_Store);

void BM_MetaSet_RawSqlite(benchmark::State& state) {
  MetaStore store;
  auto db = store.shared.lock();
  auto tx = db->begin().value();
  sqlite3_stmt* stmt = nullptr;
  const char* sql = "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
  must(sqlite3_prepare_v3(db->raw(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK, state,
       "prepare");
  std::int64_t i = 0;
  for (auto _ : state) {
    std::string value = std::to_string(++i);
    sqlite3_bind_text(stmt, 1, "menu_cursor", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    must(sqlite3_step(stmt) == SQLITE_DONE, state, "step");
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
  sqlite3_finalize(stmt);
  (void)tx.commit();
}
BENCHMARK(BM_MetaSet_RawSqlite);

void BM_MetaSet_Store_Autocommit(benchmark::State& state) {
  MetaStore store;
  auto db = store.shared.lock();
  std::int64_t i = 0;
  for (auto _ : state) must(pos::meta_set(*db, "menu_cursor", std::to_string(++i)).has_value(), state, "meta_set");
}
BENCHMARK(BM_MetaSet_Store_Autocommit)->Unit(benchmark::kMicrosecond);

}  // namespace
