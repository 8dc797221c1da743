// The two report builders. Steps that fail return at once (TRY); steps that absorb go through `absorb`,
// which leaves the default of the step's value in place.
#include "pos/reports/eod_build.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "pos/business/report_window.hpp"
#include "pos/cash/window_sums.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/day/vat_discount.hpp"
#include "pos/orders/sale_corrections.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/refunds/refund_rounding.hpp"
#include "pos/reports/eod_json.hpp"
#include "pos/reports/open_check_takings.hpp"
#include "pos/reports/paid_order_edits.hpp"
#include "pos/reports/sections.hpp"
#include "pos/reports/vat_breakdown.hpp"
#include "pos/reports/window_orders.hpp"
#include "pos/shift/shift.hpp"
#include "pos/store/columns.hpp"
#include "pos/tips/tip_store.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kSale = "o.source != 'personel' AND o.source != 'bedelsiz'";

// x × 100 rounded as round2 rounds it, kept as a whole number of kuruş in a double.
double whole_kurus(double lira) {
  return std::round(round2(lira) * 100.0);
}

// The statement with the selection's values bound: the day key, or the window's start and end.
Result<db::Statement> selected(db::Db& db, std::string_view sql, const ReportRows& rows) {
  db::Statement st = TRY(db.prepare(sql));
  st.bind(1, rows.first);
  if (rows.kind == ReportRows::Kind::window) st.bind(2, rows.end);
  return st;
}

// The orders the selection sold; the queries below keep its counter orders (those with a queue number).
std::string orders_where(const ReportRows& rows) {
  return fmt::format("o.local_id IN ({})", sold_order_ids_of(rows));
}

template <class T>
T absorb(Result<T> r) {
  if (!r) return T{};
  return std::move(*r);
}

// The counter orders' sums: total, cash part, card part (paid orders only).
struct CounterSums {
  double total = 0;
  double cash = 0;
  double card = 0;
};

Result<CounterSums> counter_sums(db::Db& db, const ReportRows& rows) {
  std::string sql;
  if (rows.kind == ReportRows::Kind::window) {
    // A span of time takes each sale as it was sold and the corrections of paid sales made in it, so that the
    // shifts of a day add up to its Z whichever shift corrected what.
    sql = fmt::format(
        "SELECT COALESCE(SUM({}), 0) + {}, COALESCE(SUM({}), 0) + {}, COALESCE(SUM({}), 0) + {} "
        "FROM orders o WHERE {} AND o.queue_no IS NOT NULL AND {}",
        counter_sold_sql(SaleWay::total), counter_corrections_in_window_sql(SaleWay::total),
        counter_sold_sql(SaleWay::cash), counter_corrections_in_window_sql(SaleWay::cash),
        counter_sold_sql(SaleWay::card), counter_corrections_in_window_sql(SaleWay::card), orders_where(rows), kSale);
  } else {
    // A correction is made on its sale's own business day: the day holds each sale as it stands.
    sql = fmt::format(
        "SELECT COALESCE(SUM(o.total), 0), "
        "COALESCE(SUM(CASE o.payment_method WHEN 'nakit' THEN o.total WHEN 'parcali' THEN COALESCE(o.cash_amount, "
        "0) ELSE 0 END), 0), "
        "COALESCE(SUM(CASE o.payment_method WHEN 'kart' THEN o.total WHEN 'parcali' THEN COALESCE(o.card_amount, 0) "
        "ELSE 0 END), 0) "
        "FROM orders o WHERE {} AND o.queue_no IS NOT NULL AND o.status != 'void' AND {}",
        orders_where(rows), kSale);
  }
  auto st = TRY(selected(db, sql, rows));
  CounterSums s;
  if (TRY(st.step())) {
    s = {TRY(columns::f64(st, 0)), TRY(columns::f64(st, 1)), TRY(columns::f64(st, 2))};
  }
  return s;
}

// Counter orders paid: a pay-later order counts where its money does, never where it was only rung up.
Result<std::int64_t> counter_count(db::Db& db, const ReportRows& rows) {
  std::string sql =
      fmt::format("SELECT COUNT(*) FROM orders o WHERE {} AND o.queue_no IS NOT NULL AND o.status != 'void' AND {}",
                  orders_where(rows), kSale);
  auto st = TRY(selected(db, sql, rows));
  if (!TRY(st.step())) return 0;
  return TRY(columns::i64(st, 0));
}

