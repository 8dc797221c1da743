#include "pos/reports/filtered_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "pos/reports/window_orders.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

// The business day an order sold on, as day_order_ids picks it: its own, or, for a table order, which has
// none, the day its check's close was made in (for a check closed before closes stamped it, the first day
// it was settled in by a payment that stands).
const std::string& sale_day_sql() {
  static const std::string sql = fmt::format(
      "COALESCE(o.day, (SELECT c.settled_day FROM sessions c WHERE c.local_id = o.session_local_id AND "
      "o.session_local_id > 0), (SELECT MIN(p.settled_day) FROM session_payments p WHERE p.session_local_id = "
      "o.session_local_id AND o.session_local_id > 0 AND {}))",
      standing_payment("p"));
  return sql;
}

struct GroupingSql {
  std::string_view main_key;
  std::string_view drink_key;
  std::string_view title;
};

GroupingSql grouping_sql(ReportGrouping g) {
  switch (g) {
    case ReportGrouping::urun: return {"oi.name_snapshot", "dmi.name", "URUN BAZLI"};
    case ReportGrouping::kategori:
      return {"COALESCE(mc.name, 'Kategorisiz')", "COALESCE(dmc.name, 'Kategorisiz')", "KATEGORI BAZLI"};
    case ReportGrouping::isletme:
      return {"COALESCE(b.name, 'Atanmamis')", "COALESCE(b.name, 'Atanmamis')", "ISLETME BAZLI"};
    case ReportGrouping::gun: return {sale_day_sql(), sale_day_sql(), "GUN BAZLI"};
    case ReportGrouping::yontem: break;
  }
  return {sale_line_method_sql(), sale_line_method_sql(), "ODEME YONTEMI"};
}

// The joins both queries share after their own: the carrying item's product, category and business.
constexpr std::string_view kSharedJoins =
    "LEFT JOIN menu_items mi ON mi.id = oi.menu_item_id "
    "LEFT JOIN menu_categories mc ON mc.id = mi.category_id "
    "LEFT JOIN businesses b ON b.id = oi.business_id ";

constexpr std::string_view kMainFrom = "FROM order_items oi JOIN orders o ON oi.order_local_id = o.local_id ";

// The drinks of box menus: every element of the line's modifier list that names a menu item. The id is read
// through the element's path in the list, which gives NULL for an element that is no object. A list that
// is not a JSON array (a damaged row) only loses its own drinks instead of failing the whole report.
constexpr std::string_view kDrinkFrom =
    "FROM order_items oi JOIN orders o ON oi.order_local_id = o.local_id "
    "JOIN json_each(CASE WHEN json_valid(oi.modifiers_json) THEN "
    "CASE json_type(oi.modifiers_json) WHEN 'array' THEN oi.modifiers_json END END) je "
    "JOIN menu_items dmi ON dmi.id = CAST(json_extract(oi.modifiers_json, je.fullkey || '.menu_item_id') AS INTEGER) "
    "AND json_extract(oi.modifiers_json, je.fullkey || '.menu_item_id') IS NOT NULL "
    "LEFT JOIN menu_categories dmc ON dmc.id = dmi.category_id ";

// The conditions of both queries: the orders the days sold (day_order_ids, ?1 and ?2 the first and last
// day), and, for the box drinks only, the pay-later orders of the days still owed, whose drinks were handed
// out all the same. A counter receipt without a queue number was never placed.
constexpr std::string_view kLiveSaleLines =
    "WHERE o.status != 'void' AND oi.status != 'void' AND o.source != 'personel' AND o.source != 'bedelsiz' "
    "AND (o.session_local_id > 0 OR o.queue_no IS NOT NULL)";

const std::string& sold_where() {
  static const std::string where = fmt::format("{} AND o.local_id IN ({})", kLiveSaleLines, day_order_ids());
  return where;
}

const std::string& drinks_where() {
  static const std::string where =
      fmt::format("{} AND (o.local_id IN ({}) OR (o.payment_status = 'unpaid' AND o.day >= ?1 AND o.day <= ?2))",
                  kLiveSaleLines, day_order_ids());
  return where;
}

