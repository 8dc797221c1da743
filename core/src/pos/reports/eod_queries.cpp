// The statements of the report builders that stand alone: product lines and the account-check counts.
#include <fmt/format.h>

#include "pos/payments/payment_rows.hpp"
#include "pos/reports/eod_build.hpp"
#include "pos/reports/eod_json.hpp"
#include "pos/reports/window_orders.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/tenant_tz.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kSaleSource = "o.source != 'personel' AND o.source != 'bedelsiz'";
constexpr std::string_view kProductSelect =
    "SELECT oi.name_snapshot, SUM(oi.qty), SUM(oi.line_total) FROM order_items oi "
    "JOIN orders o ON oi.order_local_id = o.local_id ";
constexpr std::string_view kProductTail =
    " AND o.status != 'void' AND oi.status != 'void' GROUP BY oi.name_snapshot "
    "ORDER BY SUM(oi.line_total) DESC, oi.name_snapshot";

Result<ProductSale> product_sale_from_row(const db::Statement& st) {
  return ProductSale{
      .name = TRY(columns::text(st, 0)), .qty = TRY(columns::i64(st, 1)), .revenue = round2(TRY(columns::f64(st, 2)))};
}

template <class... A>
Result<std::vector<ProductSale>> product_rows(db::Db& db, std::string_view sql, const A&... args) {
  auto st = TRY(db.query(sql, args...));
  std::vector<ProductSale> out;
  while (TRY(st.step())) out.push_back(TRY(product_sale_from_row(st)));
  return out;
}

// The sold lines of the orders `orders` selects and the remote orders' lines kept with the checks `checks`
// selects, summed per product as kProductSelect and kProductTail sum the order lines alone.
std::string sold_products_sql(std::string_view orders, std::string_view checks) {
  return fmt::format(
      "SELECT name, SUM(qty), SUM(line_total) FROM ("
      "SELECT oi.name_snapshot AS name, oi.qty AS qty, oi.line_total AS line_total FROM order_items oi "
      "JOIN orders o ON oi.order_local_id = o.local_id WHERE o.local_id IN ({}) AND {} AND o.status != 'void' "
      "AND oi.status != 'void' "
      "UNION ALL SELECT r.name_snapshot, r.qty, r.line_total FROM session_remote_items r "
      "WHERE r.session_local_id IN ({})) GROUP BY name ORDER BY SUM(line_total) DESC, name",
      orders, kSaleSource, checks);
}

Result<std::vector<ProductSale>> day_items(db::Db& db, std::string_view day, std::string_view source) {
  static const std::string sql = fmt::format("{}WHERE o.day = ?1 AND o.source = ?2{}", kProductSelect, kProductTail);
  return product_rows(db, sql, day, source);
}

std::string date_of_bound(std::string_view bound) {
  if (auto t = parse_rfc3339(bound)) return business_date_in_tz(*t, tenant_tz_get());
  return std::string(bound.substr(0, bound.find('T')));
}

}  // namespace

Result<std::vector<ProductSale>> sale_products_for_day(db::Db& db, std::string_view day) {
  static const std::string sql = sold_products_sql(day_order_ids(), day_check_ids());
  return product_rows(db, sql, day, day);
}

Result<std::vector<ProductSale>> product_sales_in_range(db::Db& db, std::string_view start,
                                                        std::optional<std::string_view> end, std::string_view kind) {
  std::string_view source;
  if (kind == "sale") {
    source = kSaleSource;
  } else if (kind == "personel") {
    source = "o.source = 'personel'";
  } else if (kind == "bedelsiz") {
    source = "o.source = 'bedelsiz'";
  } else {
    return fail("gecersiz kaynak: {}", quote_for_log(kind));
  }
  // Only the three fixed conditions above enter the text; the window is bound.
  if (kind != "sale") {
    std::string sql = fmt::format("{}WHERE o.created_at >= ?1 AND (?2 IS NULL OR o.created_at < ?2) AND {}{}",
                                  kProductSelect, source, kProductTail);
    return product_rows(db, sql, start, end);
  }
  // Sales follow their money (see sold_order_ids): a check carried over at a close, or still open, has its
  // lines on no earlier Z; a written-off one brought no money at all (its loss has its own section); a
  // pay-later order's lines are on the Z of the window that collected it. A check's remote orders are sold
  // with it.
  static const std::string sales =
      sold_products_sql(sold_order_ids(SpanEnd::excluded), sold_check_ids(SpanEnd::excluded));
  return product_rows(db, sales, start, end);
}

Result<std::vector<ProductSale>> personnel_items_for_day(db::Db& db, std::string_view day) {
  return day_items(db, day, "personel");
}

Result<std::vector<ProductSale>> bedelsiz_items_for_day(db::Db& db, std::string_view day) {
  return day_items(db, day, "bedelsiz");
}

Result<std::int64_t> account_sessions_for_day(db::Db& db, std::string_view day) {
  static const std::string sql = fmt::format(
      "SELECT COUNT(DISTINCT session_local_id) FROM session_payments WHERE settled_day = ?1 AND method = 'account' "
      "AND {}",
      kStandingPayment);
  auto n = TRY(db.query_value<std::int64_t>(sql, day));
  return n.value_or(0);
}

Result<std::int64_t> account_sessions_in_range(db::Db& db, std::string_view start,
                                               std::optional<std::string_view> end) {
  static const std::string sql = fmt::format(
      "SELECT COUNT(DISTINCT session_local_id) FROM session_payments WHERE created_at >= ?1 AND (?2 IS NULL OR "
      "created_at < ?2) AND method = 'account' AND {}",
      kStandingPayment);
  auto n = TRY(db.query_value<std::int64_t>(sql, start, end));
  return n.value_or(0);
}

std::pair<std::string, std::string> report_day_keys(std::string_view start, std::optional<std::string_view> end) {
  std::string first = date_of_bound(start);
  std::string last = end ? date_of_bound(*end) : first;
  return {std::move(first), std::move(last)};
}

std::optional<std::string> z_snapshot_encode(std::optional<EndOfDayReport> report) {
  if (!report) return std::nullopt;
  return end_of_day_report_to_json(*report);
}

}  // namespace morvika::pos
