/*
 * Sums session payments for the two lines that tie a day's takings to checks closed on another
 * day. Each public function runs one query that joins payments to their checks and yields a single
 * row: first the money taken in the period on checks not closed by its end, then the money taken
 * earlier on checks closed in it. The window form compares timestamps, the day form compares
 * settled_day on both tables, and both end in read.
 */
#include "pos/reports/open_check_takings.hpp"

#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// Column order is the contract with both queries. Adding 0.0 turns a rounded negative zero into
// plain zero.
Result<OpenCheckTakings> read(db::Statement st) {
  OpenCheckTakings t;
  if (TRY(st.step())) {
    t.open_at_end = round2(TRY(columns::f64(st, 0))) + 0.0;
    t.taken_before = round2(TRY(columns::f64(st, 1))) + 0.0;
  }
  return t;
}

}  // namespace

Result<OpenCheckTakings> open_check_takings_in_range(db::Db& db, std::string_view start,
                                                     std::optional<std::string_view> end) {
  // A check closed after the window is open at its end; one written off is the write-off's line.
  auto st = TRY(db.query(
      "SELECT COALESCE((SELECT SUM(p.amount) FROM session_payments p JOIN sessions s ON s.local_id = "
      "p.session_local_id WHERE p.created_at >= ?1 AND (?2 IS NULL OR p.created_at < ?2) AND (s.status = 'open' "
      "OR (s.status = 'closed' AND ?2 IS NOT NULL AND s.closed_at >= ?2))), 0), "
      "COALESCE((SELECT SUM(p.amount) FROM sessions s JOIN session_payments p ON p.session_local_id = s.local_id "
      "WHERE s.status = 'closed' AND s.closed_at >= ?1 AND (?2 IS NULL OR s.closed_at < ?2) AND p.created_at < ?1), "
      "0)",
      start, end));
  return read(std::move(st));
}

// A check paid 100 on one day and closed the next gives open_at_end 100 for the first day and
// taken_before 100 for the second.
Result<OpenCheckTakings> open_check_takings_for_day(db::Db& db, std::string_view day) {
  auto st = TRY(db.query(
      "SELECT COALESCE((SELECT SUM(p.amount) FROM session_payments p JOIN sessions s ON s.local_id = "
      "p.session_local_id WHERE p.settled_day = ?1 AND (s.status = 'open' OR (s.status = 'closed' AND "
      "s.settled_day > ?1))), 0), "
      "COALESCE((SELECT SUM(p.amount) FROM sessions s JOIN session_payments p ON p.session_local_id = s.local_id "
      "WHERE s.status = 'closed' AND s.settled_day = ?1 AND p.settled_day < ?1), 0)",
      day));
  return read(std::move(st));
}

}  // namespace morvika::pos
