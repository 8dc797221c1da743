/*
 * Writes rows of order_items in three ways: a fresh sale, a copy of a line already sold, and a new
 * quantity for an existing row. A fresh sale first gathers its snapshot from the menu, recipe and
 * stock tables, then checks the chosen business, then inserts it all in one statement. The other
 * two take price and cost from the sold row and never look at the menu.
 */
#include "pos/orders/order_items.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pos/business/conflicts.hpp"
#include "pos/menu/menu_store.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

constexpr std::int64_t kDefaultBusiness = 1;

// The menu's allergen list as it is, unless it says nothing ("" or "[]" around blanks).
std::optional<std::string> allergens_snapshot(db::Db& db, std::int64_t item) {
  // Three layers to unwrap: the query succeeded, a row was found, the column is not NULL. Missing
  // any of them gives no allergens.
  auto stored = db.query_value<std::optional<std::string>>("SELECT allergens FROM menu_items WHERE id = ?1", item);
  if (!stored || !*stored || !**stored) return std::nullopt;
  std::string_view trimmed = trim_ws(***stored);
  if (trimmed.empty() || trimmed == "[]") return std::nullopt;
  return ***stored;
}

std::optional<std::int64_t> menu_rev_snapshot(db::Db& db, std::int64_t item) {
  auto rev = db.query_value<std::optional<std::int64_t>>("SELECT rev FROM menu_items WHERE id = ?1", item);
  if (!rev || !*rev) return std::nullopt;
  // This is still an optional, so a NULL revision passes through as none.
  return **rev;
}

std::int64_t course_of(const std::optional<std::int64_t>& course) {
  if (!course) return 1;
  // 0 becomes 1 and 12 becomes 9.
  return std::clamp<std::int64_t>(*course, 1, 9);
}

// First match wins: the route, the menu item's business, the line's own when above 0, then the
// default. A menu read that fails, finds no row or meets NULL falls through to the line's own.
std::int64_t business_of(db::Db& db, const NewOrderItemInput& line, std::optional<std::int64_t> routed) {
  if (routed) return *routed;
  if (line.menu_item_id) {
    auto stored = db.query_value<std::optional<std::int64_t>>("SELECT business_id FROM menu_items WHERE id = ?1",
                                                              *line.menu_item_id);
    if (stored && *stored && **stored) return ***stored;
  }
  if (line.business_id && *line.business_id > 0) return *line.business_id;
  return kDefaultBusiness;
}

// Kuruş the sold quantity cost: the recipe's cost of one unit when it is above 0, else the menu's.
std::int64_t cost_of(db::Db& db, std::int64_t item, std::int64_t qty) {
  const std::int64_t units = std::max<std::int64_t>(qty, 0);
  // The sum over the ingredients is rounded once, to whole kuruş for one unit, before multiplying:
  // 1.5 × 30 + 0.25 × 11 = 47.75 gives 48, and 3 sold cost 144. Without live recipe rows the sum
  // is 0 and the menu's cost is used.
  auto recipe = db.query_value<std::int64_t>(
      "SELECT COALESCE(CAST(ROUND(SUM(r.qty_per_unit * si.unit_cost_cents)) AS INTEGER), 0) FROM recipes r JOIN "
      "stock_items si ON si.local_id = r.stock_item_id WHERE r.menu_item_id = ?1 AND r.deleted = 0 AND "
      "si.deleted = 0",
      item);
  if (recipe && *recipe && **recipe > 0) return i64_mul_saturating(**recipe, units);
  auto menu = db.query_value<std::optional<std::int64_t>>("SELECT cost_cents FROM menu_items WHERE id = ?1", item);
  std::int64_t unit_cost = menu && *menu && **menu ? ***menu : 0;
  return i64_mul_saturating(unit_cost, units);
}

}  // namespace

std::optional<std::string> order_line_pay_method(const NewOrderItemInput& line) {
  if (line.pay_method == "kart" || line.pay_method == "nakit") return line.pay_method;
  return std::nullopt;
}

std::string_view order_line_service_type(const NewOrderItemInput& line) {
  return line.service_type == "paket" ? "paket" : "dinein";
}

