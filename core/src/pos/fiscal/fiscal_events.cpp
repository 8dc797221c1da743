#include "pos/fiscal/fiscal_events.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <span>

#include "logging/log.hpp"
#include "pos/business/distribution.hpp"
#include "pos/day/z_numbers.hpp"
#include "pos/menu/menu_store.hpp"
#include "pos/alloc/alloc.hpp"
#include "pos/refunds/refund_lines.hpp"
#include "pos/refunds/refund_split.hpp"
#include "pos/sessions/remote_orders.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::fiscal";

// The sale's lines grouped by order and business; a failed read only costs the split: the event is then
// recorded whole under business 1.
std::vector<OrderBusinessShare> shares_or_none(Result<std::vector<OrderBusinessShare>> read, std::string_view what) {
  if (read) return std::move(*read);
  log::warn(kLogTarget, "{} isletme toplamlari okunamadi, tek satir yaziliyor: {}", what, read.error().chain());
  return {};
}

// Sums, per business, what `part(order rows, row index)` gives each row of each order (the rows come grouped
// by order), ascending by business.
template <class Part>
std::map<std::int64_t, std::int64_t> per_business(std::span<const OrderBusinessShare> rows, Part part) {
  std::map<std::int64_t, std::int64_t> out;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    while (end < rows.size() && rows[end].order_local_id == rows[i].order_local_id) ++end;
    const auto order = rows.subspan(i, end - i);
    const std::vector<std::int64_t> parts = part(order);
    for (std::size_t k = 0; k < order.size(); ++k) {
      auto& business = out[order[k].business_id];
      business = i64_add_saturating(business, parts[k]);
    }
    i = end;
  }
  return out;
}

// What each business sold, ascending by business: its part of each order (order_business_sold) and of the
// check's service charge (business_service_charges), as the business reports count it, so the parts add up to
// what the sale took.
std::map<std::int64_t, std::int64_t> business_sales(std::span<const OrderBusinessShare> rows) {
  auto out = per_business(rows, order_business_sold);
  for (const auto& [business, charge] : business_service_charges(rows)) {
    auto& sold = out[business];
    sold = i64_add_saturating(sold, charge);
  }
  return out;
}

// The part of the sales' cash rounding each business's sale holds (what it sold beyond its lines less its part
// of the discounts), ascending by business.
std::map<std::int64_t, std::int64_t> business_roundings(std::span<const OrderBusinessShare> rows) {
  return per_business(rows, [](std::span<const OrderBusinessShare> order) {
    std::vector<std::int64_t> rounding = order_business_sold(order);
    const std::vector<std::int64_t> discounts = order_business_discounts(order);
    for (std::size_t k = 0; k < order.size(); ++k)
      rounding[k] = kurus_sub_saturating(rounding[k], kurus_sub_saturating(order[k].line_total_cents, discounts[k]));
    return rounding;
  });
}

// The business of an event that is not split: the one its sale belongs to, business 1 when it has none.
std::int64_t only_business(const std::map<std::int64_t, std::int64_t>& sales) {
  return sales.empty() ? 1 : sales.begin()->first;
}

// A business's own item lines, selected by `sql` over the parameters; an unreadable line list leaves the
// array empty.
template <class... Params>
Json item_lines(db::Db& db, std::string_view what, const std::string& sql, const Params&... params) {
  auto read = [&]() -> Result<Json> {
    auto st = TRY(db.query(sql, params...));
    Json lines = Json::array();
    while (TRY(st.step())) lines.push_back(write_sorted(TRY(fiscal_line_from_row(st))));
    return lines;
  };
  auto lines = read();
  if (lines) return std::move(*lines);
  log::warn(kLogTarget, "{} kalemleri okunamadi: {}", what, lines.error().chain());
  return Json::array();
}

Json order_business_lines(db::Db& db, std::int64_t order_id, std::int64_t business_id) {
  static const std::string sql =
      "SELECT name_snapshot, qty, unit_price, line_total, vat_rate FROM order_items "
      "WHERE order_local_id = ?1 AND business_id = ?2 AND status != 'void' ORDER BY local_id";
  return item_lines(db, fmt::format("siparis #{} isletme {}", order_id, business_id), sql, order_id, business_id);
}

