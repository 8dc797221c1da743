// The fiscal event ledger: one append-only row of `fiscal_events` per money event a fiscal register would
// have to know (sale, refund, amendment, void, write-off, Z report), with its full description as compact
// JSON whose keys are in ascending byte order. Rows are written inside the transaction of the operation that
// causes them, so a sale that rolls back leaves no event; the export (fiscal_export.hpp) hands them on later.
//
// None of these functions opens a transaction: each runs inside its caller's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "pos/records/session.hpp"
#include "util/json.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One ledger row as the store reads it.
struct FiscalEvent {
  std::int64_t id = 0;
  std::string kind;
  std::optional<std::int64_t> order_local_id;
  std::optional<std::int64_t> day_session_id;
  std::string payload_json;
  std::string created_at;
  std::optional<std::string> exported_at;
  std::string export_status;
  std::int64_t business_id = 1;
  std::optional<std::int64_t> business_z_no;
  std::optional<std::string> group_uid;

  friend bool operator==(const FiscalEvent&, const FiscalEvent&) = default;
};

// One item line of an order, as a split event lists a business's own items.
struct FiscalLine {
  std::string name;
  std::int64_t qty = 0;
  std::int64_t unit_price_kurus = 0;
  std::int64_t line_total_kurus = 0;
  std::optional<double> vat;  // the line's rate as stored; none when it has none

  static constexpr std::string_view kRecordName = "FiscalLine";
  template <class V>
  static void fields(V& v) {
    v.required("name", &FiscalLine::name);
    v.required("qty", &FiscalLine::qty);
    v.required("unit_price_kurus", &FiscalLine::unit_price_kurus);
    v.required("line_total_kurus", &FiscalLine::line_total_kurus);
    v.optional("vat", &FiscalLine::vat);
  }
  friend bool operator==(const FiscalLine&, const FiscalLine&) = default;
};

// One line per VAT rate of a sale: what a fiscal register prints as "SATIS %20".
struct FiscalSummaryLine {
  std::string name;
  std::int64_t qty = 1;
  std::int64_t unit_price_gross_kurus = 0;
  std::int64_t vat = 0;  // the rate, whole percent, 0..65535

  static constexpr std::string_view kRecordName = "FiscalSummaryLine";
  template <class V>
  static void fields(V& v) {
    v.required("name", &FiscalSummaryLine::name);
    v.required("qty", &FiscalSummaryLine::qty);
    v.required("unit_price_gross_kurus", &FiscalSummaryLine::unit_price_gross_kurus);
    v.required("vat", &FiscalSummaryLine::vat);
  }
  friend bool operator==(const FiscalSummaryLine&, const FiscalSummaryLine&) = default;
};

// Writes one "pending" row stamped now and returns its id.
Result<std::int64_t> fiscal_event_insert(db::Db& db, std::string_view kind, std::optional<std::int64_t> order_local_id,
                                         std::optional<std::int64_t> day_session_id, const Json& payload,
                                         std::int64_t business_id, std::optional<std::int64_t> business_z_no,
                                         std::optional<std::string_view> group_uid);

// Records an event and returns the id of its first row. Without an order, or for an order whose non-void
// items belong to at most one business, one row is written with the payload unchanged (under that business,
// business 1 when the order has none or none is named). An order spread over two or more businesses gets one
// row per business, tied together by the group uid "{kind}-o{order}", each payload carrying a `business`
// object: `share_kurus` what the business sold (its lines less its part of the order's discount, as the
// business reports count it), `total_kurus` the sum of the shares, and its own item lines. Each such row
// states its business's own sale as the row of a sale of one business does: `total` its lines less its part
// of the discount, `cash_rounding_diff` (when the payload has one) its part of the rounding, the two its share
// in lira, and `lines` its summary lines per VAT rate; the order's own are kept as `order_total`,
// `order_cash_rounding_diff` and `order_lines`. The first failing write is returned;
// rows already written are left to the caller's transaction.
Result<std::int64_t> fiscal_events_record(db::Db& db, std::string_view kind, std::optional<std::int64_t> order_local_id,
                                          const Json& payload);