struct Packages {
  double sum = 0;
  std::int64_t count = 0;
};

Result<Packages> packages(db::Db& db, const ReportRows& rows) {
  std::string sql = fmt::format(
      "SELECT COALESCE(SUM(o.total), 0), COUNT(*) FROM orders o "
      "WHERE {} AND o.queue_no IS NOT NULL AND o.status != 'void' AND o.source = 'paket'",
      orders_where(rows));
  auto st = TRY(selected(db, sql, rows));
  Packages p;
  if (TRY(st.step())) p = {TRY(columns::f64(st, 0)), TRY(columns::i64(st, 1))};
  return p;
}

Result<std::vector<RefundEntry>> refunds_of(db::Db& db, const ReportRows& rows) {
  std::string_view where = rows.kind == ReportRows::Kind::day_key
                               ? std::string_view("r.day = ?1")
                               : std::string_view("r.created_at >= ?1 AND (?2 IS NULL OR r.created_at < ?2)");
  std::string sql = fmt::format(
      "SELECT o.local_order_ref, o.queue_no, r.amount_cents, r.method, r.reason, r.scope, r.created_at "
      "FROM refunds r JOIN orders o ON r.order_local_id = o.local_id WHERE {} ORDER BY r.local_id DESC",
      where);
  auto st = TRY(selected(db, sql, rows));
  return refund_entries_collect(st);
}

void put_refunds(EndOfDayReport& r, std::vector<RefundEntry> entries) {
  RefundTotals t = refund_totals(entries);
  r.refunds = std::move(entries);
  r.refund_total = t.total;
  r.refund_cash = t.cash;
  r.refund_card = t.card;
  r.refund_meal_card = t.meal_card;
  r.refund_account = t.account;
  r.refund_count = t.count;
}

// Check payments settled on one day, per method, unrounded, and the checks they settle.
struct DayPayments {
  double cash = 0, card = 0, meal_card = 0, account = 0, online = 0;
  std::int64_t checks = 0;
};

Result<DayPayments> day_payments(db::Db& db, std::string_view day) {
  // Amounts of every row (an undone close and its reversal cancel out); the checks by their standing rows.
  static const std::string sql = fmt::format(
      "SELECT COALESCE(SUM(CASE WHEN method = 'nakit' THEN amount END), 0), "
      "COALESCE(SUM(CASE WHEN method = 'kart' THEN amount END), 0), "
      "COALESCE(SUM(CASE WHEN method = 'meal_card' THEN amount END), 0), "
      "COALESCE(SUM(CASE WHEN method = 'account' THEN amount END), 0), "
      "COALESCE(SUM(CASE WHEN method = 'online' THEN amount END), 0), "
      "COUNT(DISTINCT CASE WHEN {} THEN session_local_id END) FROM session_payments WHERE settled_day = ?1",
      kStandingPayment);
  auto st = TRY(db.query(sql, day));
  DayPayments p;
  if (TRY(st.step())) {
    p = {TRY(columns::f64(st, 0)), TRY(columns::f64(st, 1)), TRY(columns::f64(st, 2)),
         TRY(columns::f64(st, 3)), TRY(columns::f64(st, 4)), TRY(columns::i64(st, 5))};
  }
  return p;
}

struct CrossDay {
  std::vector<CrossDayRefundEntry> entries;
  double total = 0, cash = 0, tips = 0;
};

Result<CrossDay> cross_day_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end) {
  auto st = TRY(db.query(
      "SELECT local_id, ref_day_id, item_name, amount, is_cash, note, created_at, is_tip FROM cross_day_refunds "
      "WHERE created_at >= ?1 AND (?2 IS NULL OR created_at < ?2) ORDER BY local_id",
      start, end));
  CrossDay c;
  double total = 0, cash = 0, tips = 0;
  while (TRY(st.step())) {
    CrossDayRefundEntry e{.id = TRY(columns::i64(st, 0)),
                          .ref_day_id = TRY(columns::i64(st, 1)),
                          .item_name = TRY(columns::text(st, 2)),
                          .amount = TRY(columns::f64(st, 3)),
                          .is_cash = TRY(columns::i64(st, 4)) != 0,
                          .note = TRY(columns::opt_text(st, 5)),
                          .created_at = TRY(columns::text(st, 6)),
                          .is_tip = TRY(columns::i64(st, 7)) != 0};
    total += e.amount;
    if (e.is_cash) cash += e.amount;
    if (e.is_tip) tips += e.amount;
    c.entries.push_back(std::move(e));
  }
  c.total = round2(total);
  c.cash = round2(cash);
  c.tips = round2(tips);
  return c;
}

