#include "pos/refunds/refund_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "pos/menu/menu_store.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"
#include "util/record.hpp"

namespace morvika::pos {
namespace {

constexpr double kFiscalMinimumGross = 0.001;
constexpr double kLargestVatCode = 65535;

struct RateGroup {
  double rate = 0;
  double gross = 0;
};

// What the order's lines sold for per rate, each line less its share of the order's discount.
Result<std::vector<RateGroup>> gross_by_rate(db::Db& db, std::int64_t order_local_id) {
  double default_rate = menu_item_vat_rate(db, std::nullopt);
  auto st =
      TRY(db.query("SELECT COALESCE(vat_rate, ?2) AS rate, SUM(line_total - campaign_discount_cents / 100.0) "
                   "FROM order_items "
                   "WHERE order_local_id = ?1 AND status != 'void' GROUP BY rate ORDER BY rate",
                   order_local_id, default_rate));
  std::vector<RateGroup> groups;
  while (TRY(st.step())) {
    RateGroup g;
    g.rate = TRY(columns::f64(st, 0));
    g.gross = TRY(columns::opt_f64(st, 1)).value_or(0.0);
    groups.push_back(g);
  }
  return groups;
}

}  // namespace

std::string refund_lines_json(const std::vector<RefundLineInput>& lines) {
  OJson array = JsonValue<std::vector<RefundLineInput>>::write(lines);
  try {
    return array.dump(-1, ' ', false, OJson::error_handler_t::strict);
  } catch (const std::exception&) {
    return "[]";
  }
}

Result<std::vector<RefundLineInput>> refund_lines_parse(std::string_view text) {
  OJson doc = TRY(parse_json_document(text));
  return JsonValue<std::vector<RefundLineInput>>::read(doc);
}

std::optional<std::string> refund_vat_breakdown(db::Db& db, std::int64_t order_local_id, double amount,
                                                double order_total) {
  if (!(amount > 0) || !(order_total > 0)) return std::nullopt;
  auto groups = gross_by_rate(db, order_local_id);
  if (!groups || groups->empty()) return std::nullopt;
  double total_gross = 0;
  for (const RateGroup& g : *groups) total_gross += g.gross;
  double share = 0;
  if (total_gross > 0) {
    double quotient = amount / total_gross;
    share = std::isnan(quotient) ? 1.0 : std::min(quotient, 1.0);
  }
  OJson out = OJson::array();
  for (const RateGroup& g : *groups) {
    OJson entry = OJson::object();
    entry["gross"] = JsonValue<double>::write(round2(g.gross * share));
    entry["rate"] = JsonValue<double>::write(g.rate);
    out.push_back(std::move(entry));
  }
  return to_text(out);
}

std::vector<Json> refund_fiscal_lines(const std::optional<std::string>& vat_breakdown_json) {
  std::vector<Json> lines;
  if (!vat_breakdown_json) return lines;
  auto parsed = parse_json(*vat_breakdown_json);
  if (!parsed || !parsed->is_array()) return lines;
  for (const Json& entry : *parsed) {
    if (!entry.is_object()) continue;
    auto rate = entry.find("rate");
    auto gross = entry.find("gross");
    if (rate == entry.end() || gross == entry.end() || !rate->is_number() || !gross->is_number()) continue;
    double r = rate->get<double>();
    double g = gross->get<double>();
    if (!(g > kFiscalMinimumGross)) continue;
    Json line = Json::object();
    line["name"] = fmt::format("IADE %{:.0f}", r);
    line["qty"] = 1;
    line["unit_price_gross_kurus"] = lira_to_kurus(g);
    line["vat"] = static_cast<std::int64_t>(std::clamp(std::round(r), 0.0, kLargestVatCode));
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace morvika::pos