std::string main_clause() {
  return fmt::format("{}{}{}", kMainFrom, kSharedJoins, sold_where());
}

// Revenue descending, then key ascending; equal or incomparable revenues fall to the key.
bool by_revenue_then_label(const FilteredReportRow& a, const FilteredReportRow& b) {
  if (a.revenue > b.revenue) return true;
  if (a.revenue < b.revenue) return false;
  return a.label < b.label;
}

std::string method_label(std::string_view method) {
  if (method == "kart") return "Kart";
  if (method == "nakit") return "Nakit";
  if (method == "online") return "Online";
  if (method == "account") return "Cari";
  if (method == "parcali") return "Parcali";
  if (method == "meal_card") return "Yemek Karti";
  return std::string(method);
}

std::string name_or_id(db::Db& db, std::string_view sql, std::int64_t id) {
  auto name = db.query_value<std::string>(sql, id);
  if (name && *name) return **name;
  return fmt::format("#{}", id);
}

std::vector<std::string> filter_lines(db::Db& db, const FilteredReportArgs& args, std::string_view from,
                                      std::string_view to) {
  std::vector<std::string> lines;
  if (from == to) {
    lines.push_back(fmt::format("Tarih: {}", day_key_display(from)));
  } else {
    lines.push_back(fmt::format("Tarih: {} - {}", day_key_display(from), day_key_display(to)));
  }
  if (args.business_id) {
    lines.push_back(
        fmt::format("Isletme: {}", name_or_id(db, "SELECT name FROM businesses WHERE id = ?1", *args.business_id)));
  }
  if (args.category_id) {
    lines.push_back(fmt::format("Kategori: {}",
                                name_or_id(db, "SELECT name FROM menu_categories WHERE id = ?1", *args.category_id)));
  }
  if (args.pay_method && !is_blank(*args.pay_method)) {
    lines.push_back(fmt::format("Odeme: {}", method_label(*args.pay_method)));
  }
  if (args.include_box_drinks.value_or(false)) lines.emplace_back("Menu ici icecekler: DAHIL (adet, ciro yok)");
  return lines;
}

struct DrinkRow {
  std::optional<std::string> key;
  std::int64_t qty = 0;
};

}  // namespace

Result<ReportGrouping> report_grouping_parse(std::optional<std::string_view> group_by) {
  std::string_view g = group_by.value_or("urun");
  if (g == "urun") return ReportGrouping::urun;
  if (g == "kategori") return ReportGrouping::kategori;
  if (g == "isletme") return ReportGrouping::isletme;
  if (g == "gun") return ReportGrouping::gun;
  if (g == "yontem") return ReportGrouping::yontem;
  return fail("bilinmeyen gruplama: {}", quote_for_log(g));
}

bool is_day_key(std::string_view text) {
  if (text.size() != 10) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

std::string day_key_display(std::string_view day) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dash = day.find('-', start);
    parts.push_back(day.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 3) return std::string(day);
  return fmt::format("{}.{}.{}", parts[2], parts[1], parts[0]);
}

ReportFilterSql report_filter_sql(const FilteredReportArgs& args, std::string_view from_day, std::string_view to_day,
                                  std::string_view category_column) {
  ReportFilterSql out;
  out.params.emplace_back(std::string(from_day));
  out.params.emplace_back(std::string(to_day));
  if (args.business_id) {
    out.params.emplace_back(*args.business_id);
    out.text += fmt::format(" AND oi.business_id = ?{}", out.params.size());
  }
  if (args.category_id) {
    out.params.emplace_back(*args.category_id);
    out.text += fmt::format(" AND {} = ?{}", category_column, out.params.size());
  }
  if (args.pay_method && !is_blank(*args.pay_method)) {
    // Matched exactly as the page sent it: the description line trims nothing either.
    out.params.emplace_back(*args.pay_method);
    out.text += fmt::format(" AND {} = ?{}", sale_line_method_sql(), out.params.size());
  }
  return out;
}

