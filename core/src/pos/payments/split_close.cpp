/*
 * Closes a check from several payment parts in one transaction. Validation of the check, the
 * parts, the item shares and the providers runs first; then the service charge is stored, the
 * total is recomputed, and the parts are held against what is still due. After that come the
 * payment rows, with tip and cash rounding placed on chosen parts, the account charges, the
 * release of the table and the fiscal event. An early return before the final commit leaves the
 * transaction uncommitted, so a refusal at a late step also drops the earlier writes.
 */
#include "pos/payments/split_close.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/payments/close_steps.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/payments/payment_status.hpp"
#include "pos/payments/session_close.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/sessions/remote_orders.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/sessions/table_online.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/record.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

struct SplittableItem {
  double qty = 0;
  double line_total = 0;
};

// The check's items that can be split: live lines of live orders.
Result<std::map<std::int64_t, SplittableItem>> splittable_items(db::Db& db, std::int64_t session_id) {
  auto st = TRY(db.query(
      "SELECT oi.local_id, oi.qty, oi.line_total FROM order_items oi JOIN orders o ON o.local_id = oi.order_local_id "
      "WHERE o.session_local_id = ?1 AND o.status != 'void' AND oi.status != 'void'",
      session_id));
  std::map<std::int64_t, SplittableItem> items;
  while (TRY(st.step())) {
    items[TRY(columns::i64(st, 0))] = {TRY(columns::f64(st, 1)), TRY(columns::f64(st, 2))};
  }
  return items;
}

// Parts that name items may not share an item out more than once, nor ask more than their items' value and
// their share of the service charge.
Status check_item_split(db::Db& db, std::int64_t session_id, const std::vector<SplitPart>& parts,
                        double service_charge) {
  auto items = TRY(splittable_items(db, session_id));
  std::map<std::int64_t, double> allocated;
  std::int64_t parts_with_items = 0;
  for (const auto& part : parts) {
    if (!part.items.empty()) ++parts_with_items;
    for (const auto& item : part.items) {
      if (!std::isfinite(item.qty) || !(item.qty > 0)) return fail("kalem adedi geçersiz");
      if (!items.contains(item.item_local_id)) {
        return fail("kalem bu adisyona ait değil veya iptal edilmiş: {}", item.item_local_id);
      }
      // Summed over all parts, and also when one part names the same item twice, so the quantity
      // limit below sees the whole of what is asked.
      allocated[item.item_local_id] += item.qty;
    }
  }
  for (const auto& [id, qty] : allocated) {
    // The slack absorbs shares of thirds: three parts of 0.3334 make 1.0002 of a single unit and
    // pass, while three of 0.334 make 1.002 and are refused.
    if (qty > items[id].qty + 0.001)
      return fail("kalem fazla bölüştürülmüş (adet {:.2f} > {:.2f})", qty, items[id].qty);
  }
  // The caller has not validated the charge yet, so fmax turns NaN or a negative charge into 0.
  // The charge is shared evenly among the parts that name items: 10.00 over three of them gives
  // 3.33.
  double share =
      round2(std::fmax(service_charge, 0.0) / static_cast<double>(std::max<std::int64_t>(parts_with_items, 1)));
  for (const auto& part : parts) {
    if (part.items.empty()) continue;
    double value = 0;
    for (const auto& item : part.items) {
      const auto& line = items[item.item_local_id];
      // A line of 3 units at 90.00 in total makes a share of 2 units worth 60.00. A line with no
      // quantity adds nothing, which avoids a division by zero.
      if (line.qty > 0) value += line.line_total / line.qty * item.qty;
    }
    value = round2(value);
    // This is an upper bound: with items worth 60.00 and a charge share of 3.33, a part of 63.30
    // passes and 63.50 is refused, while paying less is left to the sum check of the close.
    if (round2(part.amount) > value + share + 0.01) {
      return fail("parça tahsilatı ({:.2f}) atanan kalem değerini ({:.2f}) aşıyor", part.amount, value);
    }
  }
  return {};
}

// The kinds told apart for the check's method: cash, meal card, account and card (any other text).
std::string_view part_kind(std::string_view method) {
  if (method == kPayCash || method == kPayMealCard || method == kPayAccount) return method;
  return kPayCard;
}

// Compares kinds, not raw texts: "kart" with "online" stays a card close, and two meal cards of
// different providers stay "meal_card". The list must not be empty, which the close checks
// beforehand.
std::string_view check_method(const std::vector<SplitPart>& parts) {
  std::string_view first = part_kind(parts.front().method);
  for (const auto& p : parts) {
    if (part_kind(p.method) != first) return kPaySplit;
  }
  return first;
}