struct Unpaid {
  std::int64_t count = 0;
  double total = 0;
};

// Pay-later orders still to collect at `end` (now, with no end): those unpaid and those collected only
// after it, of any day up to it. Each part is read through its own few rows (the unpaid orders' index, the
// collections after the end); the unary + keeps the creation-time index, which holds every order ever sold,
// out of the second.
Result<Unpaid> unpaid_at(db::Db& db, std::optional<std::string_view> end) {
  auto st = TRY(
      db.query("SELECT COUNT(*), COALESCE(SUM(total), 0) FROM ("
               "SELECT total FROM orders WHERE payment_status = 'unpaid' AND status != 'void' AND queue_no IS NOT NULL "
               "AND (?1 IS NULL OR created_at < ?1) "
               "UNION ALL "
               "SELECT total FROM orders WHERE ?1 IS NOT NULL AND paid_at >= ?1 AND payment_status = 'paid' "
               "AND status != 'void' AND queue_no IS NOT NULL AND +created_at < ?1)",
               end));
  Unpaid u;
  if (TRY(st.step())) u = {TRY(columns::i64(st, 0)), round2(TRY(columns::f64(st, 1)))};
  return u;
}

// What is still owed at the end of the report's business day (its close; now while it is open).
void put_unpaid(db::Db& db, EndOfDayReport& r, std::optional<std::string_view> end) {
  Unpaid unpaid = absorb(unpaid_at(db, end));
  r.unpaid_counter_count = unpaid.count;
  r.unpaid_counter_total = unpaid.total;
}

// The business days opened on the date `day`, each as its Z's window [opened_at, closed_at) (no end while
// open). A key that is no date fails with day_utc_bounds' error.
struct DayWindow {
  std::int64_t id = 0;
  std::string start;
  std::optional<std::string> end;
};

Result<std::vector<DayWindow>> day_windows_opened_on(db::Db& db, std::string_view day) {
  std::vector<DayWindow> out;
  for (std::int64_t id : TRY(day_ids_opened_on(db, day))) {
    DaySession d = TRY(day_get(db, id));
    out.push_back({id, std::move(d.opened_at), std::move(d.closed_at)});
  }
  return out;
}

// What a business date still owed at its end: what the Z of its last day said at that day's close. The rows
// have moved on since (a later collection books the order anew, with or without the cash step, and a
// cancellation takes it out), the Z kept them as they stood. Without a closed day whose Z can be read, the
// rows are counted at the end of the date's business day (now while it is open).
void put_unpaid_of_date(db::Db& db, EndOfDayReport& r, std::string_view day, const std::vector<DayWindow>& windows) {
  if (!windows.empty() && windows.back().end) {
    auto stored = db.query_value<std::optional<std::string>>("SELECT z_snapshot_json FROM day_sessions WHERE id = ?1",
                                                             windows.back().id);
    if (stored && *stored && **stored) {
      if (auto z = end_of_day_report_from_json(***stored)) {
        r.unpaid_counter_count = z->unpaid_counter_count;
        r.unpaid_counter_total = z->unpaid_counter_total;
        return;
      }
    }
  }
  if (windows.empty()) {
    // A date with no day of its own: what was owed at the end of its calendar day.
    auto bounds = business_day_calendar_bounds(day);
    std::optional<std::string_view> end;
    if (bounds) end = bounds->second;
    put_unpaid(db, r, end);
    return;
  }
  put_unpaid(db, r, business_day_window(db, std::string(day), std::nullopt, std::nullopt).end);
}

Result<std::vector<Shift>> shifts_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM shifts WHERE opened_at >= ?1 AND (?2 IS NULL OR opened_at < ?2) ORDER BY id", kShiftColumns);
  auto st = TRY(db.query(sql, start, end));
  std::vector<Shift> out;
  while (TRY(st.step())) out.push_back(shift_from_row(st));
  return out;
}

// A drawer or terminal sum of a business date: the sum of its days' windows, so that each date's figure is
// its Z's even when the day ran past midnight or another one was opened on the same date. Money taken while
// no day was open is on no Z, and so on no date either. A failing sum counts as 0.
double over_windows(db::Db& db, const std::vector<DayWindow>& windows,
                    Result<double> (*sum)(db::Db&, std::string_view, std::optional<std::string_view>)) {
  double total = 0;
  for (const DayWindow& w : windows) total += absorb(sum(db, w.start, w.end));
  return round2(total);
}

