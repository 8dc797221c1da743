#include "support/db_shape.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/build_paths.hpp"

namespace morvika::testing {
namespace {

// Everything is text so that catalogue values and manifest fields compare as written; a column's
// type is not normalised, so its letter case counts.
struct Column {
  std::string name, type, notnull, dflt, pk;
};
struct Table {
  bool autoincrement = false;
  std::vector<Column> columns;
  std::vector<std::string> uniques;
  std::map<std::string, std::string> indexes;  // name -> "unique on where"
};
using Shape = std::map<std::string, Table>;

// "Day" DESC becomes daydesc. The unsigned char casts keep the character functions defined for
// bytes of non-ASCII text.
std::string normalise(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '`' || c == '[' || c == ']') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// For a unique index on (Day, Z_No) with the condition paid_at IS NULL the line is "unique on
// (day,z_no) where paid_atisnull".
std::string index_line(bool unique, std::string_view on, std::string_view where) {
  std::string line = std::string(unique ? "unique " : "") + "on " + normalise(on);
  if (!where.empty()) line += " where " + normalise(where);
  return line;
}

// "CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON table(<list>) [WHERE cond]" -> the line of index_line.
std::string parse_index_sql(const std::string& sql) {
  // Keywords are looked up in this copy and the text is cut from sql; upper-casing byte by byte
  // keeps the length, so positions fit both.
  std::string upper = sql;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  bool unique = upper.find("CREATE UNIQUE INDEX") == 0;
  std::size_t on = upper.find(" ON ");
  if (on == std::string::npos) throw std::runtime_error("index without ON: " + sql);
  std::size_t open = sql.find('(', on);
  // Depth counting finds the bracket that closes the list even around expressions: in
  // (lower(name), day) it goes 1, 2, 1, 0.
  int depth = 0;
  std::size_t close = open;
  for (; close < sql.size(); ++close) {
    if (sql[close] == '(') ++depth;
    if (sql[close] == ')' && --depth == 0) break;
  }
  std::string list = sql.substr(open, close - open + 1);
  std::string where;
  // Searching from the closing bracket keeps a column name that contains the word from matching;
  // the 5 below skips WHERE itself.
  std::size_t w = upper.find("WHERE", close);
  if (w != std::string::npos) where = sql.substr(w + 5);
  return index_line(unique, list, where);
}

std::string dump(const Shape& shape, ColumnOrder order) {
  std::ostringstream out;
  for (const auto& [name, t] : shape) {
    out << "table " << name << (t.autoincrement ? " autoincrement" : "") << "\n";
    std::vector<Column> cols = t.columns;
    if (order == ColumnOrder::by_name) {
      std::sort(cols.begin(), cols.end(), [](const Column& a, const Column& b) { return a.name < b.name; });
    }
    for (const auto& c : cols) {
      out << "  column " << c.name << " " << c.type << " notnull=" << c.notnull << " default=" << c.dflt
          << " pk=" << c.pk << "\n";
    }
    std::vector<std::string> uniques = t.uniques;
    // Constraints carry no name here, so sorting their column lists makes the order of declaration
    // irrelevant.
    std::sort(uniques.begin(), uniques.end());
    for (const auto& u : uniques) out << "  unique (" << u << ")\n";
    for (const auto& [iname, def] : t.indexes) out << "  index " << iname << " " << def << "\n";
  }
  return out.str();
}

// An empty field between two tabs is kept, but an empty one after the last tab is not, so a line's
// last field must have text to be counted.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string field;
  while (std::getline(ss, field, '\t')) out.push_back(field);
  return out;
}

}  // namespace

std::string rows_of(db::Db& db) {
  std::vector<std::string> tables;
  auto names =
      db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  if (!names) throw std::runtime_error(names.error().chain());
  while (names->step().value()) tables.push_back(names->get_text(0));
  std::string out;
  for (const auto& table : tables) {
    auto rows = db.query("SELECT * FROM \"" + table + "\" ORDER BY rowid");
    if (!rows) rows = db.query("SELECT * FROM \"" + table + "\"");  // a table without a rowid
    if (!rows) throw std::runtime_error(rows.error().chain());
    while (rows->step().value()) {
      out += table;
      for (int i = 0; i < rows->column_count(); ++i)
        out += "|" + (rows->is_null(i) ? std::string("NULL") : rows->get_text(i));
      out += '\n';
    }
  }
  return out;
}