std::optional<std::string> items_json(const std::vector<SplitItem>& items) {
  if (items.empty()) return std::nullopt;
  OJson list = OJson::array();
  for (const auto& i : items) {
    OJson o = OJson::object();
    o["item_local_id"] = i.item_local_id;
    o["qty"] = i.qty;
    list.push_back(std::move(o));
  }
  return to_text(list);
}

// Words the refusal by what was already collected. Prepaid money is tested first and its message
// adds the online sum: 20.00 online and 30.00 prepaid are reported as 50.00.
Error sum_mismatch(double sum, const CloseAmounts& a, double total) {
  if (a.prepaid > 0) {
    return Error(fmt::format(
        "tahsilat parçaları toplamı ({:.2f}) kalan tutara ({:.2f}) eşit değil — {:.2f} TL önceden tahsil edilmiş "
        "(ara tahsilat/QR)",
        sum, a.due, round2(a.online + a.prepaid)));
  }
  if (a.online > 0) {
    return Error(
        fmt::format("tahsilat parçaları toplamı ({:.2f}) kalan tutara ({:.2f}) eşit değil — {:.2f} TL QR'dan "
                    "ödenmiş",
                    sum, a.due, a.online));
  }
  return Error(fmt::format("tahsilat parçaları toplamı ({:.2f}) hesap toplamına ({:.2f}) eşit değil", sum, total));
}

bool is_split_part_method(std::string_view method) {
  return method == kPayCash || method == kPayCard || method == kPayMealCard || method == kPayAccount ||
         method == kPayOnline;
}

}  // namespace

// Reads the row afresh, because the Session loaded at the start of the close still holds the total
// from before the recompute.
Result<double> session_total_get(db::Db& db, std::int64_t session_id) {
  auto st = TRY(db.query("SELECT total FROM sessions WHERE local_id = ?1", session_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::check, session_id));
  return columns::f64(st, 0);
}

Result<Session> session_close_split(db::Db& db, std::int64_t session_id, const std::vector<SplitPart>& parts,
                                    std::optional<std::string_view> approver_pin, double service_charge) {
  return session_close_split(db, session_id, parts, PinCheck::unverified(PinQuery::approval(approver_pin)),
                             service_charge);
}