// The paid-order edits of a business date: those of its days' windows, as its drawer and terminal sums are.
PaidOrderEdits paid_order_edits_over(db::Db& db, const std::vector<DayWindow>& windows) {
  PaidOrderEdits sum;
  for (const DayWindow& w : windows) {
    std::optional<std::string_view> end;
    if (w.end) end = *w.end;
    const PaidOrderEdits e = absorb(paid_order_edits_in_range(db, w.start, end));
    sum.count += e.count;
    sum.net += e.net;
    sum.cash += e.cash;
    sum.card += e.card;
    sum.meal_card += e.meal_card;
  }
  sum.net = round2(sum.net) + 0.0;
  sum.cash = round2(sum.cash) + 0.0;
  sum.card = round2(sum.card) + 0.0;
  sum.meal_card = round2(sum.meal_card) + 0.0;
  return sum;
}

// The waste of a business date: that of the days opened on it, each as its Z holds it (a day that ran past
// midnight whole on its own date), an item's quantities and costs added up over them. What was thrown away
// while no day was open is on no Z, and so on no date either.
WasteSection waste_over(db::Db& db, const std::vector<DayWindow>& windows) {
  WasteSection sum;
  std::vector<WasteEntry> items;
  for (const DayWindow& w : windows) {
    std::optional<std::string_view> end;
    if (w.end) end = *w.end;
    WasteSection part = absorb(waste_in_range(db, w.start, end));
    sum.cost = round2(sum.cost + part.cost);
    for (WasteEntry& e : part.items) {
      auto same = std::ranges::find(items, e.stock_item_id, &WasteEntry::stock_item_id);
      if (same == items.end()) {
        items.push_back(std::move(e));
        continue;
      }
      same->qty = round2(same->qty + e.qty);
      same->cost = round2(same->cost + e.cost);
    }
  }
  std::ranges::stable_sort(items, [](const WasteEntry& a, const WasteEntry& b) {
    return a.qty != b.qty ? a.qty > b.qty : a.stock_item_id < b.stock_item_id;
  });
  sum.items = std::move(items);
  return sum;
}

// The shared sections, each already read (a failed read absorbed as empty), put into the report.
struct Sections {
  UnfiscalizedChecks unfiscalized;
  TipTotals tips;
  std::vector<TipEntry> tips_by_staff;
  WasteSection waste;
  WriteOffSection write_offs;
  double write_off_collected = 0;
  UnverifiedSection unverified;
  double cash_rounding_diff = 0;
  double cash_rounding_refunded = 0;
  DiscountSection discounts;
  std::vector<VatBucket> vat;
  SeatingStats seating;

  void put(EndOfDayReport& r) && {
    r.unfiscalized_count = unfiscalized.count;
    r.unfiscalized_total = unfiscalized.total;
    r.tip_total = tips.total;
    r.tip_cash = tips.cash;
    r.tip_card = tips.card;
    r.tip_meal_card = tips.meal_card;
    r.tip_account = tips.account;
    r.tips_by_staff = std::move(tips_by_staff);
    r.waste_cost = waste.cost;
    r.waste_items = std::move(waste.items);
    r.loss_total = write_offs.total;
    r.loss_count = write_offs.count;
    r.write_offs = std::move(write_offs.entries);
    r.write_off_collected = write_off_collected;
    r.unverified_payments = std::move(unverified.payments);
    r.unverified_total = unverified.total;
    r.cash_rounding_diff = cash_rounding_diff;
    r.cash_rounding_refunded = cash_rounding_refunded;
    r.discount_total = discounts.discount;
    r.service_charge_total = discounts.service_charge;
    r.vat_breakdown = std::move(vat);
    r.seating = seating;
  }
};

