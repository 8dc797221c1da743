/*
 * Loads expenses through one shared SELECT, to which each read adds its own WHERE clause, always
 * leaving out cancelled rows. expense_from_row decodes a row by column position, and the two list
 * reads collect their rows through expenses_from_rows. An error in any row ends the read, so a
 * caller never gets a partial list.
 */
#include "pos/expense/expense_read.hpp"

#include <string>
#include <string_view>

#include "pos/store/columns.hpp"

namespace morvika::pos {
namespace {

// The column order is the index order in expense_from_row, so change both together. The LEFT JOIN
// keeps an expense that has no matching staff row; its staff name is then absent. The trailing
// space matters, since the WHERE clause is appended directly.
constexpr std::string_view kExpenseSelect =
    "SELECT e.local_id, e.uid, e.day_session_id, e.business_id, e.supplier, e.invoice_no, e.category, "
    "e.amount_cents, e.vat_cents, e.payment_method, e.from_drawer, e.cash_movement_id, e.staff_id, e.note, "
    "e.created_at, s.name, e.paid_to FROM expenses e LEFT JOIN staff s ON s.id = e.staff_id ";

// A column of the wrong storage class fails the read rather than turning into 0 or "".
Result<Expense> expense_from_row(const db::Statement& st) {
  Expense e;
  e.local_id = TRY(columns::i64(st, 0));
  e.uid = TRY(columns::text(st, 1));
  e.day_session_id = TRY(columns::opt_i64(st, 2));
  e.business_id = TRY(columns::i64(st, 3));
  e.supplier = TRY(columns::text(st, 4));
  e.invoice_no = TRY(columns::opt_text(st, 5));
  e.category = TRY(columns::text(st, 6));
  e.amount_cents = TRY(columns::i64(st, 7));
  e.vat_cents = TRY(columns::i64(st, 8));
  e.payment_method = TRY(columns::text(st, 9));
  e.from_drawer = TRY(columns::i64(st, 10)) != 0;
  e.cash_movement_id = TRY(columns::opt_i64(st, 11));
  e.staff_id = TRY(columns::opt_i64(st, 12));
  e.note = TRY(columns::opt_text(st, 13));
  e.created_at = TRY(columns::text(st, 14));
  e.staff_name = TRY(columns::opt_text(st, 15));
  e.paid_to = TRY(columns::opt_text(st, 16));
  return e;
}

Result<std::vector<Expense>> expenses_from_rows(db::Statement& st) {
  std::vector<Expense> out;
  while (TRY(st.step())) out.push_back(TRY(expense_from_row(st)));
  return out;
}

}  // namespace

// An expense recorded while no day was open has a NULL day_session_id, which equals no id, so it
// appears in no day's list and is found by time window instead.
Result<std::vector<Expense>> expenses_for_day(db::Db& db, std::int64_t day_session_id) {
  static const std::string sql =
      std::string(kExpenseSelect) + "WHERE e.day_session_id = ?1 AND e.deleted_at IS NULL ORDER BY e.created_at DESC";
  auto st = TRY(db.query(sql, day_session_id));
  return expenses_from_rows(st);
}

Result<std::vector<Expense>> expenses_in_window(db::Db& db, std::string_view start,
                                                std::optional<std::string_view> end) {
  static const std::string sql = std::string(kExpenseSelect) +
                                 "WHERE e.deleted_at IS NULL AND e.created_at >= ?1 AND (?2 IS NULL OR "
                                 "e.created_at <= ?2) ORDER BY e.created_at DESC";
  auto st = TRY(db.query(sql, start, end));
  return expenses_from_rows(st);
}

Result<Expense> expense_get(db::Db& db, std::int64_t local_id) {
  static const std::string sql = std::string(kExpenseSelect) + "WHERE e.local_id = ?1 AND e.deleted_at IS NULL";
  auto st = TRY(db.query(sql, local_id));
  if (!TRY(st.step())) return fail("gider bulunamadı: {}", local_id);
  return expense_from_row(st);
}

}  // namespace morvika::pos
