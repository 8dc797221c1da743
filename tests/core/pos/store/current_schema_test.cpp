#include <gtest/gtest.h>

#include <fstream>

#include "pos/store/migrate.hpp"
#include "pos/store/schema.hpp"
#include "pos/store/store.hpp"
#include "support/db_shape.hpp"
#include "support/temp_dir.hpp"

namespace morvika::pos {
namespace {

using testing::TempDir;

constexpr std::string_view kHeader =
    "-- The schema a new database gets in one go: every table, index and trigger exactly as the schema text\n"
    "-- (schema.sql) and the migration steps leave them in sqlite_master, in the same order.\n"
    "-- Generated: when it no longer matches the steps, the store test CurrentSchema.ANewFileEqualsOneBuiltByTheSteps\n"
    "-- fails and writes the text to put here. Not edited by hand.\n";

std::vector<std::string> rows_of(db::Db& db, const std::string& sql) {
  std::vector<std::string> out;
  auto st = db.query(sql).value();
  while (st.step().value()) {
    std::string row;
    for (int c = 0; c < st.column_count(); ++c) row += (c ? "|" : "") + (st.is_null(c) ? "NULL" : st.get_text(c));
    out.push_back(std::move(row));
  }
  return out;
}

// The text for current_schema.sql that this database's own schema gives.
std::string schema_text(db::Db& db) {
  std::string text(kHeader);
  for (const auto& sql : rows_of(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE "
                                     "'sqlite_%' ORDER BY rowid")) {
    text += "\n" + sql + ";\n";
  }
  return text;
}

// Everything a database holds apart from its rows' values: every sqlite_master row in order, every table's
// columns (position, name, type, NOT NULL, default, key position, hidden), every index's columns and kind, the
// version. Then every row of every table, with the values that are new on every open blanked.
// One line each, so that a difference shows as a diff of lines.
struct Picture {
  std::string master;
  std::string shape;
  std::string rows;
};

Picture picture_of(db::Db& db) {
  Picture p;
  for (const auto& m : rows_of(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid")) {
    p.master += m + "\n";
  }
  p.shape = "user_version " + std::to_string(user_version_get(db).value()) + "\n";
  for (const auto& table : rows_of(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    for (const auto& c : rows_of(db, "SELECT * FROM pragma_table_xinfo('" + table + "')")) {
      p.shape += table + " column " + c + "\n";
    }
    for (const auto& i : rows_of(db, "SELECT * FROM pragma_index_list('" + table + "')")) {
      p.shape += table + " index " + i + "\n";
      std::string index = i.substr(i.find('|') + 1);
      index = index.substr(0, index.find('|'));
      for (const auto& k : rows_of(db, "SELECT * FROM pragma_index_xinfo('" + index + "')")) {
        p.shape += index + " key " + k + "\n";
      }
    }
  }
  for (const auto& table : rows_of(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    std::string select = "SELECT * FROM \"" + table + "\"";
    if (table == "meta") select = "SELECT key, CASE key WHEN 'device_id' THEN '-' ELSE value END FROM meta";
    if (table == "businesses") {
      select = "SELECT id, name, short_code, color, is_active, server_id, sort_order, printer_target, "
               "uid IS NOT NULL FROM businesses";
    }
    for (const auto& r : rows_of(db, select + " ORDER BY 1")) p.rows += table + ": " + r + "\n";
  }
  return p;
}

TEST(CurrentSchema, ANewFileEqualsOneBuiltByTheSteps) {
  TempDir dir;
  // The first shape a database ever had: the schema text alone, version 0. Opening climbs every step.
  {
    auto early = db::Db::open(dir / "steps.db").value();
    ASSERT_TRUE(early.exec(schema_sql()));
  }
  auto stepped_store = store_open(dir / "steps.db").value();
  auto stepped = stepped_store.lock();
  std::string text = schema_text(*stepped);
  if (current_schema_sql() != text) {
    auto out = std::filesystem::absolute("current_schema.sql");
    std::ofstream(out) << text;
    ADD_FAILURE() << "core/src/pos/store/current_schema.sql no longer matches the migration steps; the text "
                     "they give is in "
                  << out.string();
  }

  auto new_store = store_open(dir / "new.db");
  ASSERT_TRUE(new_store) << new_store.error().chain();
  auto fresh = new_store->lock();
  Picture want = picture_of(*stepped);
  Picture got = picture_of(*fresh);
  EXPECT_EQ(got.shape, want.shape);
  EXPECT_EQ(got.rows, want.rows);
  EXPECT_EQ(got.master, want.master);
}

TEST(CurrentSchema, OnlyAFileWithoutVersionOrContentIsNew) {
  struct Case {
    std::string_view name;
    std::string_view sql;
    bool is_new;
  } cases[] = {
      {"empty", "", true},
      {"version only", "PRAGMA user_version = 7;", false},
      {"a table at version 0", "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);", false},
      {"a view at version 0", "CREATE VIEW v AS SELECT 1;", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto db = db::Db::open(dir / "pos.db").value();
    ASSERT_TRUE(db.exec(c.sql)) << c.name;
    EXPECT_EQ(store_is_new(db).value(), c.is_new) << c.name;
  }
}

}  // namespace
}  // namespace morvika::pos
