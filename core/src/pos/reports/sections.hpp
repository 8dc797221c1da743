// The self-contained sections of the end-of-day report that both report builders share: refunds, meal-card
// revenue per provider, counter account sales, checks without a fiscal receipt, tips, waste, written-off
// checks, seating, payments awaiting verification and the cash-rounding difference. Each section is one
// grouped or filtered statement; each only reads, on the caller's connection, and returns its database
// error as it is (no partial result). Money sums are rounded to kuruş.
//
// Rows are chosen in one of two ways. By a range of business days (first and last key, inclusive), where a
// section that must also catch rows whose business day is NULL turns the keys into a UTC window with
// day_utc_bounds_checked (pos/day/business_day.hpp). Or, for the meal-card and account sections, by a ReportRows
// selection: the day key stored on the rows, or a window of time [start, end) with an optional end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "pos/day/business_day.hpp"
#include "pos/reports/eod_report.hpp"
#include "pos/reports/window_orders.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Which rows the meal-card and account sections read: of the business day `day` (the orders it sold,
// payments by `session_payments`.`settled_day`), or of the window [start, end) (the orders sold in it,
// payments by created_at).
struct ReportRows {
  enum class Kind { day_key, window };
  Kind kind = Kind::day_key;
  std::string first;               // the day key, or the window start
  std::optional<std::string> end;  // the window end; none: still open

  static ReportRows day(std::string_view key) { return {Kind::day_key, std::string(key), std::nullopt}; }
  static ReportRows window(std::string_view start, std::optional<std::string_view> end) {
    return {Kind::window, std::string(start), end ? std::optional<std::string>(*end) : std::nullopt};
  }
};

// The ids of the orders the selection sold (window_orders.hpp): the day key's as ?1, or the window's as ?1
// and ?2.
inline const std::string& sold_order_ids_of(const ReportRows& rows) {
  static const std::string day = day_order_ids("?1", "?1");
  static const std::string window = sold_order_ids(SpanEnd::excluded);
  return rows.kind == ReportRows::Kind::day_key ? day : window;
}

// ---- refunds ----

struct RefundTotals {
  double total = 0;
  double cash = 0;       // "nakit"
  double card = 0;       // "kart"
  double meal_card = 0;  // "meal_card"
  double account = 0;    // "account"
  std::int64_t count = 0;

  friend bool operator==(const RefundTotals&, const RefundTotals&) = default;
};

// One entry per row of a prepared and bound refunds statement, in row order. Its columns: the refunded
// order's local_order_ref and queue_no, then the refund's amount_cents, method, reason, scope, created_at.
Result<std::vector<RefundEntry>> refund_entries_collect(db::Statement& st);
// A method other than the four exact ones counts in the total only.
RefundTotals refund_totals(const std::vector<RefundEntry>& entries);

// ---- meal cards and accounts ----

struct MealCardSection {
  double total = 0;
  std::vector<MealCardProviderSale> providers;  // largest revenue first
};
// Counter orders paid by meal card (the whole total) or split with a meal-card part; unpaid pay-later orders,
// voids, staff meals and complimentary orders left out. A NULL provider counts as "".
Result<MealCardSection> counter_meal_card_providers(db::Db& db, const ReportRows& rows);
// Check payments of method "meal_card", per provider.
Result<std::vector<MealCardProviderSale>> payment_meal_card_providers(db::Db& db, const ReportRows& rows);
// One entry per provider text (compared exactly), counter list first; largest revenue first, first-seen order
// among equals.
std::vector<MealCardProviderSale> meal_card_providers_merge(const std::vector<MealCardProviderSale>& counter,
                                                            const std::vector<MealCardProviderSale>& payments);

struct AccountSales {
  double total = 0;
  std::int64_t count = 0;
};
// Counter orders charged to a customer account (paid or not).
Result<AccountSales> counter_account_sales(db::Db& db, const ReportRows& rows);

// ---- checks ----

struct UnfiscalizedChecks {
  std::int64_t count = 0;
  double total = 0;
};
// Closed checks without a fiscal receipt number: settled in the range, or with no settled day and closed in
// its window.
Result<UnfiscalizedChecks> unfiscalized_checks(db::Db& db, std::string_view first_day, std::string_view last_day);

// Tips by the method of the payment that carried them: a tip goes where its payment's money went, into the
// drawer, onto a terminal, or onto the customer's account with a check closed to it.
struct TipTotals {
  double total = 0;
  double cash = 0;       // "nakit"
  double card = 0;       // "kart"
  double meal_card = 0;  // "meal_card"
  double account = 0;    // "account"
};
// Tips taken with the payments settled in the range.
Result<TipTotals> tip_totals(db::Db& db, std::string_view first_day, std::string_view last_day);
// The tips per closing staff member are tips_by_closing_staff (pos/tips/tip_store.hpp), shared with the tip
// report and the tip pool.

