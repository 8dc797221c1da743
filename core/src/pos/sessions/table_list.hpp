// The table map: every table of the restaurant with the open check on it, what that check stands at, what
// guests ordered through the cloud and what was already paid on it. Polled every few seconds, so it is one
// statement whatever the number of tables. Reads only, on the connection of a caller holding the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One table of the map; amounts in lira.
struct TableListRow {
  std::int64_t id = 0;
  std::string table_no;
  std::optional<std::string> label;
  std::int64_t capacity = 0;
  std::string status;
  std::int64_t sort_order = 0;
  std::optional<std::int64_t> open_session_id;
  double open_total = 0;
  std::optional<std::string> open_since;
  std::optional<std::string> zone;
  double remote_open_total = 0;  // the table's counting remote orders, with or without a check
  double prepaid_total = 0;      // payments already taken on the open check

  static constexpr std::string_view kRecordName = "TableListRow";
  template <class V>
  static void fields(V& v) {
    v.required("id", &TableListRow::id);
    v.required("table_no", &TableListRow::table_no);
    v.optional("label", &TableListRow::label);
    v.required("capacity", &TableListRow::capacity);
    v.required("status", &TableListRow::status);
    v.required("sort_order", &TableListRow::sort_order);
    v.optional("open_session_id", &TableListRow::open_session_id);
    v.required("open_total", &TableListRow::open_total);
    v.optional("open_since", &TableListRow::open_since);
    v.optional("zone", &TableListRow::zone);
    v.required("remote_open_total", &TableListRow::remote_open_total);
    v.required("prepaid_total", &TableListRow::prepaid_total);
  }
  friend bool operator==(const TableListRow&, const TableListRow&) = default;
};

// Every table by `sort_order`, then id; a table without an open check has no check id or opening time and
// zero check total and prepayments.
Result<std::vector<TableListRow>> tables_list(db::Db& db);

}  // namespace morvika::pos
