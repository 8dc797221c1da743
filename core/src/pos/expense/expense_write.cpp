/*
 * Records and cancels expenses, keeping the cash drawer in step with them. Creating checks the
 * input, answers a repeated idem_uid with the expense already stored, and otherwise writes the
 * optional drawer payout and the expense in one transaction. Cancelling marks the row as deleted,
 * books the cash back in where that applies and adds an audit row, again in one transaction. Both
 * require a manager and a logged-in cashier.
 */
#include "pos/expense/expense_write.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos/business/business.hpp"
#include "pos/cash/cash_movement.hpp"
#include "pos/day/day_session.hpp"
#include "pos/expense/codes.hpp"
#include "pos/expense/expense_read.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

Status expense_input_check(const ExpenseInput& in) {
  if (is_blank(in.supplier)) return fail("tedarikçi/firma adı boş olamaz");
  if (!listed(kExpenseCategories, in.category)) return fail("geçersiz kategori: {}", quote_for_log(in.category));
  if (!listed(kExpensePaymentMethods, in.payment_method)) {
    return fail("geçersiz ödeme yöntemi: {}", quote_for_log(in.payment_method));
  }
  if (in.amount_cents <= 0) return fail("tutar pozitif olmalı");
  // VAT is part of the total: for 12000 kuruş a VAT of 2000 passes and 12001 is refused.
  if (in.vat_cents < 0 || in.vat_cents > in.amount_cents) return fail("KDV 0 ile toplam tutar arasında olmalı");
  // Adds checked_lira's own limits on an amount to the sign test above.
  TRY(checked_lira(kurus_to_lira(in.amount_cents)));
  if (in.from_drawer) {
    if (in.payment_method != "nakit") return fail("kasadan ödeme yalnız nakit için geçerlidir");
    if (!trimmed_nonblank(in.paid_to)) return fail("kasadan para alındıysa parayı alan kişi yazılmalıdır");
  }
  return {};
}

// What the drawer movement of a payout says: the supplier, the invoice and who took the money.
std::string payout_note(const ExpenseInput& in) {
  std::string note(trim_ws(in.supplier));
  if (auto invoice = trimmed_nonblank(in.invoice_no)) note += " / " + *invoice;
  // Supplier X, invoice A-12 and recipient B give "X / A-12 — alan: B"; without an invoice the
  // middle part is left out.
  note += " — alan: " + trimmed_nonblank(in.paid_to).value_or(std::string());
  return note;
}

// A failing read or a day without a row counts as open: the cancellation then asks no approval.
bool day_closed(db::Db& db, std::int64_t day_session_id) {
  auto closed =
      db.query_value<std::int64_t>("SELECT closed_at IS NOT NULL FROM day_sessions WHERE id = ?1", day_session_id);
  return closed && closed->value_or(0) != 0;
}

}  // namespace

Result<Expense> expense_create(db::Db& db, const ExpenseInput& in) {
  TRY(ensure_manager(db));
  TRY(expense_input_check(in));
  auto key = trimmed_nonblank(in.idem_uid);
  if (key) {
    // Looked up before anything is written, so a repeated request books no second payout.
    auto existing = TRY(db.query_value<std::int64_t>("SELECT local_id FROM expenses WHERE idem_uid = ?1", *key));
    if (existing) return expense_get(db, *existing);
  }
  // Only a business that was named is checked; with none named, the insert below uses business 1.
  if (in.business_id && !business_get(db, *in.business_id)) return fail("geçersiz işletme: {}", *in.business_id);

  auto tx = TRY(db.begin());
  TRY(ensure_cashier_logged_in(db));
  auto day = TRY(day_current(db));
  std::optional<std::int64_t> day_id;
  if (day) day_id = day->id;
  std::optional<std::int64_t> movement_id;
  if (in.from_drawer) {
    // An expense not paid from the drawer is still accepted without an open day and is stored with
    // no day id.
    if (!day) return fail("gün kapalı — kasadan ödeme kaydedilemez");
    std::optional<std::string> movement_key;
    // The movement's key is derived from the expense's, so key "k1" gives "expense-cash-k1";
    // without a key the movement has none either.
    if (key) movement_key = "expense-cash-" + *key;
    movement_id = TRY(cash_movement_add(db, kCashPaidOut, "gider_fatura", payout_note(in),
                                        kurus_to_lira(in.amount_cents), movement_key));
  }
  std::string now = now_store();
  TRY(db.run(
      "INSERT INTO expenses(uid, day_session_id, business_id, supplier, invoice_no, category, amount_cents, "
      "vat_cents, payment_method, from_drawer, cash_movement_id, staff_id, note, created_at, paid_to, idem_uid, "
      "updated_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
      store_new_uuid(), day_id, in.business_id.value_or(1), trim_ws(in.supplier), trimmed_nonblank(in.invoice_no),
      in.category, in.amount_cents, in.vat_cents, in.payment_method, in.from_drawer ? 1 : 0, movement_id,
      active_staff_id_get(db), trimmed_nonblank(in.note), now, trimmed_nonblank(in.paid_to), key, now));
  // Read straight after the expense insert, because any later insert on this connection would
  // change it.
  std::int64_t id = db.last_insert_rowid();
  TRY(tx.commit());
  return expense_get(db, id);
}

Status expense_cancel(db::Db& db, const ExpenseCancel& in, const PinCheck& approver_pin) {
  TRY(ensure_manager(db));
  TRY(ensure_cashier_logged_in(db));
  // expense_get does not find a cancelled expense, so a second cancellation stops here and cannot
  // put the cash back twice.
  Expense expense = TRY(expense_get(db, in.id));
  // An expense that belongs to no day counts as not closed and needs no approval.
  bool closed = expense.day_session_id && day_closed(db, *expense.day_session_id);
  std::optional<std::int64_t> approver;
  if (closed) {
    approver = TRY(ensure_manager_approval(db, approver_pin));
    // When the approval passes without naming an approver, the audit row carries the active staff
    // member instead.
    if (!approver) approver = active_staff_id_get(db);
  }

  auto tx = TRY(db.begin());
  // Cash goes back only if it came from the drawer. While the expense's day is open this is
  // automatic; once that day is closed, it happens only when the caller states that the money was
  // returned today. Otherwise the expense is cancelled without a movement, and the audit row says
  // the drawer was not touched.
  bool reversed = expense.from_drawer && (!closed || in.cash_returned_today);
  if (reversed) {
    std::string note = "gider iptali: " + expense.supplier;
    if (in.reason) note += " — " + *in.reason;
    if (closed) note += " (kapalı günün gideri, para bugün kasaya geri kondu)";
    TRY(cash_movement_add(db, kCashPaidIn, "diger", note, kurus_to_lira(expense.amount_cents), std::nullopt));
  }
  TRY(db.run("UPDATE expenses SET deleted_at = ?2, updated_at = ?2 WHERE local_id = ?1 AND deleted_at IS NULL", in.id,
             now_store()));
  TRY(audit_log_insert(db, "expense_cancel", expense.uid, in.id,
                       fmt::format("{:.2f}", kurus_to_lira(expense.amount_cents)),
                       reversed ? "kasa: ters giriş yazıldı" : "kasa: dokunulmadı", in.reason, approver));
  return tx.commit();
}

}  // namespace morvika::pos
