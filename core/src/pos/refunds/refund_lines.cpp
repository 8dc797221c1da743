#include "pos/refunds/refund_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "pos/alloc/alloc.hpp"
#include "pos/day/vat_discount.hpp"
#include "pos/menu/menu_store.hpp"
#include "pos/refunds/takings.hpp"
#include "pos/reports/vat_breakdown.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"
#include "util/record.hpp"

namespace morvika::pos {
namespace {

constexpr double kFiscalMinimumGross = 0.001;
constexpr double kLargestVatCode = 65535;

// (rate, kuruş) pairs, rate ascending.
using RateCents = std::vector<std::pair<double, std::int64_t>>;

void add_cents(RateCents& into, double rate, std::int64_t cents) {
  if (cents == 0) return;
  auto it = std::ranges::find(into, rate, &RateCents::value_type::first);
  if (it == into.end()) {
    into.emplace_back(rate, cents);
  } else {
    it->second += cents;
  }
}

// `cents` shared over the rates in proportion to their weights, to the kuruş; the first rate takes it all when
// nothing weighs.
RateCents spread(std::int64_t cents, const RateCents& weights) {
  RateCents out;
  if (cents <= 0 || weights.empty()) return out;
  Weights by_index;
  for (std::size_t i = 0; i < weights.size(); ++i)
    by_index.emplace_back(static_cast<std::int64_t>(i), std::max<std::int64_t>(weights[i].second, 0));
  for (const auto& [i, share] : allocate_proportional(cents, by_index))
    add_cents(out, weights[static_cast<std::size_t>(i)].first, share);
  return out;
}

// What the order took, its cash rounding left out, at the rates its sale placed it, less what its earlier
// refunds filed, never below 0 in a rate nor in all. What the order took is what its refunds can pay back, and it
// is less than its sale where others paid part of it (guests from their phones, the part a write-off left unpaid)
// or more where it carries its check's whole service charge beside the guests' QR items: a refund files the VAT of
// the money it gives back, so that the day's rates keep exactly what the day kept.
Result<RateCents> left_by_rate(db::Db& db, std::int64_t order_local_id) {
  RateCents placed;
  for (const auto& [rate, amount] : TRY(order_vat_placement(db, order_local_id, vat_discount_method_is_net(db))))
    add_cents(placed, rate, lira_to_kurus(amount));
  const OrderTakings took = TRY(order_takings(db, order_local_id));
  RateCents left = spread(kurus_sub_saturating(i64_add_saturating(took.till, took.account), took.rounding), placed);
  auto st = TRY(
      db.query("SELECT vat_breakdown_json FROM refunds WHERE order_local_id = ?1 AND vat_breakdown_json IS NOT NULL",
               order_local_id));
  while (TRY(st.step())) {
    auto filed = parse_json(TRY(columns::text(st, 0)));
    if (!filed || !filed->is_array()) continue;
    for (const Json& entry : *filed) {
      if (!entry.is_object() || !entry.contains("rate") || !entry.contains("gross")) continue;
      if (!entry["rate"].is_number() || !entry["gross"].is_number()) continue;
      add_cents(left, entry["rate"].get<double>(), -lira_to_kurus(entry["gross"].get<double>()));
    }
  }
  // A line refund files at the rate of its line, which may be more than the order's placement left at that rate
  // (a write-off's collection or a discount spread the order over its rates otherwise): what that rate went below
  // zero by comes off the other rates, so that what is left to file is what is left of the money.
  std::int64_t total = 0;
  RateCents positive;
  for (const auto& [rate, cents] : left) {
    total += cents;
    if (cents > 0) positive.emplace_back(rate, cents);
  }
  if (positive.size() == left.size()) return left;
  return spread(total, positive);
}

// The rates of the order's live lines a refund line names (refund_line_targets), each weighed by what they sold
// for less their campaign share.
Result<RateCents> named_rates(db::Db& db, std::int64_t order_local_id, const RefundLineInput& line) {
  const std::vector<RefundableLine> lines = TRY(refundable_lines(db, order_local_id, false));
  RateCents rates;
  for (const RefundableLine* target : refund_line_targets(lines, line)) {
    add_cents(rates, target->vat_rate,
              std::max<std::int64_t>(kurus_sub_saturating(lira_to_kurus(target->line_total), target->campaign_cents), 0));
    // A named line that sold for nothing still names its rate.
    if (std::ranges::find(rates, target->vat_rate, &RateCents::value_type::first) == rates.end())
      rates.emplace_back(target->vat_rate, 0);
  }
  return rates;
}

Result<RateCents> refunded_by_rate(db::Db& db, std::int64_t order_local_id, const RefundVatScope& scope) {
  const RateCents left = TRY(left_by_rate(db, order_local_id));
  // Lines that pay back all that is left of the order give back what is left of each rate, as a full refund
  // does: their rounding is the sale's, at no rate.
  const bool all_left = scope.remaining > 0 && scope.amount >= scope.remaining - kHalfKurus;
  if (scope.full || all_left) {
    std::int64_t all = 0;
    for (const auto& [_, cents] : left) all += cents;
    // A full refund that leaves part of the order to refund another way takes its share of what is left.
    if (scope.amount < scope.remaining - kHalfKurus && scope.remaining > 0)
      return spread(std::llround(static_cast<double>(all) * scope.amount / scope.remaining), left);
    return spread(all, left);
  }
  RateCents out;
  for (const RefundLineInput& line : scope.lines) {
    if (!std::isfinite(line.amount)) continue;
    RateCents rates = TRY(named_rates(db, order_local_id, line));
    if (rates.empty()) rates = left;
    std::int64_t weight = 0;
    for (const auto& [_, cents] : rates) weight += cents;
    // Lines that sold for nothing share alike.
    if (weight <= 0) {
      for (auto& [_, cents] : rates) cents = 1;
    }
    for (const auto& [rate, cents] : spread(lira_to_kurus(line.amount), rates)) add_cents(out, rate, cents);
  }
  return out;
}

}  // namespace

Result<std::vector<RefundableLine>> refundable_lines(db::Db& db, std::int64_t order_local_id, bool with_void) {
  auto st = TRY(db.query(
      "SELECT local_id, menu_item_id, name_snapshot, qty, unit_price, line_total, campaign_discount_cents, "
      "COALESCE(vat_rate, ?3), COALESCE(business_id, 1), status != 'void' FROM order_items "
      "WHERE order_local_id = ?1 AND (?2 OR status != 'void') ORDER BY local_id",
      order_local_id, std::int64_t{with_void ? 1 : 0}, menu_item_vat_rate(db, std::nullopt)));
  std::vector<RefundableLine> out;
  while (TRY(st.step())) {
    RefundableLine l;
    l.local_id = TRY(columns::i64(st, 0));
    l.menu_item_id = TRY(columns::opt_i64(st, 1));
    l.name = TRY(columns::text(st, 2));
    l.qty = TRY(columns::i64(st, 3));
    l.unit_price = TRY(columns::f64(st, 4));
    l.line_total = TRY(columns::f64(st, 5));
    l.campaign_cents = TRY(columns::i64(st, 6));
    l.vat_rate = TRY(columns::f64(st, 7));
    l.business_id = TRY(columns::i64(st, 8));
    l.live = TRY(columns::i64(st, 9)) != 0;
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<const RefundableLine*> refund_line_targets(const std::vector<RefundableLine>& lines,
                                                       const RefundLineInput& line) {
  std::vector<const RefundableLine*> out;
  if (line.item_local_id) {
    for (const RefundableLine& l : lines)
      if (l.local_id == *line.item_local_id) out.push_back(&l);
    return out;
  }
  if (line.menu_item_id) {
    for (const RefundableLine& l : lines)
      if (l.menu_item_id == line.menu_item_id && l.name == line.name) out.push_back(&l);
    for (const RefundableLine& l : lines)
      if (l.menu_item_id == line.menu_item_id && l.name != line.name) out.push_back(&l);
    return out;
  }
  for (const RefundableLine& l : lines)
    if (!l.menu_item_id && l.name == line.name) out.push_back(&l);
  return out;
}

Status refund_line_names_its_line(const std::vector<RefundableLine>& lines, const RefundLineInput& line) {
  const std::vector<const RefundableLine*> targets = refund_line_targets(lines, line);
  if (line.item_local_id && targets.empty())
    return fail("iade satırı bu siparişin bir kalemi değil (kalem {})", *line.item_local_id);
  // A menu item never sold on the order is told by the quantity and value rules, in their words.
  if (targets.empty() && !line.menu_item_id)
    return fail("iade satırı siparişte yok: {} — siparişteki bir kalemi seçin", line.name);
  for (const RefundableLine* t : targets) {
    const RefundableLine& first = *targets.front();
    if (t->business_id != first.business_id || t->vat_rate != first.vat_rate ||
        lira_to_kurus(t->unit_price) != lira_to_kurus(first.unit_price)) {
      if (line.menu_item_id)
        return fail(
            "bu ürün siparişte farklı işletme, KDV oranı ya da fiyatla birden çok kalemde var — iade edilecek "
            "kalemi seçin (ürün {})",
            *line.menu_item_id);
      return fail(
          "bu ad siparişte farklı işletme, KDV oranı ya da fiyatla birden çok kalemde var — iade edilecek kalemi "
          "seçin ({})",
          line.name);
    }
  }
  return {};
}

std::string refund_lines_json(const std::vector<RefundLineInput>& lines) {
  OJson array = JsonValue<std::vector<RefundLineInput>>::write(lines);
  // A line that names no order line is stored as it always was.
  for (OJson& entry : array) {
    if (entry.is_object() && entry.contains("item_local_id") && entry["item_local_id"].is_null())
      entry.erase("item_local_id");
  }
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

std::optional<std::string> refund_vat_breakdown(db::Db& db, std::int64_t order_local_id, const RefundVatScope& scope) {
  if (!(scope.amount > 0)) return std::nullopt;
  auto refunded = refunded_by_rate(db, order_local_id, scope);
  if (!refunded) return std::nullopt;
  std::ranges::stable_sort(*refunded, {}, &RateCents::value_type::first);
  OJson out = OJson::array();
  for (const auto& [rate, cents] : *refunded) {
    if (cents <= 0) continue;
    OJson entry = OJson::object();
    entry["gross"] = JsonValue<double>::write(kurus_to_lira(cents));
    entry["rate"] = JsonValue<double>::write(rate);
    out.push_back(std::move(entry));
  }
  if (out.empty()) return std::nullopt;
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