// The lines of the business on the check's orders that count as sold, as the check's split counts them, then
// its QR lines the check kept.
Json check_business_lines(db::Db& db, std::int64_t check_id, std::int64_t business_id) {
  static const std::string sql = fmt::format(
      "SELECT name, qty, unit_price, line_total, vat_rate FROM ("
      "SELECT 0 AS kind, oi.local_id AS id, oi.name_snapshot AS name, oi.qty AS qty, oi.unit_price AS unit_price, "
      "oi.line_total AS line_total, oi.vat_rate AS vat_rate FROM order_items oi "
      "JOIN orders o ON o.local_id = oi.order_local_id WHERE o.session_local_id = ?1 AND oi.business_id = ?2 "
      "AND o.status != 'void' AND oi.status != 'void' AND o.source NOT IN ('personel', 'bedelsiz') "
      "UNION ALL SELECT 1, r.id, r.name_snapshot, r.qty, r.unit_price, r.line_total, r.vat_rate "
      "FROM session_remote_items r WHERE r.session_local_id = ?1 AND {} = ?2) ORDER BY kind, id",
      kKeptLineBusiness);
  return item_lines(db, fmt::format("adisyon #{} isletme {}", check_id, business_id), sql, check_id, business_id);
}

// A refunded line in the form of an item line: its refunded amount as the line total, the rate of the
// order's line it gives back (none when it names none).
Json refunded_line(const std::vector<RefundableLine>& order_lines, const RefundLineInput& line) {
  std::optional<double> vat;
  const auto targets = refund_line_targets(order_lines, line);
  if (!targets.empty()) vat = targets.front()->vat_rate;
  const double unit = line.qty > 0 ? line.amount / static_cast<double>(line.qty) : line.amount;
  return write_sorted(FiscalLine{.name = line.name,
                                 .qty = line.qty,
                                 .unit_price_kurus = lira_to_kurus(unit),
                                 .line_total_kurus = lira_to_kurus(line.amount),
                                 .vat = vat});
}

// Each business's part of a refund's fiscal lines ("IADE %<rate>", one per rate): every line of the whole refund
// shared over the businesses by what each gives back at its rate (`weights`: per business, kuruş per VAT code),
// or by their shares where none gives back at it, so that the businesses' lines add up to the refund's, rate by
// rate. In the order of `shares`.
std::vector<Json> refund_business_lines(const Json& whole_lines, const std::vector<std::int64_t>& shares,
                                        const std::vector<std::map<std::int64_t, std::int64_t>>& weights) {
  std::vector<Json> out(shares.size(), Json::array());
  if (!whole_lines.is_array()) return out;
  for (const Json& line : whole_lines) {
    if (!line.is_object() || !line.contains("vat") || !line.contains("unit_price_gross_kurus")) continue;
    if (!line["vat"].is_number_integer() || !line["unit_price_gross_kurus"].is_number_integer()) continue;
    const std::int64_t code = line["vat"].get<std::int64_t>();
    Weights by_business;
    bool weighed = false;
    for (std::size_t i = 0; i < shares.size(); ++i) {
      auto w = weights[i].find(code);
      const std::int64_t weight = w == weights[i].end() ? 0 : std::max<std::int64_t>(w->second, 0);
      weighed = weighed || weight > 0;
      by_business.emplace_back(static_cast<std::int64_t>(i), weight);
    }
    if (!weighed) {
      for (std::size_t i = 0; i < shares.size(); ++i) by_business[i].second = std::max<std::int64_t>(shares[i], 0);
    }
    for (const auto& [i, cents] : allocate_proportional(line["unit_price_gross_kurus"].get<std::int64_t>(), by_business)) {
      if (cents <= 0) continue;
      Json part = line;
      part["unit_price_gross_kurus"] = cents;
      out[static_cast<std::size_t>(i)].push_back(std::move(part));
    }
  }
  return out;
}

// One business's row of an event split over businesses: its share, its item lines and, for a sale, its
// summary lines per VAT rate and the parts of the cash rounding and of the service charge its share holds.
struct BusinessPart {
  std::int64_t business_id = 0;
  std::int64_t share_kurus = 0;
  Json lines;
  Json summary;
  std::int64_t rounding_kurus = 0;
  std::int64_t service_kurus = 0;
};