// Records a restatement of an order's recorded sale: "sale_amend" when its content or payment changed,
// "void_sale" when it was cancelled. The event reaches every business the sale was filed under (its "sale",
// and every restatement since) as well as every business the order's live lines belong to now: one row each,
// tied by the group uid "{kind}-o{order}-{n}" (n counting the order's restatements of that kind), each
// payload carrying a `business` object with `previous_share_kurus` (what the business stood at in the
// ledger), `share_kurus` (for an amendment its new share, 0 for a business the order no longer sells for;
// for a void the share undone), `total_kurus` (the sum of the shares) and `lines` (its live item lines). An
// order of one business all along is that business's whole total. A void goes to the businesses that still
// stand at something, and is not recorded when no sale of the order was filed. The first failing write is
// returned.
Result<std::int64_t> fiscal_order_restate_record(db::Db& db, std::string_view kind, std::int64_t order_local_id,
                                                 const Json& payload);

// Records an event of a whole check (its sale, reopening or write-off) as fiscal_events_record records one of
// an order, over the check's live orders and the QR lines it kept, without an order id: one row under the
// check's business when its lines belong to one, otherwise one row per business with its `business` object,
// tied by the group uid "{kind}-s{check}" ("-r{n}" added once the check has been reopened n times), its
// `total`, `cash_rounding_diff`, `service_charge` and `lines` the business's own, the check's kept as
// `check_total`, `check_cash_rounding_diff`, `check_service_charge` and `check_lines`. A business's share holds
// its part of the check's service charge and cash rounding, as the business reports count it.
Result<std::int64_t> fiscal_check_events_record(db::Db& db, std::string_view kind, const Session& check,
                                                const Json& payload);

// What each business's part of a check's sale comes to as it stands now, ascending by business: the shares
// fiscal_check_events_record files it with.
std::map<std::int64_t, std::int64_t> fiscal_check_business_sales(db::Db& db, std::int64_t check_id);

// Records a "sale_amend" of a closed check whose payment changed after its sale was filed (`before`: what
// fiscal_check_business_sales gave before the change): one row per business of before or of now, tied by the
// group uid "sale_amend-s{check}-{n}" (n counting the check's amendments), each with a `business` object of
// `previous_share_kurus`, `share_kurus`, `total_kurus` (the sum of the shares) and its item lines, as an
// order's restatement. The first failing write is returned.
Result<std::int64_t> fiscal_check_amend_record(db::Db& db, const Session& check,
                                               const std::map<std::int64_t, std::int64_t>& before,
                                               const Json& payload);

// Records the "refund" event of a stored refund of the order. An order of one business gets one row, as
// fiscal_events_record writes it. Otherwise each business the refund touches gets its own row, tied by the
// group uid "refund-o{order}-r{refund}": `share_kurus` its part of the refund (refund_split_by_business, a
// part without a business counted for business 1), `total_kurus` the whole refund, and `lines` its refunded
// lines (a refund by lines) or its items on the order (a refund in proportion). A database error of the split
// is returned.
Result<std::int64_t> fiscal_refund_events_record(db::Db& db, std::int64_t refund_local_id, std::int64_t order_local_id,
                                                 const Json& payload);

// (business id, total kuruş of the day) pairs of a day close.
using BusinessTotals = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Records the Z report of a day: one "z_report" row per business (business 1 with 0 when none is given), in
// the given order, each with the business's next own Z number and the group uid "z-d{day}". A day closed
// again after a reopening keeps one Z per business: the row of its earlier close is rewritten in place under
// its Z number and made pending again, and a business that close named and this one does not gets a total
// of 0. Returns the ids in that order, or the first failing write.
Result<std::vector<std::int64_t>> fiscal_z_events_record(db::Db& db, std::int64_t day_session_id,
                                                         std::int64_t global_z_no, const BusinessTotals& totals,
                                                         const Json& base_payload);

// The business's short code; the id as decimal text when the row is missing, the code is NULL or the read
// fails. Never fails.
std::string business_short_code(db::Db& db, std::int64_t business_id);

// One summary line per VAT rate over the non-void items of the orders (a line without a rate counts at
// 20 %), rates ascending, rates whose items sum to 0.001 lira or less left out. No orders: no lines, and
// the database is not touched.
Result<std::vector<FiscalSummaryLine>> fiscal_lines_by_vat_rate(db::Db& db, std::span<const std::int64_t> order_ids);

// The same over a check: its live orders' items and the lines of the remote orders kept with it
// (session_remote_items_keep), so that a check with nothing but remote orders still has its lines.
Result<std::vector<FiscalSummaryLine>> fiscal_check_lines_by_vat_rate(db::Db& db, std::int64_t check_id,
                                                                      std::span<const std::int64_t> order_ids);

// Maps an `order_items` row selected as (name_snapshot, qty, unit_price, line_total, vat_rate); a column of
// the wrong storage class fails the row.
Result<FiscalLine> fiscal_line_from_row(const db::Statement& st);

}  // namespace morvika::pos
