// Building the end-of-day report from the database, in two selections of the same record:
//
// - by business day key: the orders the day sold (day_order_ids), check payments by `settled_day`, refunds
//   by their `day`, and what went into the drawer or onto the terminal outside sales (movements, account
//   collections) within the windows of the days opened on that date, as their Zs count it. This is the report
//   of a business date as the day screens and the printed day report show it; what is still owed is counted
//   at the close of the date's business day, as its Z counts it.
// - by time window [start, end) (no end: still open): the orders sold in it (sold_order_ids), so that a
//   pay-later order counts when its money came in, the lines of a check when it was closed, everything else
//   by its own timestamp. This is the Z report of one business day from its opening to its close.
//
// Each step either fails the whole build with its error (product lines, counts, refunds, check payments,
// meal-card and account figures, the day bounds, shifts) or absorbs it, leaving zeros in its own fields
// (cash and package sums, cross-day corrections and the shared sections). The builders only read, on the
// caller's connection, and open no transaction: the caller's hold of the lock keeps the figures of one
// report consistent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/reports/eod_report.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The report of business day `day` ("%Y-%m-%d"); a key that is no date fails with day_utc_bounds' error.
Result<EndOfDayReport> end_of_day_report_for_day(db::Db& db, std::string_view day);
// The report of the window [start, end); both RFC 3339 texts. Its day is the start's date in the tenant's
// zone. Everything in it is of the window itself, the shared sections too (checks by when they were closed,
// payments by when they were taken), so that two business days on one date never count each other's rows.
Result<EndOfDayReport> end_of_day_range(db::Db& db, std::string_view start, std::optional<std::string_view> end);

// The stored form of a built report (the JSON of eod_json.hpp); none for no report.
std::optional<std::string> z_snapshot_encode(std::optional<EndOfDayReport> report);

// Product lines of [start, end) of one source kind: "sale" (everything but staff meals and complimentary
// orders), "personel" or "bedelsiz"; any other kind fails with "gecersiz kaynak: {}". Staff meals and
// complimentary lines are those of the orders created in the window. Sales are those of the orders on no
// check created in the window (paid or not) and those of the checks closed in it, so that a check's lines
// stand on the Z that holds its money: an open check's on none yet, a written-off check's on none. A check's
// lines include those of the remote orders (QR menu, waiters' phones) kept with it. Voided orders and lines
// left out. Largest revenue first.
Result<std::vector<ProductSale>> product_sales_in_range(db::Db& db, std::string_view start,
                                                        std::optional<std::string_view> end, std::string_view kind);
// The day builder's product lines of business day `day`: the orders on no check that sold on it (a pay-later
// order on the day it was collected), and the checks closed on it (day_checks) with their remote orders'
// lines. Largest revenue first, equal ones by the bytes of the name.
Result<std::vector<ProductSale>> sale_products_for_day(db::Db& db, std::string_view day);
// Staff-meal, respectively complimentary, lines of the orders of business day `day`.
Result<std::vector<ProductSale>> personnel_items_for_day(db::Db& db, std::string_view day);
Result<std::vector<ProductSale>> bedelsiz_items_for_day(db::Db& db, std::string_view day);

// Checks with at least one account payment: settled on `day`, respectively paid in the window.
Result<std::int64_t> account_sessions_for_day(db::Db& db, std::string_view day);
Result<std::int64_t> account_sessions_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end);

// The first and last business dates of a window: the date of each bound in the tenant's zone, or its text
// up to the first "T" when it is not an RFC 3339 time; no end gives the first date twice.
std::pair<std::string, std::string> report_day_keys(std::string_view start, std::optional<std::string_view> end);

}  // namespace morvika::pos