// A sale's business row states the business's own sale as a sale of one business states it: `total` its
// lines less its part of the discounts with its part of the service charge, `cash_rounding_diff` its part of
// the rounding (the two its share), `service_charge` its part of the charge, `lines` its summary lines; the
// whole sale's under "{whole}_total", "{whole}_cash_rounding_diff", "{whole}_service_charge" and
// "{whole}_lines" (whole: "check" or "order"), so that the files of the businesses add up to the sale and
// never count it twice.
void own_sale_of_business(Json& row, std::string_view whole, const BusinessPart& part) {
  std::int64_t rounding = 0;
  if (row.contains("cash_rounding_diff")) {
    rounding = part.rounding_kurus;
    row[fmt::format("{}_cash_rounding_diff", whole)] = row["cash_rounding_diff"];
    row["cash_rounding_diff"] = write_sorted(kurus_to_lira(rounding));
  }
  if (row.contains("service_charge")) {
    row[fmt::format("{}_service_charge", whole)] = row["service_charge"];
    row["service_charge"] = write_sorted(kurus_to_lira(part.service_kurus));
  }
  if (row.contains("total")) {
    row[fmt::format("{}_total", whole)] = row["total"];
    row["total"] = write_sorted(kurus_to_lira(kurus_sub_saturating(part.share_kurus, rounding)));
  }
  if (row.contains("lines")) {
    row[fmt::format("{}_lines", whole)] = row["lines"];
    row["lines"] = part.summary;
  }
}

// A refund's business row states the business's own part as a refund of one business states it: `amount` its
// share, `lines` its part of the refund's fiscal lines (refund_business_lines); the whole refund's under "{whole}_amount" and "{whole}_lines" (whole:
// "check" for an order sold on a check, "order" for a counter order), so that no file counts the refund twice.
void own_refund_of_business(Json& row, std::string_view whole, const BusinessPart& part) {
  if (row.contains("amount")) {
    row[fmt::format("{}_amount", whole)] = row["amount"];
    row["amount"] = write_sorted(kurus_to_lira(part.share_kurus));
  }
  if (row.contains("lines")) {
    row[fmt::format("{}_lines", whole)] = row["lines"];
    row["lines"] = part.summary;
  }
}

// Writes one row per part, in the given order, each payload carrying its `business` object (a payload that
// is not an object is written unchanged), all tied by `group`. With `whole`, each row states its business's
// own sale (own_sale_of_business), or of a "refund" its own refund (own_refund_of_business). Returns the id
// of the first row.
Result<std::int64_t> record_parts(db::Db& db, std::string_view kind, std::optional<std::int64_t> order_id,
                                  std::vector<BusinessPart> parts, std::string_view group, const Json& payload,
                                  std::optional<std::string_view> whole = std::nullopt) {
  std::int64_t total = 0;
  for (const BusinessPart& part : parts) total = i64_add_saturating(total, part.share_kurus);
  std::optional<std::int64_t> first;
  for (BusinessPart& part : parts) {
    Json row = payload;
    if (row.is_object()) {
      if (whole && kind == "refund") {
        own_refund_of_business(row, *whole, part);
      } else if (whole) {
        own_sale_of_business(row, *whole, part);
      }
      row["business"] = Json{{"id", part.business_id},
                             {"code", business_short_code(db, part.business_id)},
                             {"share_kurus", part.share_kurus},
                             {"total_kurus", total},
                             {"lines", std::move(part.lines)}};
    }
    auto id = TRY(fiscal_event_insert(db, kind, order_id, std::nullopt, row, part.business_id, std::nullopt, group));
    if (!first) first = id;
  }
  return first.value_or(0);
}

std::int64_t next_business_z_no(db::Db& db, std::int64_t business_id) {
  auto last = db.query_value<std::int64_t>(
      "SELECT COALESCE(MAX(business_z_no), 0) FROM fiscal_events WHERE business_id = ?1 AND kind = 'z_report'",
      business_id);
  if (!last) {
    log::warn(kLogTarget, "isletme {} Z numarasi okunamadi, 1 kullaniliyor: {}", business_id, last.error().chain());
    return 1;
  }
  return std::max(last->value_or(0), z_number_floor(db, business_z_floor_key(business_id))) + 1;
}

