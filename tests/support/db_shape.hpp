// The shape of a database (tables, columns, table constraints, indexes) as comparable text, read either
// from a live connection or from a manifest file written by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace morvika::testing {

enum class ColumnOrder { as_declared, by_name };

// One line per table, column, UNIQUE constraint and index, tables and indexes sorted by name. Index
// definitions are normalised (blanks, quotes and letter case dropped) so that layout does not matter.
// With ColumnOrder::by_name, columns are listed by name: an older database migrated forward has its added
// columns at the end of the table instead of where a new database has them.
std::string shape_of(db::Db& db, ColumnOrder order = ColumnOrder::as_declared);
std::string shape_of_manifest(const std::filesystem::path& manifest, ColumnOrder order = ColumnOrder::as_declared);

// Every row of every table, tables by name and rows in their stored order, one line each ("table|v1|v2|…",
// NULL as "NULL"): compared before and after a call, it shows whether the call wrote anything at all.
std::string rows_of(db::Db& db);

// The rows a query gives on the database file at `path` (opened read-only on its own), one text per row: the
// columns joined by "|", NULL as "-". A file or query that fails gives the one row "<error: …>".
std::vector<std::string> file_rows(const std::filesystem::path& path, std::string_view sql);

// The single value of a query that must answer one (the test fails loudly otherwise).
inline std::int64_t count(db::Db& db, std::string_view sql) {
  return db.query_value<std::int64_t>(sql).value().value();
}
inline std::string text(db::Db& db, std::string_view sql) {
  return db.query_value<std::string>(sql).value().value();
}

// A file of tests/data.
std::filesystem::path test_data_path(const std::string& name);
// The manifest of a new database, in tests/data.
std::filesystem::path schema_manifest_path();

}  // namespace morvika::testing