std::string shape_of(db::Db& db, ColumnOrder order) {
  Shape shape;
  auto tables =
      db.query("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'").value();
  while (tables.step().value()) {
    std::string name = tables.get_text(0);
    Table& t = shape[name];
    // table_info does not report AUTOINCREMENT, so it is looked for in the CREATE TABLE text.
    std::string upper = tables.get_text(1);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    t.autoincrement = upper.find("AUTOINCREMENT") != std::string::npos;

    // notnull is an SQLite keyword and needs the quotes to be read as a column name.
    auto cols = db.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid", name)
                    .value();
    while (cols.step().value()) {
      t.columns.push_back({cols.get_text(0), cols.get_text(1), std::to_string(cols.get_int(2)),
                           cols.is_null(3) ? "-" : cols.get_text(3), std::to_string(cols.get_int(4))});
    }
    // Origin u means a UNIQUE constraint; indexes from CREATE INDEX have c and primary keys pk.
    auto uniques = db.query("SELECT name FROM pragma_index_list(?1) WHERE origin = 'u'", name).value();
    std::vector<std::string> unique_names;
    while (uniques.step().value()) unique_names.push_back(uniques.get_text(0));
    for (const auto& u : unique_names) {
      auto info = db.query("SELECT name FROM pragma_index_info(?1) ORDER BY seqno", u).value();
      std::string list;
      while (info.step().value()) list += (list.empty() ? "" : ",") + info.get_text(0);
      t.uniques.push_back(list);
    }
    // SQLite's automatic indexes for UNIQUE and PRIMARY KEY have NULL sql and nothing to parse;
    // uniques and pk already cover them.
    auto indexes =
        db.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL", name)
            .value();
    while (indexes.step().value()) t.indexes[indexes.get_text(0)] = parse_index_sql(indexes.get_text(1));
  }
  return dump(shape, order);
}

std::string shape_of_manifest(const std::filesystem::path& manifest, ColumnOrder order) {
  std::ifstream in(manifest);
  if (!in) throw std::runtime_error("cannot read " + manifest.string());
  Shape shape;
  // Column, unique and index lines belong to the table line before them, so that line must come
  // first. A std::map does not move its elements, so the pointer stays valid as tables are added.
  Table* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = split_tabs(line);
    if (f[0] == "table") {
      current = &shape[f.at(1)];
      current->autoincrement = f.size() > 2 && f[2] == "autoincrement";
    } else if (f[0] == "column") {
      current->columns.push_back({f.at(1), f.at(2), f.at(3), f.at(4), f.at(5)});
    } else if (f[0] == "unique") {
      current->uniques.push_back(f.at(1));
    } else if (f[0] == "index") {
      // The fields are index, name, 1 for unique, the list with its brackets, then optionally the
      // word where and the condition.
      std::string where = f.size() > 5 && f[4] == "where" ? f[5] : "";
      current->indexes[f.at(1)] = index_line(f.at(2) == "1", f.at(3), where);
    } else {
      throw std::runtime_error("unknown manifest line: " + line);
    }
  }
  return dump(shape, order);
}

std::filesystem::path test_data_path(const std::string& name) {
  return std::filesystem::path(MORVIKA_TEST_DATA_DIR) / name;
}

std::filesystem::path schema_manifest_path() {
  return test_data_path("schema_manifest.txt");
}

std::vector<std::string> file_rows(const std::filesystem::path& path, std::string_view sql) {
  auto db = db::Db::open(path, db::OpenMode::read_only);
  if (!db) return {"<error: " + db.error().chain() + ">"};
  auto st = db->prepare_uncached(sql);
  if (!st) return {"<error: " + st.error().chain() + ">"};
  std::vector<std::string> out;
  while (true) {
    auto more = st->step();
    // An error partway drops the rows gathered so far, so a partial result cannot pass for a full
    // one.
    if (!more) return {"<error: " + more.error().chain() + ">"};
    if (!*more) return out;
    std::string line;
    for (int c = 0; c < st->column_count(); ++c) line += (c ? "|" : "") + (st->is_null(c) ? "-" : st->get_text(c));
    out.push_back(std::move(line));
  }
}

}  // namespace morvika::testing