void bind_sql_values(db::Statement& st, const std::vector<SqlValue>& values) {
  int pos = 0;
  for (const auto& v : values) {
    ++pos;
    std::visit([&](const auto& x) { st.bind(pos, x); }, v);
  }
}

Result<FilteredReport> filtered_report_build(db::Db& db, const FilteredReportArgs& args, ReportGrouping grouping) {
  std::string from(trim_ws(args.from_day));
  if (!is_day_key(from)) return fail("gecersiz baslangic gunu: {}", quote_for_log(from));
  std::string to = from;
  if (args.to_day && !is_blank(*args.to_day)) to = std::string(trim_ws(*args.to_day));
  if (!is_day_key(to)) return fail("gecersiz bitis gunu: {}", quote_for_log(to));
  if (to < from) std::swap(from, to);

  const GroupingSql g = grouping_sql(grouping);
  const bool by_day = grouping == ReportGrouping::gun;
  const ReportFilterSql main_filter = report_filter_sql(args, from, to, "mi.category_id");

  FilteredReport report;
  report.from_day = from;
  report.to_day = to;
  report.group_title = std::string(g.title);

  {
    auto st = TRY(db.prepare(fmt::format(
        "SELECT {} AS k, COALESCE(SUM(oi.qty), 0), COALESCE(SUM(oi.line_total), 0) {}{} GROUP BY k ORDER BY {}",
        g.main_key, main_clause(), main_filter.text, by_day ? "k ASC" : "SUM(oi.line_total) DESC, k ASC")));
    bind_sql_values(st, main_filter.params);
    while (TRY(st.step())) {
      report.rows.push_back(FilteredReportRow{.label = st.get<std::optional<std::string>>(0).value_or("—"),
                                              .qty = st.get_int(1),
                                              .revenue = round2(st.get_double(2))});
    }
  }

  if (args.include_box_drinks.value_or(false)) {
    const ReportFilterSql drink_filter = report_filter_sql(args, from, to, "dmi.category_id");
    std::vector<DrinkRow> drinks;
    {
      auto st = TRY(db.prepare(fmt::format("SELECT {} AS k, COALESCE(SUM(oi.qty), 0) {}{}{}{} GROUP BY k", g.drink_key,
                                           kDrinkFrom, kSharedJoins, drinks_where(), drink_filter.text)));
      bind_sql_values(st, drink_filter.params);
      while (TRY(st.step())) drinks.push_back({st.get<std::optional<std::string>>(0), st.get_int(1)});
    }
    bool merged = false;
    for (const auto& d : drinks) {
      std::string label = d.key.value_or("—");
      auto row = std::find_if(report.rows.begin(), report.rows.end(),
                              [&](const FilteredReportRow& r) { return r.label == label; });
      if (row == report.rows.end()) {
        report.rows.push_back({.label = std::move(label), .qty = d.qty, .revenue = 0});
        continue;
      }
      row->qty += d.qty;
      row->revenue = round2(row->revenue);
      merged = true;
    }
    if (merged) {
      if (by_day) {
        std::stable_sort(report.rows.begin(), report.rows.end(),
                         [](const auto& a, const auto& b) { return a.label < b.label; });
      } else {
        std::stable_sort(report.rows.begin(), report.rows.end(), by_revenue_then_label);
      }
    }
  }

  double revenue = 0;
  for (const auto& r : report.rows) {
    report.total_qty = i64_add_saturating(report.total_qty, r.qty);
    revenue += r.revenue;
  }
  report.total_revenue = round2(revenue);

  // Only a figure on the page: a failed count shows 0 rather than costing the report.
  if (auto st = db.prepare(fmt::format("SELECT COUNT(DISTINCT o.local_id) {}{}", main_clause(), main_filter.text))) {
    bind_sql_values(*st, main_filter.params);
    if (auto row = st->step(); row && *row) report.order_count = st->get_int(0);
  }

  report.filter_lines = filter_lines(db, args, from, to);
  return report;
}

}  // namespace morvika::pos
