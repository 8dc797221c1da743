// The filtered sales report: gross order lines (quantities and line totals before discounts and refunds)
// of a range of business days, grouped one of five ways and optionally narrowed to one business, one
// category and one payment method; on request the items chosen inside box menus are added as quantities
// without revenue. It only reads, on the caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/db.hpp"
#include "pos/records/inputs.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// How the rows are grouped: by product, category, business, business day or payment method.
enum class ReportGrouping { urun, kategori, isletme, gun, yontem };

// The page's `groupBy`: "urun" (also when absent), "kategori", "isletme", "gun" or "yontem"; any other text
// fails with "bilinmeyen gruplama: {}".
Result<ReportGrouping> report_grouping_parse(std::optional<std::string_view> group_by);

struct FilteredReportRow {
  std::string label;  // the group key; "—" when it is NULL
  std::int64_t qty = 0;
  double revenue = 0;  // lira; 0 for a row made only of box-menu items

  static constexpr std::string_view kRecordName = "FilteredReportRow";
  template <class V>
  static void fields(V& v) {
    v.required("label", &FilteredReportRow::label);
    v.required("qty", &FilteredReportRow::qty);
    v.required("revenue", &FilteredReportRow::revenue);
  }
  friend bool operator==(const FilteredReportRow&, const FilteredReportRow&) = default;
};

// The report as the page reads it (camelCase keys).
struct FilteredReport {
  std::string from_day;  // the earlier day of the range
  std::string to_day;
  std::string group_title;
  std::vector<std::string> filter_lines;
  std::vector<FilteredReportRow> rows;
  std::int64_t total_qty = 0;
  double total_revenue = 0;
  std::int64_t order_count = 0;  // distinct orders behind the rows (box-menu items aside)

  static constexpr std::string_view kRecordName = "FilteredReport";
  template <class V>
  static void fields(V& v) {
    v.required("fromDay", &FilteredReport::from_day);
    v.required("toDay", &FilteredReport::to_day);
    v.required("groupTitle", &FilteredReport::group_title);
    v.required("filterLines", &FilteredReport::filter_lines);
    v.required("rows", &FilteredReport::rows);
    v.required("totalQty", &FilteredReport::total_qty);
    v.required("totalRevenue", &FilteredReport::total_revenue);
    v.required("orderCount", &FilteredReport::order_count);
  }
  friend bool operator==(const FilteredReport&, const FilteredReport&) = default;
};

// The report over the days of `args` (swapped when given the wrong way round), grouped by `grouping`; the
// `groupBy` of `args` is not read again. "gecersiz baslangic gunu: {}" / "gecersiz bitis gunu: {}" for a
// day that is not a day key, before anything is read; the error of the main or the box-menu query.
Result<FilteredReport> filtered_report_build(db::Db& db, const FilteredReportArgs& args, ReportGrouping grouping);

// Exactly "DDDD-DD-DD" with ASCII digits; month and day are not checked further.
bool is_day_key(std::string_view text);

// "2026-03-05" as "05.03.2026"; a text that does not split at "-" into three parts comes back unchanged.
std::string day_key_display(std::string_view day);

// A value bound to a statement parameter.
using SqlValue = std::variant<std::string, std::int64_t>;

struct ReportFilterSql {
  std::string text;              // appended to the WHERE clause; names parameters only by number
  std::vector<SqlValue> params;  // ?1 from day, ?2 to day, then one per active filter
};

// The filters of `args` on the columns of the report's base clause; the category filter is on
// `category_column`, one of the report's own column names (never outside text).
ReportFilterSql report_filter_sql(const FilteredReportArgs& args, std::string_view from_day, std::string_view to_day,
                                  std::string_view category_column);

// Binds every value, ?1 first.
void bind_sql_values(db::Statement& st, const std::vector<SqlValue>& values);

}  // namespace morvika::pos