Status order_item_insert(db::Db& db, std::int64_t order_id, const NewOrderItemInput& line,
                         std::int64_t campaign_share_cents, std::optional<std::int64_t> routed_business) {
  // The campaign share is stored beside this total and not taken off it.
  const double line_total = order_line_total(line.modifiers, line.qty, line.unit_price);
  const std::string modifiers_json = modifiers_to_json(line.modifiers);
  const double vat_rate = menu_item_vat_rate(db, line.menu_item_id);

  std::optional<std::string> allergens;
  std::optional<std::int64_t> menu_rev;
  if (line.menu_item_id) {
    allergens = allergens_snapshot(db, *line.menu_item_id);
    menu_rev = menu_rev_snapshot(db, *line.menu_item_id);
  }
  const std::optional<std::string> pay_method = order_line_pay_method(line);
  const std::string_view service_type = order_line_service_type(line);

  const std::int64_t business = business_of(db, line, routed_business);
  // Needs the settled business, and comes before the insert so that a refused line writes no row.
  TRY(ensure_business_not_conflicted(db, business));
  const std::int64_t cost_cents = line.menu_item_id ? cost_of(db, *line.menu_item_id, line.qty) : 0;

  // For a line without a menu item ?2 is NULL, so the subquery finds no row and COALESCE stores 0
  // for no_solo_ticket.
  return db.run(
      "INSERT INTO order_items(order_local_id, menu_item_id, name_snapshot, qty, unit_price, modifiers_json, "
      "line_total, line_note, station, status, pay_method, vat_rate, allergens, allergy_note, menu_rev, course, "
      "campaign_discount_cents, service_type, business_id, cost_cents, no_solo_ticket) VALUES(?1, ?2, ?3, ?4, ?5, "
      "?6, ?7, ?8, ?9, 'pending', ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, COALESCE((SELECT no_solo_ticket "
      "FROM menu_items WHERE id = ?2), 0))",
      order_id, line.menu_item_id, line.name, line.qty, line.unit_price, modifiers_json, line_total, line.line_note,
      line.station, pay_method, vat_rate, allergens, line.allergy_note, menu_rev, course_of(line.course),
      campaign_share_cents, service_type, business, cost_cents);
}

Status order_line_requantify(db::Db& db, std::int64_t line_id, std::int64_t qty) {
  auto st =
      TRY(db.query("SELECT qty, unit_price, modifiers_json, cost_cents FROM order_items WHERE local_id = ?1", line_id));
  if (!TRY(st.step())) return {};
  const std::int64_t sold = TRY(columns::i64(st, 0));
  const double unit_price = TRY(columns::f64(st, 1));
  const std::vector<SelectedModifier> modifiers = modifiers_from_json(TRY(columns::text(st, 2)));
  const std::int64_t cost = TRY(columns::i64(st, 3));
  const std::int64_t units = std::max<std::int64_t>(qty, 0);
  // The cost was one unit's times the quantity sold; a cost that does not divide is shared out as it stands.
  std::int64_t cost_left = 0;
  // 3 sold at a cost of 750 make 250 a unit, so 2 cost 500. A cost of 1000 does not divide by 3,
  // so 2 cost 1000 × 2 / 3, rounded to 667. With a sold quantity of 0 the cost stays 0 and nothing
  // is divided.
  if (sold > 0 && cost % sold == 0) {
    cost_left = i64_mul_saturating(cost / sold, units);
  } else if (sold > 0) {
    cost_left = std::llround(static_cast<double>(cost) * static_cast<double>(units) / static_cast<double>(sold));
  }
  return db.run("UPDATE order_items SET qty = ?2, line_total = ?3, cost_cents = ?4 WHERE local_id = ?1", line_id, qty,
                order_line_total(modifiers, qty, unit_price), cost_left);
}

Result<std::int64_t> order_item_carry(db::Db& db, std::int64_t order_id, std::int64_t line_id,
                                      const NewOrderItemInput& line, std::int64_t campaign_share_cents) {
  auto business = TRY(db.query_value<std::int64_t>("SELECT business_id FROM order_items WHERE local_id = ?1", line_id));
  // Without this stop an unknown line would make the INSERT … SELECT below copy zero rows and
  // still succeed, and last_insert_rowid would not name a carried line.
  if (!business) return fail("siparis kalemi bulunamadi: {}", line_id);
  TRY(ensure_business_not_conflicted(db, *business));
  // ?1 is the source line and ?2 the target order, unlike order_item_insert, where ?1 is the
  // order. Total and cost are copied, not recomputed. A snapshot column added to order_items must
  // be named in both lists here, or the carried line loses it.
  TRY(db.run(
      "INSERT INTO order_items(order_local_id, menu_item_id, name_snapshot, qty, unit_price, modifiers_json, "
      "line_total, line_note, station, status, pay_method, vat_rate, allergens, allergy_note, menu_rev, course, "
      "campaign_discount_cents, service_type, business_id, cost_cents, no_solo_ticket, stock_use_json) "
      "SELECT ?2, menu_item_id, name_snapshot, qty, unit_price, modifiers_json, line_total, line_note, station, "
      "'pending', ?3, vat_rate, allergens, allergy_note, menu_rev, course, ?4, service_type, business_id, cost_cents, "
      "no_solo_ticket, stock_use_json FROM order_items WHERE local_id = ?1",
      line_id, order_id, order_line_pay_method(line), campaign_share_cents));
  return db.last_insert_rowid();
}

}  // namespace morvika::pos
