/*
 * Prices a cart by reading the campaigns in order, turning the items into kuruş lines once, and
 * offering those lines to each rule until one yields a discount. The campaign list comes first, so
 * an empty table costs no item lookups. Only that first read can fail the call: a failed item
 * lookup or an unreadable earlier total merely weakens what the rules can match.
 */
#include "pos/campaign/campaign.hpp"

#include <chrono>

#include "pos/store/tenant_tz.hpp"
#include "util/json.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

struct CampaignRow {
  std::int64_t id = 0;
  std::string name;
  Json rule;
};

Result<std::vector<CampaignRow>> campaign_rows(db::Db& db) {
  auto st = TRY(db.query("SELECT id, name, priority, rule_json FROM campaigns ORDER BY priority ASC, id ASC"));
  std::vector<CampaignRow> rows;
  while (TRY(st.step())) {
    // A rule that does not parse becomes an empty object. It has no discount member, so
    // `campaign_rule_apply` passes over it and later campaigns still get their turn.
    auto rule = parse_json(st.get_text_view(3));
    rows.push_back({st.get_int(0), st.get_text(1), rule ? std::move(*rule) : Json::object()});
  }
  return rows;
}

// A menu item that cannot be looked up leaves the line unmatched by any scope; it still counts in the total.
void identify(db::Db& db, std::int64_t menu_item_id, CampaignLine& line) {
  auto st = db.query(
      "SELECT COALESCE(mi.uid, ''), c.uid\n"
      "FROM menu_items mi\n"
      "LEFT JOIN menu_categories c ON c.id = mi.category_id\n"
      "WHERE mi.id = ?1",
      menu_item_id);
  if (!st) return;
  auto row = st->step();
  if (!row || !*row) return;
  line.uid = st->get_text(0);
  line.category_uid = st->get<std::optional<std::string>>(1);
}

CampaignLine campaign_line(db::Db& db, const NewOrderItemInput& item) {
  CampaignLine line;
  if (item.menu_item_id) identify(db, *item.menu_item_id, line);
  line.qty = item.qty;
  line.line_cents = lira_to_kurus(order_line_total(item.modifiers, item.qty, item.unit_price));
  if (item.qty >= 1) {
    // Unit price rounded to the nearest kuruş, modifiers included: 1001 for 2 units gives (1001 +
    // 1) / 2 = 501. Below quantity 1 it stays 0, which also avoids dividing by zero.
    line.unit_cents = i64_add_saturating(line.line_cents, item.qty / 2) / item.qty;
  }
  return line;
}

// Kuruş of the check's earlier live orders; an unreadable figure counts as 0 (it only opens a campaign).
std::int64_t earlier_orders_cents(db::Db& db, std::int64_t check_id) {
  auto sum = db.query_value<double>(
      "SELECT COALESCE(SUM(subtotal), 0) FROM orders WHERE session_local_id = ?1 AND status != 'void'", check_id);
  if (!sum || !*sum) return 0;
  return lira_to_kurus(**sum);
}

}  // namespace

CampaignClock campaign_clock(SysTime t, const TimeZone& zone) {
  using namespace std::chrono;
  // The offset is added to the instant, so the day and minute below are local: Monday 22:30 UTC at
  // three hours ahead gives weekday 2 and minute 90.
  auto local = floor<seconds>(t) + zone.utc_offset(t);
  auto day = floor<days>(local);
  auto since_midnight = duration_cast<minutes>(local - day);
  return {static_cast<int>(weekday(sys_days(day)).iso_encoding()), static_cast<int>(since_midnight.count())};
}

Result<std::optional<CampaignQuote>> campaign_quote(db::Db& db, std::span<const NewOrderItemInput> items,
                                                    bool count_check_orders, std::optional<std::int64_t> check_id) {
  auto campaigns = TRY(campaign_rows(db));
  if (campaigns.empty()) return std::nullopt;

  std::vector<CampaignLine> lines;
  lines.reserve(items.size());
  std::int64_t subtotal = 0;
  for (const auto& item : items) {
    lines.push_back(campaign_line(db, item));
    subtotal = i64_add_saturating(subtotal, lines.back().line_cents);
  }
  // Only the subtotal grows. Earlier orders help to reach a minimum but add no lines, so they
  // neither receive a discount nor raise its base.
  if (count_check_orders && check_id) subtotal = i64_add_saturating(subtotal, earlier_orders_cents(db, *check_id));
  CampaignClock clock = campaign_clock(now(), tenant_tz_get());
  if (items.empty() || subtotal < 1) return std::nullopt;

  for (const auto& c : campaigns) {
    auto outcome = campaign_rule_apply(c.rule, lines, subtotal, clock);
    if (!outcome) continue;
    return CampaignQuote{c.id, c.name, outcome->discount_cents, round2(kurus_to_lira(outcome->discount_cents)),
                         std::move(outcome->shares)};
  }
  return std::nullopt;
}

}  // namespace morvika::pos
