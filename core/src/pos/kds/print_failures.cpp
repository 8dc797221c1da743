/*
 * Reads the rows of print_log whose ok is 0, either as a count for one business day or as a list
 * over all days. The list can therefore hold entries while the count is 0.
 */
#include "pos/kds/print_failures.hpp"

#include "pos/day/business_day.hpp"
#include "pos/store/columns.hpp"

namespace morvika::pos {

Result<std::int64_t> print_failures_today(db::Db& db) {
  const std::string day = business_date_current(db);
  auto count = TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM print_log WHERE day = ?1 AND ok = 0", day));
  return count.value_or(0);
}

Result<std::vector<PrintLogEntry>> print_failures_recent(db::Db& db, std::int64_t limit) {
  auto st = TRY(db.query(
      "SELECT id, kind, label, ok, error, created_at, target FROM print_log WHERE ok = 0 ORDER BY id DESC LIMIT ?1",
      limit));
  std::vector<PrintLogEntry> out;
  // Columns are read by position, so the SELECT order and the indexes 0 to 6 must change together.
  // A failing step or column ends the call with that error, dropping the rows already gathered.
  while (TRY(st.step())) {
    PrintLogEntry e;
    e.id = TRY(columns::i64(st, 0));
    e.kind = TRY(columns::text(st, 1));
    e.label = TRY(columns::opt_text(st, 2));
    e.ok = TRY(columns::i64(st, 3)) != 0;
    e.error = TRY(columns::opt_text(st, 4));
    e.created_at = TRY(columns::text(st, 5));
    e.target = TRY(columns::opt_text(st, 6));
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace morvika::pos