Result<Session> session_close_split(db::Db& db, std::int64_t session_id, const std::vector<SplitPart>& parts,
                                    const PinCheck& approver_pin, double service_charge) {
  Session check = TRY(session_get(db, session_id));
  // Answered before the parts are looked at, so repeating a close succeeds without writing
  // anything, even with an empty list.
  if (check.status == "closed") return check;
  TRY(close_guards(db, check));
  if (parts.empty()) return fail("en az bir tahsilat parçası gerekir");
  for (const auto& p : parts) {
    // The single close refuses a method it cannot book; so does every part here. A part the page marks
    // "online" (already paid by QR) is booked as a card payment, as before.
    if (!is_split_part_method(p.method)) return fail("gecersiz odeme yontemi: {}", quote_for_log(p.method));
    // The row loop dereferences account_id without a test and relies on this refusal.
    if (p.method == kPayAccount && !p.account_id) return fail("cari hesap seçilmedi");
  }
  bool by_items = std::any_of(parts.begin(), parts.end(), [](const auto& p) { return !p.items.empty(); });
  if (by_items) TRY(check_item_split(db, session_id, parts, service_charge));
  TRY(ensure_day_open(db));
  if (!std::isfinite(service_charge) || service_charge < 0) return fail("servis ucreti negatif/gecersiz olamaz");
  for (const auto& p : parts) {
    if (!std::isfinite(p.amount) || p.amount < 0) return fail("tahsilat parçası negatif/geçersiz olamaz");
  }
  std::vector<std::optional<std::string>> providers;
  for (const auto& p : parts) {
    std::optional<std::string> provider;
    if (p.method == kPayMealCard) {
      provider = trimmed_nonblank(p.meal_card_provider);
      if (!provider) return fail("yemek kartı sağlayıcısı gerekli");
    }
    providers.push_back(std::move(provider));
  }

  // Fixed once before the transaction, so the check, the online payment and each part's row carry
  // the same day.
  std::string settled_day = business_date_current(db);
  double charge = round2(service_charge);
  std::optional<std::int64_t> cashier = active_staff_id_get(db);
  auto tx = TRY(db.begin());
  // The charge has to be in the row before the totals are recomputed, and the total is read back
  // after both.
  TRY(db.run("UPDATE sessions SET service_charge = ?2 WHERE local_id = ?1", session_id, charge));
  TRY(session_recompute_totals(db, session_id));
  TRY(ensure_service_on_sale(db, session_id, charge));
  double total = round2(TRY(session_total_get(db, session_id)));

  CloseAmounts amounts = TRY(close_amounts(db, session_id, total, check.online_paid));
  TRY(ensure_not_paid_beyond(amounts, total));
  audit_qr_overpay(db, check, check.online_paid, round2(total - amounts.prepaid), true);
  double sum = 0;
  for (const auto& p : parts) sum += p.amount;
  sum = round2(sum);
  // The parts must match the amount due before cash rounding. Three parts of 33.33 make 99.99 and
  // are refused against 100.00, as the gap of 0.01 exceeds the tolerance.
  if (std::fabs(sum - amounts.due) > 0.005) return fail(sum_mismatch(sum, amounts, total));
  if (amounts.online > 0) TRY(insert_online_payment(db, session_id, amounts.online, settled_day));
  double tip = TRY(close_tip(db, session_id));
  TRY(db.run("UPDATE sessions SET closed_by_staff_id = ?2 WHERE local_id = ?1", session_id, cashier));

  std::string_view method = check_method(parts);
  TRY(
      db.run("UPDATE sessions SET status = 'closed', closed_at = ?2, payment_method = ?3, settled_day = ?4 "
             "WHERE local_id = ?1",
             session_id, now_store(), method, settled_day));

  double step = cash_rounding_step(db);
  double cash = cash_parts_total(parts);
  double rounding = 0;
  if (step > 0 && cash > 0) {
    // The cash parts are rounded as one sum: with a step of 0.50, parts of 10.00 and 2.25 make
    // 12.25, which rounds to 12.50 and gives a difference of 0.25.
    double cash_kurus = round2(cash);
    rounding = round2(cash_round(cash_kurus, step) - cash_kurus);
  }
  // Written whatever it is: a check closed again after a reopen carries the rounding of this close only.
  TRY(db.run("UPDATE sessions SET cash_rounding_diff = ?2 WHERE local_id = ?1", session_id, rounding));

  std::optional<std::size_t> last_cash;
  std::optional<std::size_t> first_cash;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].method != kPayCash) continue;
    if (!first_cash) first_cash = i;
    last_cash = i;
  }
  std::size_t tip_part = first_cash.value_or(0);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const SplitPart& p = parts[i];
    std::string_view row_method = part_kind(p.method);
    double amount = round2(p.amount);
    // Continuing that example, the second cash part is stored as 2.50 instead of 2.25. Without a
    // cash part last_cash is empty and matches no index.
    if (last_cash == i) amount = round2(amount + rounding);
    double row_tip = i == tip_part ? tip : 0.0;
    TRY(
        db.run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, "
               "meal_card_provider, payment_items_json, tip_amount, close_entry) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, "
               "?8, ?9)",
               session_id, row_method, amount, now_store(), settled_day, providers[i], items_json(p.items), row_tip,
               kCloseEntryClose));
    // Without a cash part the tip falls on the first part; if that is an account part of 80.00
    // with a tip of 5.00, the customer is charged 85.00 while the row keeps the two figures apart.
    double account_amount = round2(amount + row_tip);
    if (row_method == kPayAccount && account_amount > 0) {
      TRY(close_account_charge(db, tx, *p.account_id, account_amount, session_id,
                               fmt::format("Masa {} adisyon (bölünmüş)", check.table_no), approver_pin));
    }
  }

  TRY(table_set_status(db, check.table_id, "available"));
  TRY(session_remote_items_keep(db, check));
  TRY(remote_orders_delete_for_table(db, check.table_id));
  // Read before the online credit is ended and the fiscal event is written, so the answer shows
  // the check as it stood at this point.
  Session closed = TRY(session_get(db, session_id));
  TRY(table_online_credit_end(db, check.table_id, check.server_id));

  const std::string stored = TRY(session_stored_method(db, session_id, method));
  Json extra = Json::object();
  extra["split_count"] = parts.size();
  extra["cash_rounding_diff"] = write_sorted(rounding);
  TRY(close_fiscal_event(db, closed, stored, cashier, std::move(extra)));
  TRY(tx.commit());
  return closed;
}

}  // namespace morvika::pos