std::int64_t clamp_rate(double rate) {
  if (std::isnan(rate)) return 0;
  return static_cast<std::int64_t>(std::clamp(std::round(rate), 0.0, 65535.0));
}

// The summary lines of the orders' live items and, with a check, of the remote orders' lines kept with it;
// with a business, of its lines alone. A line stored without a rate is filed at the rate the till gives its own
// lines of an item without one.
Result<std::vector<FiscalSummaryLine>> summary_lines(db::Db& db, std::span<const std::int64_t> order_ids,
                                                     std::optional<std::int64_t> check_id,
                                                     std::optional<std::int64_t> business_id = std::nullopt) {
  std::vector<FiscalSummaryLine> out;
  if (order_ids.empty() && !check_id) return out;

  // One placeholder per order: the text depends only on how many there are, never on their values. Then the
  // rate of a line without one, then the business when there is one.
  const std::size_t fallback = order_ids.size() + (check_id ? 2 : 1);
  const std::size_t business_param = fallback + 1;
  const std::string business_of_item = business_id ? fmt::format(" AND business_id = ?{}", business_param) : "";
  const std::string business_of_kept =
      business_id ? fmt::format(" AND COALESCE(business_id, 1) = ?{}", business_param) : "";
  std::vector<std::string> parts;
  if (!order_ids.empty()) {
    std::string placeholders;
    for (size_t i = 1; i <= order_ids.size(); ++i) placeholders += fmt::format("{}?{}", i == 1 ? "" : ", ", i);
    parts.push_back(fmt::format(
        "SELECT COALESCE(vat_rate, ?{}) AS rate, line_total FROM order_items WHERE order_local_id IN ({}) AND "
        "status != 'void'{}",
        fallback, placeholders, business_of_item));
  }
  if (check_id) {
    parts.push_back(fmt::format(
        "SELECT COALESCE(vat_rate, ?{}) AS rate, line_total FROM session_remote_items WHERE session_local_id = ?{}{}",
        fallback, order_ids.size() + 1, business_of_kept));
  }
  auto st =
      TRY(db.prepare(fmt::format("SELECT rate, COALESCE(SUM(line_total), 0) FROM ({}) GROUP BY rate "
                                 "HAVING SUM(line_total) > 0.001 ORDER BY rate ASC",
                                 fmt::join(parts, " UNION ALL "))));
  for (size_t i = 0; i < order_ids.size(); ++i) st.bind(static_cast<int>(i + 1), order_ids[i]);
  if (check_id) st.bind(static_cast<int>(order_ids.size() + 1), *check_id);
  st.bind(static_cast<int>(fallback), menu_item_vat_rate(db, std::nullopt));
  if (business_id) st.bind(static_cast<int>(business_param), *business_id);
  while (TRY(st.step())) {
    double rate = TRY(columns::f64(st, 0));
    double gross = TRY(columns::f64(st, 1));
    out.push_back({.name = fmt::format("SATIS %{:.0f}", rate),
                   .qty = 1,
                   .unit_price_gross_kurus = lira_to_kurus(gross),
                   .vat = clamp_rate(rate)});
  }
  return out;
}

// A business's summary lines of a sale, as summary_lines reads them; an unreadable list leaves the array empty.
Json business_summary(db::Db& db, std::span<const std::int64_t> order_ids, std::optional<std::int64_t> check_id,
                      std::int64_t business_id) {
  auto lines = summary_lines(db, order_ids, check_id, business_id);
  if (lines) return write_sorted(*lines);
  log::warn(kLogTarget, "isletme {} KDV satirlari okunamadi: {}", business_id, lines.error().chain());
  return Json::array();
}

}  // namespace

