// Records rows as they stood before their first change and compares them with the rows as they
// stand later. SQLite calls hook(), which forwards to touched(); that fills before_ while armed,
// and collect() reads each recorded row again. Both sides pass through render(), so equal text
// means equal content. The define must precede sqlite3.h, which declares the pre-update functions
// only with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "evenings/change_watch.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstring>

namespace morvika::evenings {
namespace {

void render(std::string& out, sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      out += "null";
      break;
    case SQLITE_INTEGER:
      out += fmt::format("{}", sqlite3_value_int64(v));
      break;
    case SQLITE_FLOAT: {
      // A whole REAL may come back as an integer from one reader and a float from another.
      const double d = sqlite3_value_double(v);
      if (d == static_cast<double>(static_cast<sqlite3_int64>(d)))
        out += fmt::format("{}", static_cast<sqlite3_int64>(d));
      else
        out += fmt::format("{:.17g}", d);
      break;
    }
    // Text and blobs both land here; the byte length keeps embedded zeros.
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      out += '"';
      if (text != nullptr) out.append(text, static_cast<std::size_t>(sqlite3_value_bytes(v)));
      out += '"';
    }
  }
  out += '|';
}

void hook(void* self, sqlite3* db, int op, const char*, const char* table, sqlite3_int64 old_key,
          sqlite3_int64 new_key) {
  static_cast<ChangeWatch*>(self)->touched(db, op, table, old_key, new_key);
}

std::optional<std::string> current_row(sqlite3* db, const std::string& table, std::int64_t rowid) {
  std::string sql = fmt::format("SELECT * FROM \"{}\" WHERE rowid = ?1", table);
  sqlite3_stmt* st = nullptr;
  // A rendered row is empty or ends in '|', so this marker never equals one and the row is
  // reported as changed.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::string("?unreadable");
  sqlite3_bind_int64(st, 1, rowid);
  std::optional<std::string> out;
  if (sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) render(row, sqlite3_column_value(st, i));
    out = std::move(row);
  }
  sqlite3_finalize(st);
  return out;
}

}  // namespace

void ChangeWatch::attach(sqlite3* db) {
  // SQLite keeps the bare pointer, so this object must not move or die while the hook is set.
  sqlite3_preupdate_hook(db, hook, this);
}

void ChangeWatch::arm() {
  before_.clear();
  armed_ = true;
}

void ChangeWatch::touched(sqlite3* db, int op, const char* table, std::int64_t old_key, std::int64_t new_key) {
  if (!armed_) return;
  if (op == SQLITE_INSERT) {
    // try_emplace keeps an earlier entry: if row 5 is deleted and inserted again, its content
    // before the delete still counts.
    before_.try_emplace({table, new_key}, std::nullopt);
    return;
  }
  auto key = std::make_pair(std::string(table), old_key);
  // Only the first touch is recorded, since a later one would see values the command had already
  // changed.
  if (!before_.contains(key)) {
    std::string row;
    for (int i = 0; i < sqlite3_preupdate_count(db); ++i) {
      sqlite3_value* v = nullptr;
      sqlite3_preupdate_old(db, i, &v);
      render(row, v);
    }
    before_.emplace(std::move(key), std::move(row));
  }
  // An update that moves row 5 to 9 touches two keys: 5 loses its content and 9 comes into being.
  if (op == SQLITE_UPDATE && new_key != old_key) before_.try_emplace({table, new_key}, std::nullopt);
}

std::vector<RowChange> ChangeWatch::collect(sqlite3* db) {
  armed_ = false;
  std::vector<RowChange> out;
  for (auto& [key, before] : before_) {
    auto after = current_row(db, key.first, key.second);
    if (after != before) out.push_back(RowChange{key.first, key.second, before, after});
  }
  before_.clear();
  return out;
}

}  // namespace morvika::evenings
