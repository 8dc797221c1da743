// Column reads that refuse a value of the wrong storage class instead of converting it. SQLite stores what
// it is given: a blob or a stray text in a column the code reads as a number must surface as an error, not
// turn silently into 0 and from there into a wrong outbox payload.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos::columns {

inline std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

inline Error wrong_type(const db::Statement& st, int col) {
  const char* name = sqlite3_column_name(st.raw(), col);
  return Error(fmt::format("gecersiz sutun turu {}: sira {}, ad {}",
                           storage_class_name(sqlite3_column_type(st.raw(), col)), col, name != nullptr ? name : "?"));
}

inline int type_of(const db::Statement& st, int col) {
  return sqlite3_column_type(st.raw(), col);
}

inline Result<std::optional<std::int64_t>> opt_i64(const db::Statement& st, int col) {
  int t = type_of(st, col);
  if (t == SQLITE_NULL) return std::optional<std::int64_t>();
  if (t != SQLITE_INTEGER) return fail(wrong_type(st, col));
  return std::optional<std::int64_t>(st.get_int(col));
}

inline Result<std::int64_t> i64(const db::Statement& st, int col) {
  if (type_of(st, col) != SQLITE_INTEGER) return fail(wrong_type(st, col));
  return st.get_int(col);
}

// A REAL column also holds whole numbers as integers; both read as a double.
inline Result<std::optional<double>> opt_f64(const db::Statement& st, int col) {
  int t = type_of(st, col);
  if (t == SQLITE_NULL) return std::optional<double>();
  if (t != SQLITE_INTEGER && t != SQLITE_FLOAT) return fail(wrong_type(st, col));
  return std::optional<double>(st.get_double(col));
}

inline Result<double> f64(const db::Statement& st, int col) {
  auto v = TRY(opt_f64(st, col));
  if (!v) return fail(wrong_type(st, col));
  return *v;
}

inline Result<std::optional<std::string>> opt_text(const db::Statement& st, int col) {
  int t = type_of(st, col);
  if (t == SQLITE_NULL) return std::optional<std::string>();
  if (t != SQLITE_TEXT) return fail(wrong_type(st, col));
  return std::optional<std::string>(st.get_text(col));
}

inline Result<std::string> text(const db::Statement& st, int col) {
  if (type_of(st, col) != SQLITE_TEXT) return fail(wrong_type(st, col));
  return st.get_text(col);
}

}  // namespace morvika::pos::columns