Result<std::int64_t> fiscal_event_insert(db::Db& db, std::string_view kind, std::optional<std::int64_t> order_local_id,
                                         std::optional<std::int64_t> day_session_id, const Json& payload,
                                         std::int64_t business_id, std::optional<std::int64_t> business_z_no,
                                         std::optional<std::string_view> group_uid) {
  TRY(db.run(
      "INSERT INTO fiscal_events (kind, order_local_id, day_session_id, payload_json, created_at, "
      "export_status, business_id, business_z_no, group_uid) VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8)",
      kind, order_local_id, day_session_id, to_text(payload), now_store(), business_id, business_z_no, group_uid));
  return db.last_insert_rowid();
}

Result<std::int64_t> fiscal_events_record(db::Db& db, std::string_view kind, std::optional<std::int64_t> order_local_id,
                                          const Json& payload) {
  if (!order_local_id)
    return fiscal_event_insert(db, kind, std::nullopt, std::nullopt, payload, 1, std::nullopt, std::nullopt);

  const std::int64_t order = *order_local_id;
  const auto rows = shares_or_none(business_order_lines_of_order(db, order), fmt::format("siparis #{}", order));
  const auto sales = business_sales(rows);
  if (sales.size() < 2) {
    return fiscal_event_insert(db, kind, order, std::nullopt, payload, only_business(sales), std::nullopt,
                               std::nullopt);
  }
  const auto roundings = business_roundings(rows);
  std::vector<BusinessPart> parts;
  const std::int64_t ids[] = {order};
  for (const auto& [business, sold] : sales)
    parts.push_back({business, sold, order_business_lines(db, order, business),
                     business_summary(db, ids, std::nullopt, business), roundings.at(business)});
  return record_parts(db, kind, order, std::move(parts), fmt::format("{}-o{}", kind, order), payload, "order");
}

namespace {

// Writes a restatement: one row per business of `shares` (ascending), each payload carrying a `business` object
// with what the business stood at (`filed`, 0 when absent) and stands at now, the sum of the shares and its item
// lines (`lines_of(business)`), all tied by `group`. Returns the id of the first row.
template <class Lines>
Result<std::int64_t> record_restatement(db::Db& db, std::string_view kind, std::optional<std::int64_t> order_id,
                                        const std::map<std::int64_t, std::int64_t>& shares,
                                        const std::map<std::int64_t, std::int64_t>& filed, const std::string& group,
                                        const Json& payload, Lines lines_of) {
  std::int64_t total = 0;
  for (const auto& [business, share] : shares) total = i64_add_saturating(total, share);
  std::optional<std::int64_t> first;
  for (const auto& [business, share] : shares) {
    Json row = payload;
    if (row.is_object()) {
      auto was = filed.find(business);
      row["business"] = Json{{"id", business},
                             {"code", business_short_code(db, business)},
                             {"previous_share_kurus", was == filed.end() ? 0 : was->second},
                             {"share_kurus", share},
                             {"total_kurus", total},
                             {"lines", lines_of(business)}};
    }
    auto id = TRY(fiscal_event_insert(db, kind, order_id, std::nullopt, row, business, std::nullopt, group));
    if (!first) first = id;
  }
  return first.value_or(0);
}

// What each business stands at in the ledger for the order: the share of its last "sale" or "sale_amend" row
// (the whole total of a row that is not split), nothing after a "void_sale". Ascending by business.
Result<std::map<std::int64_t, std::int64_t>> filed_shares(db::Db& db, std::int64_t order) {
  std::map<std::int64_t, std::int64_t> out;
  auto st = TRY(
      db.query("SELECT kind, business_id, payload_json FROM fiscal_events WHERE order_local_id = ?1 AND kind IN "
               "('sale', 'sale_amend', 'void_sale') ORDER BY id",
               order));
  while (TRY(st.step())) {
    const std::string kind = TRY(columns::text(st, 0));
    const std::int64_t business = TRY(columns::i64(st, 1));
    if (kind == "void_sale") {
      out[business] = 0;
      continue;
    }
    std::int64_t share = 0;
    auto payload = parse_json(TRY(columns::text(st, 2)));
    if (payload && payload->is_object()) {
      const Json& p = *payload;
      if (auto b = p.find("business"); b != p.end() && b->is_object() && b->contains("share_kurus") &&
                                       (*b)["share_kurus"].is_number_integer()) {
        share = (*b)["share_kurus"].get<std::int64_t>();
      } else if (auto t = p.find("total"); t != p.end() && t->is_number()) {
        share = lira_to_kurus(t->get<double>());
      }
    }
    out[business] = share;
  }
  return out;
}

}  // namespace

