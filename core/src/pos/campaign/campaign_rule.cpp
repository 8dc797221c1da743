/*
 * Decides a campaign in a fixed sequence: the time gate, the minimum subtotal, the scope that
 * picks line indices, the discount by kind, and last the caps. Each step can end the evaluation
 * with no discount. Fixed and percentage discounts are spread over the covered lines by their
 * totals, while the buy-and-get kind names its own lines; a cap that bites spreads the smaller sum
 * again over the shares already found. Sums and products saturate, so extreme quantities or
 * hand-written rule values cannot wrap round.
 */
#include "pos/campaign/campaign_rule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

#include "logging/log.hpp"
#include "util/json_lenient.hpp"
#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::campaign";

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// On overflow the stored result is wrapped and useless, so the sign of the true product picks the
// limit: unlike signs give the minimum, like signs the maximum.
std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}

// Null stands for both a missing key and a parent that is not an object, so callers test one
// thing. The pointer refers into `object` and is valid only while that lives unchanged.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::int64_t integer_of(const Json& object, std::string_view key) {
  return json_as_i64_saturating(member(object, key));
}

bool nonempty_array(const Json* v) {
  return v != nullptr && v->is_array() && !v->empty();
}

// The non-empty texts of an array member; anything else in it is ignored.
std::vector<std::string> texts_of(const Json& object, std::string_view key) {
  std::vector<std::string> out;
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& e : *v) {
    if (e.is_string() && !e.get_ref<const std::string&>().empty()) out.push_back(e.get<std::string>());
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A percentage as a number, or as text with blanks around it; 0 for anything else.
double decimal_of(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (v == nullptr) return 0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return parse_f64_strict(trim_ws(v->get_ref<const std::string&>())).value_or(0);
  return 0;
}

bool time_gates_pass(const Json& rule, CampaignClock clock) {
  const Json* time = member(rule, "time");
  // A missing, malformed or empty time member restricts nothing.
  if (time == nullptr || !time->is_object() || time->empty()) return true;
  const Json* days = member(*time, "days");
  if (nonempty_array(days)) {
    // A `days` member that is empty or not an array has been skipped by now, so it allows every
    // weekday.
    bool today = std::any_of(days->begin(), days->end(),
                             [&](const Json& d) { return json_as_i64_saturating(&d) == clock.iso_weekday; });
    if (!today) return false;
  }
  auto start = campaign_time_minutes(member(*time, "start"));
  auto end = campaign_time_minutes(member(*time, "end"));
  // Without two readable and different ends there is no window, and the weekday test above decides
  // alone. 10:00 to 10:00 thus means the whole day.
  if (!start || !end || *start == *end) return true;
  std::int64_t now = clock.minute;
  // The start minute is inside and the end minute outside: 17:00 to 19:00 holds from minute 1020
  // to 1139.
  if (*start < *end) return *start <= now && now < *end;
  // For 22:00 to 02:00 this passes from minute 1320 on, or before 120. The weekday checked is that
  // of the current moment, so at 00:30 on Saturday `days` has to hold 6.
  return now >= *start || now < *end;  // the window runs over midnight
}

// The indices of the lines the campaign covers, or none when its scope cannot be resolved.
std::optional<std::vector<std::size_t>> eligible_lines(const Json& rule, const std::vector<CampaignLine>& lines) {
  std::vector<std::size_t> all(lines.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  const Json* scope = member(rule, "scope");
  if (scope == nullptr || !scope->is_object()) return all;
  auto item_uids = texts_of(*scope, "menu_item_uids");
  auto category_uids = texts_of(*scope, "category_uids");
  if (item_uids.empty() && category_uids.empty()) {
    // Local ids differ between devices, so a scope that names only them cannot be matched here: better no
    // discount than one on the wrong lines.
    if (nonempty_array(member(*scope, "menu_item_ids")) || nonempty_array(member(*scope, "category_ids"))) {
      log::warn(kLogTarget, "kampanya kapsami cozulemedi, indirim uygulanmiyor: rule={}", to_text(rule));
      return std::nullopt;
    }
    // A scope object that names nothing at all covers the whole cart, like a missing scope.
    return all;
  }
  std::vector<std::size_t> out;
  for (std::size_t i : all) {
    const auto& l = lines[i];
    // The two lists widen each other: a match in either is enough, and a line matching both is
    // still added once, so its total is not counted twice.
    bool by_item = !l.uid.empty() && contains(item_uids, l.uid);
    bool by_category = l.category_uid && !l.category_uid->empty() && contains(category_uids, *l.category_uid);
    if (by_item || by_category) out.push_back(i);
  }
  return out;
}

// Keeps the order of `eligible`, which is cart order; `campaign_split` relies on position to
// settle equal remainders.
std::vector<LineShare> weights_of(const std::vector<CampaignLine>& lines, const std::vector<std::size_t>& eligible) {
  std::vector<LineShare> out;
  out.reserve(eligible.size());
  for (std::size_t i : eligible) out.push_back({i, lines[i].line_cents});
  return out;
}

// Buy `buy_qty`, get the `free_qty` cheapest units of each complete group free. All units of one line have
// the same price, so lines stand in for their units: a quantity of thousands costs no more than one.
CampaignOutcome buy_x_get_y(const Json& discount, const std::vector<CampaignLine>& lines,
                            const std::vector<std::size_t>& eligible) {
  std::int64_t buy = integer_of(discount, "buy_qty");
  std::int64_t free = integer_of(discount, "free_qty");
  // `buy_qty` is the size of the whole group, free units included: 3 and 1 means take three, pay
  // for two. At least one unit per group must stay paid.
  if (free >= buy || buy <= 0 || free <= 0) return {};
  struct Units {
    std::size_t line;
    std::int64_t qty;
    std::int64_t price;
  };
  std::vector<Units> units;
  std::int64_t n = 0;
  for (std::size_t i : eligible) {
    if (lines[i].qty <= 0) continue;
    // A negative unit price counts as 0, so a free unit can never lower the discount.
    units.push_back({i, lines[i].qty, std::max<std::int64_t>(lines[i].unit_cents, 0)});
    n = i64_add_saturating(n, lines[i].qty);
  }
  if (n < buy) return {};
  // Seven units with 3 and 1 make two complete groups and two free units. They are taken from the
  // cheapest of all eligible units, not group by group: with 2 units at 500 and 5 at 300, both
  // come from the second line and the discount is 600.
  std::int64_t remaining = (n / buy) * free;  // below n, since free < buy
  // Stable, so among equal prices the earlier cart line gives its units first and the same cart
  // always yields the same shares.
  std::stable_sort(units.begin(), units.end(), [](const Units& a, const Units& b) { return a.price < b.price; });
  CampaignOutcome out;
  for (const auto& u : units) {
    if (remaining <= 0) break;
    std::int64_t taken = std::min(remaining, u.qty);
    std::int64_t cents = sat_mul(taken, u.price);
    // Lines giving no free unit get no share, and shares stand in price order, not cart order;
    // `line` is what ties them to the cart.
    out.shares.push_back({u.line, cents});
    out.discount_cents = i64_add_saturating(out.discount_cents, cents);
    remaining -= taken;
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> campaign_time_minutes(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string_view text = trim_ws(value->get_ref<const std::string&>());
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view hours = text.substr(0, colon);
  std::string_view minutes = text.substr(colon + 1);
  // The minutes part is everything after the first colon, so its length test also turns down
  // "18:30:00".
  if (hours.empty() || hours.size() > 2 || minutes.size() != 2) return std::nullopt;
  auto h = parse_i64_strict(hours);
  auto m = parse_i64_strict(minutes);
  if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
  // "18:30" gives 18 * 60 + 30 = 1110.
  return *h * 60 + *m;
}

std::vector<LineShare> campaign_split(std::int64_t amount, const std::vector<LineShare>& weights) {
  std::int64_t total = 0;
  for (const auto& w : weights) total = i64_add_saturating(total, w.cents);
  if (weights.empty() || amount <= 0 || total <= 0) return {};
  std::vector<LineShare> out;
  std::vector<double> remainder;
  std::int64_t given = 0;
  for (const auto& w : weights) {
    // Multiplied as doubles, since the product of two large kuruş amounts could overflow 64 bits.
    // The total is known to be positive here.
    double exact = static_cast<double>(w.cents) * static_cast<double>(amount) / static_cast<double>(total);
    std::int64_t share = f64_to_i64_saturating(std::floor(exact));
    out.push_back({w.line, share});
    remainder.push_back(exact - static_cast<double>(share));
    given = i64_add_saturating(given, share);
  }
  // The minimum has no positive counterpart in 64 bits, so it is replaced by the maximum instead
  // of being negated.
  std::int64_t leftover = i64_add_saturating(amount, given == kMin ? kMax : -given);
  if (leftover > 0) {
    // Indices are sorted instead of the shares, which keeps `out` in input order. Splitting 100
    // over 333, 333 and 334 floors to 33 each; the one left goes to the third, whose remainder of
    // 0.4 is the largest.
    std::vector<std::size_t> order(out.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
    for (std::size_t i : order) {
      if (leftover <= 0) break;
      out[i].cents = i64_add_saturating(out[i].cents, 1);
      --leftover;
    }
  }
  return out;
}

std::optional<CampaignOutcome> campaign_rule_apply(const Json& rule, const std::vector<CampaignLine>& lines,
                                                   std::int64_t cart_subtotal, CampaignClock clock) {
  // The gates run before the scope is resolved, so the warning about an unmatchable scope is
  // logged only while the campaign would otherwise be open.
  if (!time_gates_pass(rule, clock)) return std::nullopt;
  if (cart_subtotal < integer_of(rule, "min_subtotal")) return std::nullopt;
  auto eligible = eligible_lines(rule, lines);
  if (!eligible) return std::nullopt;
  std::int64_t v = 0;
  // Total of the covered lines: the base of a percentage and the ceiling for every kind of
  // discount.
  for (std::size_t i : *eligible) v = i64_add_saturating(v, lines[i].line_cents);
  if (v <= 0) return std::nullopt;

  const Json* discount = member(rule, "discount");
  if (discount == nullptr || !discount->is_object()) return std::nullopt;
  const Json* kind = member(*discount, "kind");
  if (kind == nullptr || !kind->is_string()) return std::nullopt;
  const auto& k = kind->get_ref<const std::string&>();
  CampaignOutcome out;
  if (k == "amount") {
    std::int64_t a = integer_of(*discount, "value");
    if (a <= 0) return std::nullopt;
    out.discount_cents = std::min(v, a);
    out.shares = campaign_split(out.discount_cents, weights_of(lines, *eligible));
  } else if (k == "percent") {
    double p = decimal_of(*discount, "value");
    // Written as a negation so that NaN is turned down as well.
    if (!(p > 0)) return std::nullopt;
    p = std::min(p, 100.0);
    // Rounded to the nearest kuruş: 10 percent of 1999 is 199.9 and gives 200.
    out.discount_cents = f64_to_i64_saturating(std::round(static_cast<double>(v) * p / 100.0));
    out.shares = campaign_split(out.discount_cents, weights_of(lines, *eligible));
  } else if (k == "bogo") {
    out = buy_x_get_y(*discount, lines, *eligible);
  } else {
    return std::nullopt;
  }
  // Also catches the empty outcome `buy_x_get_y` returns when its quantities are unusable or no
  // group is complete.
  if (out.discount_cents < 1) return std::nullopt;

  std::int64_t m = integer_of(rule, "max_discount");
  // A `max_discount` of zero or less sets no cap.
  std::int64_t capped = (m > 0 && m < out.discount_cents) ? m : out.discount_cents;
  capped = std::min(capped, v);
  if (capped < out.discount_cents) {
    // Weighted by the shares found so far, not by line totals, so a capped buy-and-get discount
    // stays on the lines that gave free units. Shares of 300 and 600 capped at 450 become 150 and
    // 300.
    out.shares = campaign_split(capped, out.shares);
    out.discount_cents = capped;
  }
  return out;
}

}  // namespace morvika::pos