// The sections of one business date, by the days stored on the rows; its waste by the windows of its days.
void day_sections(db::Db& db, EndOfDayReport& r, std::string_view day, const std::vector<DayWindow>& windows) {
  Sections s{.unfiscalized = absorb(unfiscalized_checks(db, day, day)),
             .tips = absorb(tip_totals(db, day, day)),
             .tips_by_staff = absorb(tips_by_closing_staff(db, day, day)),
             .waste = waste_over(db, windows),
             .write_offs = absorb(write_offs_for_days(db, day, day)),
             .write_off_collected = write_off_takings_total(absorb(write_off_takings_for_days(db, day, day))),
             .unverified = absorb(unverified_payments_for_days(db, day, day)),
             .cash_rounding_diff = round2(absorb(cash_rounding_diff_for_days(db, day, day)) -
                                          absorb(cash_rounding_paid_back_for_days(db, day, day))),
             .cash_rounding_refunded = round2(absorb(cash_rounding_paid_back_for_days(db, day, day))),
             .discounts = absorb(discounts_for_days(db, day, day)),
             .vat = absorb(vat_breakdown_for_days(db, day, day, vat_discount_method_is_net(db))),
             .seating = absorb(seating_for_day(db, day))};
  std::move(s).put(r);
}

// The sections of one business day's own window. Taken over the dates the window touches, a second day
// opened and closed on the same date would count the first one's checks, tips and waste again.
void window_sections(db::Db& db, EndOfDayReport& r, std::string_view start, std::optional<std::string_view> end) {
  Sections s{.unfiscalized = absorb(unfiscalized_checks_in_range(db, start, end)),
             .tips = absorb(tip_totals_in_range(db, start, end)),
             .tips_by_staff = absorb(tips_by_closing_staff_in_range(db, start, end)),
             .waste = absorb(waste_in_range(db, start, end)),
             .write_offs = absorb(write_offs_in_range(db, start, end)),
             .write_off_collected = write_off_takings_total(absorb(write_off_takings_in_range(db, start, end))),
             .unverified = absorb(unverified_payments_in_range(db, start, end)),
             .cash_rounding_diff = round2(absorb(cash_rounding_diff_in_range(db, start, end)) -
                                          absorb(cash_rounding_paid_back_in_range(db, start, end))),
             .cash_rounding_refunded = round2(absorb(cash_rounding_paid_back_in_range(db, start, end))),
             .discounts = absorb(discounts_in_range(db, start, end)),
             .vat = absorb(vat_breakdown_in_range(db, start, end, vat_discount_method_is_net(db))),
             .seating = absorb(seating_in_range(db, start, end))};
  std::move(s).put(r);
}

}  // namespace

Result<EndOfDayReport> end_of_day_report_for_day(db::Db& db, std::string_view day) {
  EndOfDayReport r;
  r.day = std::string(day);
  ReportRows rows = ReportRows::day(day);
  r.products = TRY(sale_products_for_day(db, day));
  CounterSums counter = absorb(counter_sums(db, rows));
  std::int64_t counter_n = TRY(counter_count(db, rows));
  r.personnel_items = TRY(personnel_items_for_day(db, day));
  r.bedelsiz_items = TRY(bedelsiz_items_for_day(db, day));
  put_refunds(r, TRY(refunds_of(db, rows)));
  Packages pkg = absorb(packages(db, rows));
  DayPayments pay = TRY(day_payments(db, day));
  double check_total = whole_kurus(pay.cash + pay.card + pay.meal_card + pay.account + pay.online);

  MealCardSection meal = TRY(counter_meal_card_providers(db, rows));
  double meal_kurus = whole_kurus(whole_kurus(pay.meal_card) / 100.0 + meal.total);
  r.meal_card_providers = meal_card_providers_merge(meal.providers, TRY(payment_meal_card_providers(db, rows)));
  AccountSales acc = TRY(counter_account_sales(db, rows));
  std::int64_t account_checks = TRY(account_sessions_for_day(db, day));
  double account_kurus = whole_kurus(whole_kurus(pay.account) / 100.0 + acc.total);

  std::vector<DayWindow> windows = TRY(day_windows_opened_on(db, day));
  // The corrections of earlier days made while this date's days were open: its Zs hold them, so its net does.
  CrossDay cross;
  for (const DayWindow& w : windows) {
    CrossDay part = absorb(cross_day_in_range(db, w.start, w.end));
    cross.total += part.total;
    cross.cash += part.cash;
    cross.tips += part.tips;
    std::move(part.entries.begin(), part.entries.end(), std::back_inserter(cross.entries));
  }
  r.cash_movements_net = over_windows(db, windows, cash_movements_net_in_range);
  r.ar_card_collected = over_windows(db, windows, ar_card_collected_in_range);
  day_sections(db, r, day, windows);

  double t = counter.total + check_total / 100.0;
  r.total_revenue = round2(t);
  r.cash_revenue = round2(counter.cash + whole_kurus(pay.cash) / 100.0);
  r.card_revenue = round2(counter.card + whole_kurus(pay.card) / 100.0);
  r.meal_card_revenue = meal_kurus / 100.0;
  r.account_revenue = account_kurus / 100.0;
  r.account_count = account_checks + acc.count;
  r.ar_cash_collected = over_windows(db, windows, ar_cash_collected_in_range);
  r.online = f64_to_i64_saturating(whole_kurus(pay.online));
  r.order_count = pay.checks + counter_n;
  r.cross_day_refund_total = round2(cross.total);
  r.cross_day_refund_cash = round2(cross.cash);
  r.cross_day_refund_count = static_cast<std::int64_t>(cross.entries.size());
  r.cross_day_refunds = std::move(cross.entries);
  r.net_revenue = round2((t - r.refund_total) - (cross.total - cross.tips));
  r.paket_revenue = round2(pkg.sum);
  r.paket_count = pkg.count;
  put_unpaid_of_date(db, r, day, windows);
  r.paid_order_edits = paid_order_edits_over(db, windows);
  const OpenCheckTakings ahead = TRY(open_check_takings_for_day(db, day));
  r.open_checks_taken = ahead.open_at_end;
  r.earlier_days_taken = ahead.taken_before;
  return r;
}

