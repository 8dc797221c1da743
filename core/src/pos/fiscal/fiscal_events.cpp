#include "pos/fiscal/fiscal_events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "logging/log.hpp"
#include "pos/alloc/alloc.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::fiscal";

// Non-void item totals of an order per business, in kuruş, ascending by business. A failed read only
// costs the split: the event is then recorded whole under business 1.
std::vector<std::pair<std::int64_t, std::int64_t>> order_business_totals(db::Db& db, std::int64_t order_id) {
  auto read = [&]() -> Result<std::vector<std::pair<std::int64_t, std::int64_t>>> {
    auto st =
        TRY(db.query("SELECT business_id, COALESCE(SUM(line_total), 0) FROM order_items "
                     "WHERE order_local_id = ?1 AND status != 'void' GROUP BY business_id ORDER BY business_id",
                     order_id));
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    while (TRY(st.step())) {
      auto business = TRY(columns::i64(st, 0));
      auto sum = TRY(columns::f64(st, 1));
      out.emplace_back(business, lira_to_kurus(sum));
    }
    return out;
  };
  auto totals = read();
  if (totals) return std::move(*totals);
  log::warn(kLogTarget, "siparis #{} isletme toplamlari okunamadi, tek satir yaziliyor: {}", order_id,
            totals.error().chain());
  return {};
}

// The business's own item lines of the order; an unreadable line list leaves the array empty.
Json business_lines(db::Db& db, std::int64_t order_id, std::int64_t business_id) {
  auto read = [&]() -> Result<Json> {
    auto st =
        TRY(db.query("SELECT name_snapshot, qty, unit_price, line_total, vat_rate FROM order_items "
                     "WHERE order_local_id = ?1 AND business_id = ?2 AND status != 'void' ORDER BY local_id",
                     order_id, business_id));
    Json lines = Json::array();
    while (TRY(st.step())) lines.push_back(write_sorted(TRY(fiscal_line_from_row(st))));
    return lines;
  };
  auto lines = read();
  if (lines) return std::move(*lines);
  log::warn(kLogTarget, "siparis #{} isletme {} kalemleri okunamadi: {}", order_id, business_id, lines.error().chain());
  return Json::array();
}

std::int64_t next_business_z_no(db::Db& db, std::int64_t business_id) {
  auto last = db.query_value<std::int64_t>(
      "SELECT COALESCE(MAX(business_z_no), 0) FROM fiscal_events WHERE business_id = ?1 AND kind = 'z_report'",
      business_id);
  if (!last) {
    log::warn(kLogTarget, "isletme {} Z numarasi okunamadi, 1 kullaniliyor: {}", business_id, last.error().chain());
    return 1;
  }
  return last->value_or(0) + 1;
}

std::int64_t clamp_rate(double rate) {
  if (std::isnan(rate)) return 0;
  return static_cast<std::int64_t>(std::clamp(std::round(rate), 0.0, 65535.0));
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
  auto businesses = order_business_totals(db, order);
  if (businesses.size() < 2) {
    std::int64_t business = businesses.empty() ? 1 : businesses.front().first;
    return fiscal_event_insert(db, kind, order, std::nullopt, payload, business, std::nullopt, std::nullopt);
  }

  std::int64_t total = 0;
  for (auto [_, kurus] : businesses) total = i64_add_saturating(total, kurus);
  // Each business's own total is its weight, so its share is exactly that total; a business whose items sum
  // to nothing or less weighs nothing and the order's total is spread over the others.
  auto shares = allocate_proportional(total, Weights(businesses.begin(), businesses.end()));
  const std::string group = fmt::format("{}-o{}", kind, order);

  std::optional<std::int64_t> first;
  for (auto [business, _] : businesses) {
    Json row = payload;
    if (row.is_object()) {
      row["business"] = Json{{"id", business},
                             {"code", business_short_code(db, business)},
                             {"share_kurus", shares[business]},
                             {"total_kurus", total},
                             {"lines", business_lines(db, order, business)}};
    }
    auto id = TRY(fiscal_event_insert(db, kind, order, std::nullopt, row, business, std::nullopt, group));
    if (!first) first = id;
  }
  return *first;
}

Result<std::vector<std::int64_t>> fiscal_z_events_record(db::Db& db, std::int64_t day_session_id,
                                                         std::int64_t global_z_no, const BusinessTotals& totals,
                                                         const Json& base_payload) {
  const BusinessTotals pairs = totals.empty() ? BusinessTotals{{1, 0}} : totals;
  const std::string group = fmt::format("z-d{}", day_session_id);
  std::vector<std::int64_t> ids;
  ids.reserve(pairs.size());
  for (auto [business, total_kurus] : pairs) {
    const std::int64_t z_no = next_business_z_no(db, business);
    Json row = base_payload;
    if (row.is_object()) {
      row["business"] = Json{{"id", business},
                             {"code", business_short_code(db, business)},
                             {"z_no", z_no},
                             {"global_z_no", global_z_no},
                             {"total_kurus", total_kurus}};
    }
    ids.push_back(TRY(fiscal_event_insert(db, "z_report", std::nullopt, day_session_id, row, business, z_no, group)));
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
  std::vector<FiscalSummaryLine> out;
  if (order_ids.empty()) return out;

  // One placeholder per order: the text depends only on how many there are, never on their values.
  std::string placeholders;
  for (size_t i = 1; i <= order_ids.size(); ++i) placeholders += fmt::format("{}?{}", i == 1 ? "" : ", ", i);
  auto st =
      TRY(db.prepare(fmt::format("SELECT COALESCE(vat_rate, 20) AS rate, COALESCE(SUM(line_total), 0) FROM order_items "
                                 "WHERE order_local_id IN ({}) AND status != 'void' GROUP BY COALESCE(vat_rate, 20) "
                                 "HAVING SUM(line_total) > 0.001 ORDER BY rate ASC",
                                 placeholders)));
  for (size_t i = 0; i < order_ids.size(); ++i) st.bind(static_cast<int>(i + 1), order_ids[i]);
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