Result<std::int64_t> fiscal_order_restate_record(db::Db& db, std::string_view kind, std::int64_t order_local_id,
                                                 const Json& payload) {
  const std::int64_t order = order_local_id;
  const auto filed = TRY(filed_shares(db, order));
  const bool voided = kind == "void_sale";
  std::map<std::int64_t, std::int64_t> shares;  // business -> the share the row states
  if (voided) {
    // Nothing was filed, so nothing is undone.
    if (filed.empty()) return 0;
    // A business an earlier amendment brought to 0 has nothing left to undo.
    for (const auto& [business, share] : filed) {
      if (share != 0) shares.emplace(business, share);
    }
    if (shares.empty()) shares = filed;
  } else {
    shares =
        business_sales(shares_or_none(business_order_lines_of_order(db, order), fmt::format("siparis #{}", order)));
    for (const auto& [business, was] : filed) shares.try_emplace(business, 0);
    // One business all along: it stands for the order's whole total, cash rounding included, as its sale did.
    if (shares.size() == 1) {
      auto total = TRY(db.query_value<double>("SELECT total FROM orders WHERE local_id = ?1", order));
      shares.begin()->second = lira_to_kurus(total.value_or(0));
    }
  }
  if (shares.empty()) shares[1] = 0;

  const std::int64_t n = TRY(db.query_value<std::int64_t>("SELECT COUNT(DISTINCT COALESCE(group_uid, id)) FROM "
                                                          "fiscal_events WHERE order_local_id = ?1 AND kind = ?2",
                                                          order, kind))
                             .value_or(0) +
                         1;
  return record_restatement(db, kind, order, shares, filed, fmt::format("{}-o{}-{}", kind, order, n), payload,
                            [&](std::int64_t business) { return order_business_lines(db, order, business); });
}

std::map<std::int64_t, std::int64_t> fiscal_check_business_sales(db::Db& db, std::int64_t check_id) {
  return business_sales(
      shares_or_none(business_order_lines_of_check(db, check_id), fmt::format("adisyon #{}", check_id)));
}

Result<std::int64_t> fiscal_check_amend_record(db::Db& db, const Session& check,
                                               const std::map<std::int64_t, std::int64_t>& before,
                                               const Json& payload) {
  std::map<std::int64_t, std::int64_t> shares = fiscal_check_business_sales(db, check.local_id);
  for (const auto& [business, was] : before) shares.try_emplace(business, 0);
  if (shares.empty()) shares[1] = 0;
  const std::string prefix = fmt::format("sale_amend-s{}-", check.local_id);
  const std::int64_t n = TRY(db.query_value<std::int64_t>("SELECT COUNT(DISTINCT group_uid) FROM fiscal_events WHERE "
                                                          "kind = 'sale_amend' AND substr(group_uid, 1, ?2) = ?1",
                                                          prefix, static_cast<std::int64_t>(prefix.size())))
                             .value_or(0) +
                         1;
  return record_restatement(db, "sale_amend", std::nullopt, shares, before, fmt::format("{}{}", prefix, n), payload,
                            [&](std::int64_t business) { return check_business_lines(db, check.local_id, business); });
}