struct WasteSection {
  double cost = 0;
  std::vector<WasteEntry> items;  // largest quantity first
};

struct WriteOffSection {
  double total = 0;
  std::int64_t count = 0;
  std::vector<WriteOffEntry> entries;  // latest first
};
// Checks written off with a settled day in the range, each with its unpaid remainder (never below 0).
Result<WriteOffSection> write_offs_for_days(db::Db& db, std::string_view first_day, std::string_view last_day);

// What a written-off check collected before it was written off (its interim payments, what its guests paid by
// QR): money the takings hold although none of the check's lines is sold. Per check, ascending.
struct WriteOffTaking {
  std::int64_t check_id = 0;
  double amount = 0;  // unrounded
};
// The payment rows of written-off checks settled on the business days `first_day` to `last_day`, as the day's
// takings count them.
Result<std::vector<WriteOffTaking>> write_off_takings_for_days(db::Db& db, std::string_view first_day,
                                                               std::string_view last_day);
// The payment rows of written-off checks taken in the window [start, end), as the Z's takings count them.
Result<std::vector<WriteOffTaking>> write_off_takings_in_range(db::Db& db, std::string_view start,
                                                               std::optional<std::string_view> end);
// Their sum, rounded to the kuruş.
double write_off_takings_total(const std::vector<WriteOffTaking>& takings);

// One closed check as the seating figures read it.
struct SeatingRow {
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::int64_t guest_count = 0;
};
// Closed checks, guests, the average minutes from opening to closing (one decimal) and the closed checks per
// table (two decimals; 0 without tables). A time that does not read, or a negative duration, stays out of
// the average only.
SeatingStats seating_stats(const std::vector<SeatingRow>& rows, std::int64_t table_count);
// The checks closed on the day: settled on it, or with no settled day and closed in its window. A table count
// that cannot be read counts as 0 tables.
Result<SeatingStats> seating_for_day(db::Db& db, std::string_view day);
// The number of tables; 0 when it cannot be read.
std::int64_t table_count_or_zero(db::Db& db);

struct UnverifiedSection {
  std::vector<UnverifiedPayment> payments;  // oldest first
  double total = 0;
};
// Payments flagged for verification and settled in the range; "-" as the table when the check is gone.
Result<UnverifiedSection> unverified_payments_for_days(db::Db& db, std::string_view first_day,
                                                       std::string_view last_day);

// What cash rounding added to or took from the closed checks settled in the range.
Result<double> cash_rounding_diff_for_days(db::Db& db, std::string_view first_day, std::string_view last_day);

// What the sales gave off their lines, and the service charges of their checks (lira, to the kuruş).
struct DiscountSection {
  double discount = 0;
  double service_charge = 0;
};
// The sales of the business days `first_day` to `last_day` as the day report counts them: the counter
// orders' discounts, and per check what its orders' lines came to less what it was charged for them (its
// orders' discounts and its menu allowances).
Result<DiscountSection> discounts_for_days(db::Db& db, std::string_view first_day, std::string_view last_day);
// The same for the sales of the window [start, end).
Result<DiscountSection> discounts_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end);

// ---- the same sections over a window of time ----
//
// The Z report of one business day takes its sections over the day's own window [start, end) (no end while
// the day is open) rather than over its dates: two days opened and closed on one date each count only what
// happened between their own opening and close. Checks count by when they were closed, payments by when they
// were taken, waste by when it was written off.

// Closed checks without a fiscal receipt number, closed in the window.
Result<UnfiscalizedChecks> unfiscalized_checks_in_range(db::Db& db, std::string_view start,
                                                        std::optional<std::string_view> end);
// Tips taken with the payments of the window.
Result<TipTotals> tip_totals_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end);
// Stock written off as waste in the window; an item whose waste sums to nothing is left out.
Result<WasteSection> waste_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end);
// Checks written off in the window.
Result<WriteOffSection> write_offs_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end);
// The checks closed in the window.
Result<SeatingStats> seating_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end);
// Payments of the window flagged for verification.
Result<UnverifiedSection> unverified_payments_in_range(db::Db& db, std::string_view start,
                                                       std::optional<std::string_view> end);
// What cash rounding added to or took from the checks closed in the window.
Result<double> cash_rounding_diff_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end);

}  // namespace morvika::pos
