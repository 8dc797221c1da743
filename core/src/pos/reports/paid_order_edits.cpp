/*
 * Nets the payment changes that edits of paid orders left in fiscal_events. The query picks the
 * edit events of the span in id order, the loop keeps the first row of each group, and
 * member_or_zero reads the new and previous amounts out of its JSON payload. The differences add
 * up unrounded and are rounded once at the end.
 */
#include "pos/reports/paid_order_edits.hpp"

#include <set>
#include <string>

#include "pos/store/columns.hpp"
#include "util/json.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// A payment that is no object, or a member that is absent or not a number, counts as 0, so a
// missing side leaves the other's full amount as the difference.
double member_or_zero(const Json& payment, const char* key) {
  if (!payment.is_object()) return 0;
  auto it = payment.find(key);
  return it != payment.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

Result<PaidOrderEdits> paid_order_edits_in_range(db::Db& db, std::string_view start,
                                                 std::optional<std::string_view> end) {
  auto st = TRY(db.query(
      "SELECT id, group_uid, payload_json FROM fiscal_events WHERE kind = 'sale_amend' AND created_at >= ?1 AND "
      "(?2 IS NULL OR created_at <= ?2) AND json_extract(payload_json, '$.change') = 'edit' ORDER BY id",
      start, end));
  PaidOrderEdits out;
  std::set<std::string> seen;  // an edit filed under several businesses is one edit
  double net = 0, cash = 0, card = 0, meal_card = 0;
  while (TRY(st.step())) {
    const std::int64_t id = TRY(columns::i64(st, 0));
    // An event without a group gets a key from its own id, so two such events are never taken for
    // one edit.
    const std::string group = TRY(columns::opt_text(st, 1)).value_or("#" + std::to_string(id));
    if (!seen.insert(group).second) continue;
    auto payload = parse_json(TRY(columns::text(st, 2)));
    if (!payload || !payload->is_object()) continue;
    const Json& now = *payload;
    // Without a "previous" member the old payment is an empty object, whose amounts all read as 0.
    const Json before = payload->value("previous", Json::object());
    ++out.count;
    net += member_or_zero(now, "total") - member_or_zero(before, "total");
    cash += member_or_zero(now, "cash_amount") - member_or_zero(before, "cash_amount");
    card += member_or_zero(now, "card_amount") - member_or_zero(before, "card_amount");
    meal_card += member_or_zero(now, "meal_card_amount") - member_or_zero(before, "meal_card_amount");
  }
  out.net = round2(net) + 0.0;
  out.cash = round2(cash) + 0.0;
  out.card = round2(card) + 0.0;
  out.meal_card = round2(meal_card) + 0.0;
  return out;
}

}  // namespace morvika::pos
