// The eight rules any correct till satisfies whatever the path, held after every step, and the snapshots of
// closed windows they keep. Each rule compares the till's own answers with each other or with the model of
// what the simulator did; none computes an expected figure with the till's functions.
//
//  1  the money is what the model reckons: a sale's subtotal, discount and total (cash rounded to the step), a
//     close's total (orders, QR orders, service) and its cash rounding, an overpaid close refused, no service
//     on a check that sold nothing, the account's balance; an order never gives back more than it took: per
//     order and per check, per line it names (its share after the discount, by quantity or by value alone),
//     per method (what that method took of the check or order), a full refund exactly what is left, and a
//     refund of an earlier day within what that day kept, its cross-day refunds counted
//  2  each shift's expected cash is its float and the cash that moved in its window, at the moment it moved;
//     the day's expectation the same; the Z's cash lines add up to it
//  3  a closed window never changes: the shifts' rows and the days' Zs, read after every step, until their day
//     is reopened, its cash movements included
//  4  the Z adds up: products less discounts with service and rounding are TOPLAM; the VAT breakdown's gross
//     is the net (the cash rounding, on no rate, aside); the businesses' blocks of a date are its net; the
//     report by date is the Z of its one day; the fiscal files hold one Z per business and day, count each
//     sale once across the businesses and add up, business by business, to the blocks; and a step that sells
//     or gives back moves the VAT and the blocks by its lines, at the rates and businesses they were sold with
//     (a refund by what is left of each, service included); a line sells for its item's business, a drink for
//     the food's; a day key without its zeros is refused or is that day; a closed day's VAT by rate is what the
//     model reckons from the orders it sold in it, each order's discount spread over its rates by gross or, when
//     the tenant says so, by net, and each check's service charge over its orders' rate amounts
//  5  stock levels are their movements and what the simulator sold and gave back; a line's cost is what its
//     units took, as sold
//  6  an outbox key is queued with one content once the cloud took it, a row is marked once, none while the
//     cloud failed, and the cloud never took two contents under one key
//  7  a table's next guest pays for what they ordered: an open check shows only its own QR orders and at most
//     the online money paid for it; what it showed of that money stays through moves, merges and pulls
//  8  a refused step writes nothing (Evening::attempt; the order number a refused sale took aside)
//
// Rules 1, 2, 3, 5, 6 and 7 are read after every step; the open day's Z sums and the fiscal files every few
// steps (RunOptions::expensive_every) and at every close, and a closed day's at its close.
#pragma once

#include <map>
#include <optional>

#include "evenings/evening.hpp"

namespace morvika::evenings {

struct Rules {
  // What the rules need from the start: the menu and stock the model begins with, the ledger's baseline.
  static void start(Evening& e);
  // Every rule; the expensive reads (fiscal files, every business report, stock) only when asked.
  static void check(Evening& e, bool expensive);

  // A shift or a day just closed: its figures held to the model, then kept.
  static void shift_closed(Evening& e, ShiftModel& shift);
  static void day_closed(Evening& e, DayModel& day);
  static void day_reopened(Evening& e, DayModel& day);
  // Around a sync round: no row marked while the cloud failed; the cloud's menu reaches the model.
  static void before_sync(Evening& e);
  static void after_sync(Evening& e, CloudMode mode);
  static void after_restore(Evening& e);
  // Every line of the fiscal files, file by file in name order.
  static std::vector<std::string> fiscal_file_lines(Evening& e);

  // The open day's VAT buckets and businesses, before a step that should move them by exactly what it sold
  // or gave back (an edit, a refund): the rate and business each line was sold with, and nothing else.
  struct DaySums {
    std::map<double, Kurus> vat;
    std::map<std::int64_t, Kurus> gross, refunded;
  };
  static std::optional<DaySums> day_sums(Evening& e);
  // The fiscal sale of a check closed at `closed_at` files its lines at the rates given (kuruş by rate).
  static void check_sale_filed_at(Evening& e, std::int64_t check, const std::string& closed_at,
                                  const std::map<double, Kurus>& vat);
  // An order the till priced (a sale, a collection, an edit, a method switch): its subtotal, discount and
  // total as the model reckons them from its lines and the discount asked, the cash total rounded to the step.
  // `method` is the counter payment's ("" for a table order). The model keeps its own figures.
  static void order_priced(Evening& e, OrderModel& o, const Json& answer, const std::string& method,
                           const std::string& what);
  // A check the till closed: its total as the model reckons it (orders, QR orders, service) and the cash
  // rounding of what was due; the model's figures are returned for the steps to book.
  struct CloseFigures {
    Kurus total = 0;
    Kurus due = 0;
    Kurus rounding = 0;
  };
  static CloseFigures check_closed(Evening& e, CheckModel& c, const Json& answer, const std::string& method,
                                   Kurus service, Kurus online, const std::vector<std::int64_t>& qr_orders,
                                   const std::string& what);
  // The customer account's balance as the till shows it is what the model booked to it.
  static void account_balance(Evening& e);
  // A refund of `amount` moved the open day's VAT rates and its businesses' refunds by what the model reckons,
  // each within `slack` (the cash rounding the till puts on one of them), together by the amount.
  static void refund_moved(Evening& e, const DaySums& before, const std::map<double, Kurus>& vat,
                           const std::map<std::int64_t, Kurus>& refunded, Kurus amount, Kurus slack,
                           const std::string& what);
  // Businesses given as none are not held (their routing is the till's to decide).
  static void day_sums_moved(Evening& e, const DaySums& before, const std::map<double, Kurus>& vat,
                             const std::optional<std::map<std::int64_t, Kurus>>& gross,
                             const std::optional<std::map<std::int64_t, Kurus>>& refunded, const std::string& what);
};

}  // namespace morvika::evenings