Result<EndOfDayReport> end_of_day_range(db::Db& db, std::string_view start, std::optional<std::string_view> end) {
  EndOfDayReport r;
  ReportRows rows = ReportRows::window(start, end);
  r.products = TRY(product_sales_in_range(db, start, end, "sale"));
  CounterSums counter = absorb(counter_sums(db, rows));
  double cash_sales = TRY(cash_sales_in_range(db, start, end));
  std::int64_t sold = TRY(sold_order_count_in_range(db, start, end));
  r.personnel_items = TRY(product_sales_in_range(db, start, end, "personel"));
  r.bedelsiz_items = TRY(product_sales_in_range(db, start, end, "bedelsiz"));
  put_refunds(r, TRY(refunds_of(db, rows)));
  CrossDay cross = absorb(cross_day_in_range(db, start, end));
  Packages pkg = absorb(packages(db, rows));
  r.shifts = TRY(shifts_in_range(db, start, end));
  r.day = report_day_keys(start, end).first;
  PaymentTotals pt = TRY(payment_totals_in_range(db, start, end));

  MealCardSection meal = TRY(counter_meal_card_providers(db, rows));
  double meal_kurus = whole_kurus(pt.meal_card + meal.total);
  r.meal_card_providers = meal_card_providers_merge(meal.providers, TRY(payment_meal_card_providers(db, rows)));
  AccountSales acc = TRY(counter_account_sales(db, rows));
  std::int64_t account_checks = TRY(account_sessions_in_range(db, start, end));
  double account_kurus = whole_kurus(pt.account + acc.total);
  r.ar_cash_collected = TRY(ar_cash_collected_in_range(db, start, end));
  r.ar_card_collected = TRY(ar_card_collected_in_range(db, start, end));
  r.cash_movements_net = TRY(cash_movements_net_in_range(db, start, end));
  window_sections(db, r, start, end);

  double w = counter.total + pt.total;
  r.total_revenue = round2(w);
  r.cash_revenue = round2(cash_sales);
  r.card_revenue = round2(counter.card + pt.card);
  r.meal_card_revenue = meal_kurus / 100.0;
  r.account_revenue = account_kurus / 100.0;
  r.account_count = account_checks + acc.count;
  r.online = lira_to_kurus(pt.online);
  r.order_count = sold;
  r.cross_day_refund_total = cross.total;
  r.cross_day_refund_cash = cross.cash;
  r.cross_day_refund_count = static_cast<std::int64_t>(cross.entries.size());
  r.cross_day_refunds = std::move(cross.entries);
  r.net_revenue = round2((w - r.refund_total) - (cross.total - cross.tips));
  r.paket_revenue = round2(pkg.sum);
  r.paket_count = pkg.count;
  put_unpaid(db, r, end);
  r.paid_order_edits = absorb(paid_order_edits_in_range(db, start, end));
  const OpenCheckTakings ahead = TRY(open_check_takings_in_range(db, start, end));
  r.open_checks_taken = ahead.open_at_end;
  r.earlier_days_taken = ahead.taken_before;
  return r;
}

}  // namespace morvika::pos