Result<std::int64_t> fiscal_check_events_record(db::Db& db, std::string_view kind, const Session& check,
                                                const Json& payload) {
  const auto rows =
      shares_or_none(business_order_lines_of_check(db, check.local_id), fmt::format("adisyon #{}", check.local_id));
  const auto sales = business_sales(rows);
  if (sales.size() < 2) {
    return fiscal_event_insert(db, kind, std::nullopt, std::nullopt, payload, only_business(sales), std::nullopt,
                               std::nullopt);
  }
  // The check's live orders as they stand now: the caller's record may have been read without them.
  std::vector<std::int64_t> live;
  {
    auto st = TRY(db.query("SELECT local_id FROM orders WHERE session_local_id = ?1 AND status != 'void' ORDER BY "
                           "local_id",
                           check.local_id));
    while (TRY(st.step())) live.push_back(TRY(columns::i64(st, 0)));
  }
  const auto roundings = business_roundings(rows);
  const auto services = business_service_charges(rows);
  std::vector<BusinessPart> parts;
  for (const auto& [business, sold] : sales) {
    const auto service = services.find(business);
    parts.push_back({business, sold, check_business_lines(db, check.local_id, business),
                     business_summary(db, live, check.local_id, business), roundings.at(business),
                     service == services.end() ? 0 : service->second});
  }
  // A check closed again after a reopening is another sale of it.
  std::string group = fmt::format("{}-s{}", kind, check.local_id);
  if (check.reopen_rev > 0) group += fmt::format("-r{}", check.reopen_rev);
  return record_parts(db, kind, std::nullopt, std::move(parts), group, payload, "check");
}

Result<std::int64_t> fiscal_refund_events_record(db::Db& db, std::int64_t refund_local_id, std::int64_t order_local_id,
                                                 const Json& payload) {
  const std::int64_t order = order_local_id;
  const auto sales =
      business_sales(shares_or_none(business_order_lines_of_order(db, order), fmt::format("siparis #{}", order)));
  if (sales.size() < 2) {
    return fiscal_event_insert(db, "refund", order, std::nullopt, payload, only_business(sales), std::nullopt,
                               std::nullopt);
  }

  std::map<std::int64_t, std::int64_t> shares;
  for (const RefundShare& part : TRY(refund_split_by_business(db, refund_local_id))) {
    auto& share = shares[part.business_id.value_or(kBusinessOfUnsplitRefunds)];
    share = i64_add_saturating(share, part.amount_cents);
  }
  const auto by_lines = TRY(refund_line_parts(db, refund_local_id));
  const std::vector<RefundableLine> order_lines = TRY(refundable_lines(db, order, false));
  const auto code_of = [](double rate) {
    return static_cast<std::int64_t>(std::clamp(std::round(rate), 0.0, 65535.0));
  };
  std::vector<BusinessPart> parts;
  std::vector<std::int64_t> part_shares;
  std::vector<std::map<std::int64_t, std::int64_t>> part_weights;  // what each part gives back at each VAT code
  for (const auto& [business, share] : shares) {
    if (share == 0) continue;
    Json lines = Json::array();
    std::map<std::int64_t, std::int64_t> by_code;
    if (by_lines) {
      for (const RefundLinePart& part : *by_lines) {
        if (part.business_id.value_or(kBusinessOfUnsplitRefunds) != business) continue;
        lines.push_back(refunded_line(order_lines, part.line));
        const auto targets = refund_line_targets(order_lines, part.line);
        const double rate = targets.empty() ? menu_item_vat_rate(db, std::nullopt) : targets.front()->vat_rate;
        by_code[code_of(rate)] += lira_to_kurus(part.line.amount);
      }
    } else {
      // A refund in proportion takes back the same part of each of the business's lines.
      lines = order_business_lines(db, order, business);
      std::int64_t sold = 0;
      for (const RefundableLine& l : order_lines)
        if (l.business_id == business) sold += std::max<std::int64_t>(lira_to_kurus(l.line_total) - l.campaign_cents, 0);
      for (const RefundableLine& l : order_lines) {
        if (l.business_id != business || sold <= 0) continue;
        const std::int64_t net = std::max<std::int64_t>(lira_to_kurus(l.line_total) - l.campaign_cents, 0);
        by_code[code_of(l.vat_rate)] += std::llround(static_cast<double>(share) * static_cast<double>(net) /
                                                     static_cast<double>(sold));
      }
    }
    parts.push_back({business, share, std::move(lines)});
    part_shares.push_back(share);
    part_weights.push_back(std::move(by_code));
  }
  const Json whole_lines = payload.is_object() && payload.contains("lines") ? payload["lines"] : Json::array();
  std::vector<Json> own_lines = refund_business_lines(whole_lines, part_shares, part_weights);
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i].summary = std::move(own_lines[i]);
  if (parts.empty()) {
    return fiscal_event_insert(db, "refund", order, std::nullopt, payload, 1, std::nullopt, std::nullopt);
  }
  const auto check = TRY(db.query_value<std::int64_t>(
      "SELECT COALESCE(session_local_id, 0) FROM orders WHERE local_id = ?1", order));
  const std::string_view whole = check.value_or(0) != 0 ? "check" : "order";
  // An order may be refunded more than once: each refund is an event of its own.
  return record_parts(db, "refund", order, std::move(parts), fmt::format("refund-o{}-r{}", order, refund_local_id),
                      payload, whole);
}

