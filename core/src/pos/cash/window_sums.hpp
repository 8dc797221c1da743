// The sums every cash reconciliation is built from: what went into and out of the drawer in a window of
// time. A window is half-open, [from, to), on stored RFC 3339 texts (one UTC form, so text order is time
// order); without `to` it is open-ended. Each sum is lira rounded to kuruş; an empty window gives 0.
//
// Every sum returns the error of its query. A figure that is stored or that closes something (the shift
// close, the X report, the day close) must fail with it rather than count a broken sum as 0, which would
// store a wrong expected cash and over/short as a success. Only cash_flow_in_range, which feeds a printed
// figure and nothing stored, counts a failed sum as 0 (logged), except the table payments.
//
// All of them only read, on the caller's connection, inside or outside a transaction.
#pragma once

#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/shift_cash.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Cash taken for sales: counter orders paid in cash ('nakit': the total; 'parcali': the cash part), counted
// in the window in which they were paid, plus the cash of the table payments.
Result<double> cash_sales_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to);
// Refunds paid out in cash.
Result<double> cash_refunds_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to);
// Cash received on customer accounts, recorded on this device.
Result<double> ar_cash_collected_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to);
// The same taken by card: money on this device's card terminal that no sale accounts for.
Result<double> ar_card_collected_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to);
// Tips taken in cash with table payments.
Result<double> cash_tips_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to);
// Cash movements: paid in minus paid out.
Result<double> cash_movements_net_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to);
// Table payments per method, and the number of checks paid.
Result<PaymentTotals> payment_totals_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to);
// The orders sold in the window, as the Z counts them: the counter orders paid in it (a pay-later order in the
// window that collected it, in none while it is owed) and the checks with a payment taken in it. Voids, staff
// meals and complimentary orders are not sales.
Result<std::int64_t> sold_order_count_in_range(db::Db& db, std::string_view from, std::optional<std::string_view> to);

// The terms of an expected-cash figure over one window.
struct DrawerCash {
  double cash_sales = 0;
  double ar_cash = 0;
  double cash_refunds = 0;
  double cash_tips = 0;
  double cash_moves = 0;

  // What the drawer should hold: the float plus everything that came in, less the cash refunds.
  double expected(double opening_float) const;
};

// Every term since `from`, open-ended; the first failing sum is returned.
Result<DrawerCash> drawer_cash_since(db::Db& db, std::string_view from);

// The cash that passed through the drawer since `from`, without any float, for the printed Z report. A
// failure of the table payments is returned; any other failed sum counts as 0 and is logged.
Result<double> cash_flow_in_range(db::Db& db, std::string_view from);

}  // namespace morvika::pos
