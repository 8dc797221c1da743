/*
 * Brings the discount shares stored on an order's lines into step with the discount on the order.
 * The sync reads the discount and the lines that are not void, and stops when shares_hold accepts
 * the stored shares. Otherwise spread_within_caps works out new shares with the old ones as
 * weights, and only rows whose share changed are written. Shares and caps are whole kuruş, so the
 * sum can be compared exactly.
 */
#include "pos/orders/discount_shares.hpp"

#include <algorithm>
#include <vector>

#include "pos/alloc/alloc.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

struct LineShareRow {
  std::int64_t id = 0;
  std::int64_t cap = 0;    // the line total in kuruş
  std::int64_t share = 0;  // as stored
};

bool shares_hold(const std::vector<LineShareRow>& lines, std::int64_t discount) {
  std::int64_t sum = 0;
  for (const auto& l : lines) {
    if (l.share < 0 || l.share > l.cap) return false;
    // Saturating addition keeps very large shares from wrapping round to a sum that happens to
    // match.
    sum = i64_add_saturating(sum, l.share);
  }
  return sum == discount;
}

// `amount` over the lines by `weights`, none above its cap: a line the proportion would take past its cap
// gets its cap and the rest is spread again over the others.
std::vector<std::int64_t> spread_within_caps(std::int64_t amount, const std::vector<LineShareRow>& lines,
                                             std::vector<std::int64_t> weights) {
  std::vector<std::int64_t> out(lines.size(), 0);
  std::vector<bool> open(lines.size());
  // A line with a cap of 0 can take nothing and is closed from the start.
  for (std::size_t i = 0; i < lines.size(); ++i) open[i] = lines[i].cap > 0;
  while (amount > 0) {
    Weights w;
    bool weighed = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (open[i]) weighed = weighed || weights[i] > 0;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // When no open line has a weight, as with a first discount, the line totals serve as weights
      // instead.
      if (open[i]) w.emplace_back(static_cast<std::int64_t>(i), weighed ? weights[i] : lines[i].cap);
    }
    if (w.empty()) break;
    // For 100 over caps 30 and 100 with equal weights the parts are 50 and 50. The first line is
    // capped at 30, and the next round puts the remaining 70 on the second.
    auto parts = allocate_proportional(amount, w);
    bool capped = false;
    for (const auto& [i, part] : parts) {
      const auto k = static_cast<std::size_t>(i);
      if (out[k] + part >= lines[k].cap) {
        amount -= lines[k].cap - out[k];
        out[k] = lines[k].cap;
        open[k] = false;
        capped = true;
      }
    }
    // The other parts were worked out from the larger amount, so they are dropped and the
    // remainder is shared anew. Each such round closes at least one line, so the loop ends.
    if (capped) continue;
    for (const auto& [i, part] : parts) out[static_cast<std::size_t>(i)] += part;
    amount = 0;
  }
  return out;
}

}  // namespace

Status order_discount_shares_sync(db::Db& db, std::int64_t order_id) {
  auto applied =
      TRY(db.query_value<double>("SELECT COALESCE(discount_applied, 0) FROM orders WHERE local_id = ?1", order_id));
  // No order row means nothing to bring into step, which is not an error.
  if (!applied) return {};
  std::vector<LineShareRow> lines;
  {
    auto st =
        TRY(db.query("SELECT local_id, line_total, campaign_discount_cents FROM order_items WHERE order_local_id = ?1 "
                     "AND status != 'void' ORDER BY local_id",
                     order_id));
    while (TRY(st.step())) {
      lines.push_back({TRY(columns::i64(st, 0)), std::max<std::int64_t>(lira_to_kurus(TRY(columns::f64(st, 1))), 0),
                       TRY(columns::i64(st, 2))});
    }
  }
  std::int64_t room = 0;
  for (const auto& l : lines) room = i64_add_saturating(room, l.cap);
  // A discount above the sum of the lines is cut to that sum, so the caps always have room for it.
  // Without lines both are 0 and shares_hold accepts at once.
  const std::int64_t discount = std::clamp<std::int64_t>(lira_to_kurus(round2(*applied)), 0, room);
  if (shares_hold(lines, discount)) return {};

  std::vector<std::int64_t> weights;
  weights.reserve(lines.size());
  // Using the stored shares keeps their proportions where the caps allow; the clamp removes
  // negative weights and those above the line total.
  for (const auto& l : lines) weights.push_back(std::clamp<std::int64_t>(l.share, 0, l.cap));
  const std::vector<std::int64_t> shares = spread_within_caps(discount, lines, std::move(weights));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (shares[i] == lines[i].share) continue;
    TRY(db.run("UPDATE order_items SET campaign_discount_cents = ?2 WHERE local_id = ?1", lines[i].id, shares[i]));
  }
  return {};
}

}  // namespace morvika::pos