Result<std::vector<std::int64_t>> fiscal_z_events_record(db::Db& db, std::int64_t day_session_id,
                                                         std::int64_t global_z_no, const BusinessTotals& totals,
                                                         const Json& base_payload) {
  BusinessTotals pairs = totals.empty() ? BusinessTotals{{1, 0}} : totals;
  const std::string group = fmt::format("z-d{}", day_session_id);
  // A day closed again after a reopening has one final Z per business: the earlier close's row is replaced
  // under the number it was given, and a business it named that this close does not has nothing left.
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> earlier;  // business -> (row id, Z number)
  {
    auto st =
        TRY(db.query("SELECT business_id, id, business_z_no FROM fiscal_events WHERE kind = 'z_report' AND "
                     "day_session_id = ?1 ORDER BY id DESC",
                     day_session_id));
    while (TRY(st.step())) {
      earlier[TRY(columns::i64(st, 0))] = {TRY(columns::i64(st, 1)), TRY(columns::opt_i64(st, 2)).value_or(0)};
    }
  }
  for (const auto& [business, row] : earlier) {
    const bool named = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == business; });
    if (!named) pairs.emplace_back(business, 0);
  }
  std::vector<std::int64_t> ids;
  ids.reserve(pairs.size());
  for (auto [business, total_kurus] : pairs) {
    const auto replaced = earlier.find(business);
    const std::int64_t z_no = replaced != earlier.end() ? replaced->second.second : next_business_z_no(db, business);
    Json row = base_payload;
    if (row.is_object()) {
      row["business"] = Json{{"id", business},
                             {"code", business_short_code(db, business)},
                             {"z_no", z_no},
                             {"global_z_no", global_z_no},
                             {"total_kurus", total_kurus}};
    }
    if (replaced == earlier.end()) {
      ids.push_back(TRY(fiscal_event_insert(db, "z_report", std::nullopt, day_session_id, row, business, z_no, group)));
      continue;
    }
    // Pending again, so that the export hands the final Z on under the same id.
    TRY(
        db.run("UPDATE fiscal_events SET payload_json = ?2, created_at = ?3, export_status = 'pending', exported_at = "
               "NULL WHERE id = ?1",
               replaced->second.first, to_text(row), now_store()));
    ids.push_back(replaced->second.first);
  }
  return ids;
}

std::string business_short_code(db::Db& db, std::int64_t business_id) {
  auto code =
      db.query_value<std::optional<std::string>>("SELECT short_code FROM businesses WHERE id = ?1", business_id);
  if (code && *code && **code) return ***code;
  return std::to_string(business_id);
}

Result<std::vector<FiscalSummaryLine>> fiscal_lines_by_vat_rate(db::Db& db, std::span<const std::int64_t> order_ids) {
  return summary_lines(db, order_ids, std::nullopt);
}

Result<std::vector<FiscalSummaryLine>> fiscal_check_lines_by_vat_rate(db::Db& db, std::int64_t check_id,
                                                                      std::span<const std::int64_t> order_ids) {
  return summary_lines(db, order_ids, check_id);
}

Result<FiscalLine> fiscal_line_from_row(const db::Statement& st) {
  FiscalLine line;
  line.name = TRY(columns::text(st, 0));
  line.qty = TRY(columns::i64(st, 1));
  line.unit_price_kurus = lira_to_kurus(TRY(columns::f64(st, 2)));
  line.line_total_kurus = lira_to_kurus(TRY(columns::f64(st, 3)));
  line.vat = TRY(columns::opt_f64(st, 4));
  return line;
}

}  // namespace morvika::pos
