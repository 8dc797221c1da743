/*
 * Fills a test store either through the store's own order and session functions or by writing rows
 * directly. The public helpers take the store lock themselves, so one that calls another must
 * first let its own guard go. Menu items are also remembered in memory, which is where order lines
 * get their name and price. Failures become exceptions carrying the helper's name, except in
 * send(), which returns them.
 */
#include "support/pos_fixture.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "pos/day/day_session.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/store/meta.hpp"
#include "support/stock_fixture.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::testing {
namespace {

void check(const Status& done, std::string_view what) {
  if (!done) throw std::runtime_error(fmt::format("{}: {}", what, done.error().chain()));
}

// An empty optional inside a successful result is not a failure here: it is passed on, and the
// callers choose the fallback with value_or.
template <class T>
T value(Result<T> r, std::string_view what) {
  if (!r) throw std::runtime_error(fmt::format("{}: {}", what, r.error().chain()));
  return std::move(*r);
}

}  // namespace

// clock_ is declared before store_, so the test time is set before the store is built and is
// dropped only after the store is gone.
PosFixture::PosFixture() : clock_(test_instant()) {}

std::int64_t PosFixture::open_day(std::string_view opened_at) {
  auto db = lock();
  // The number is read and used under one guard, so no other user of the store can take the same
  // one in between.
  auto z_no = value(pos::day_next_z_no(*db), "open_day");
  check(db->run("INSERT INTO day_sessions(z_no, opened_at) VALUES(?1, ?2)", z_no, opened_at), "open_day");
  return db->last_insert_rowid();
}

std::int64_t PosFixture::login(std::string_view name, std::string_view role) {
  auto db = lock();
  std::int64_t id = insert_staff_row(*db, name, role, "fixture-no-pin");
  check(pos::meta_set(*db, "active_staff_id", std::to_string(id)), "login");
  check(pos::meta_set(*db, "active_staff_since", now_store()), "login");
  return id;
}

void PosFixture::table(std::int64_t id, std::string_view table_no, std::int64_t tenant_id) {
  auto db = lock();
  check(db->run("INSERT INTO tables(id, tenant_id, table_no, label, updated_at) VALUES(?1, ?2, ?3, ?4, ?5)", id,
                tenant_id, table_no, fmt::format("Masa {}", table_no), "2025-03-01T08:00:00+00:00"),
        "table");
}

std::int64_t PosFixture::menu_item(const MenuItemRow& row) {
  auto db = lock();
  check(db->run("INSERT INTO menu_items(id, category_id, name, price, is_available, vat_rate, business_id, cost_cents, "
                "daily_qty_limit, uid, allergens, no_solo_ticket, is_box_menu, companions_json, rev, updated_at) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
                row.id, row.category_id, row.name, row.price, row.is_available ? 1 : 0, row.vat_rate, row.business_id,
                row.cost_cents, row.daily_qty_limit, row.uid, row.allergens, row.no_solo_ticket ? 1 : 0,
                row.is_box_menu ? 1 : 0, row.companions_json, row.rev, "2025-03-01T08:00:00+00:00"),
        "menu_item");
  // Reached only when the insert succeeded, so line() cannot offer an item the store refused. The
  // whole row is copied; a later change to the price in the database does not reach line().
  menu_[row.id] = row;
  return row.id;
}

std::int64_t PosFixture::stock_item(std::string_view name, std::int64_t unit_cost_cents, double qty_on_hand) {
  auto db = lock();
  return insert_stock_item(*db, {.name = std::string(name), .qty = qty_on_hand, .unit_cost_cents = unit_cost_cents});
}

void PosFixture::recipe(std::int64_t menu_item_id, std::int64_t stock_item_id, double qty_per_unit) {
  auto db = lock();
  insert_recipe_row(*db, menu_item_id, stock_item_id, qty_per_unit);
}

void PosFixture::bundle(std::int64_t box_item_id, std::int64_t included_item_id, std::optional<std::int64_t> qty_limit,
                        bool deleted) {
  auto db = lock();
  check(db->run("INSERT INTO menu_item_bundles(bundle_item_id, included_item_id, qty_limit, deleted, updated_at) "
                "VALUES(?1, ?2, ?3, ?4, ?5)",
                box_item_id, included_item_id, qty_limit, deleted ? 1 : 0, "2025-03-01T08:00:00+00:00"),
        "bundle");
}

// A missing table is made with its id as its number: open_check(5) on an empty store adds table
// "5" labelled "Masa 5", tenant 0. The first guard lives in an inner scope because table() locks
// the store again; the lock is then taken afresh to open the check.
std::int64_t PosFixture::open_check(std::int64_t table_id, std::int64_t guest_count) {
  {
    auto db = lock();
    auto exists =
        value(db->query_value<std::int64_t>("SELECT COUNT(*) FROM tables WHERE id = ?1", table_id), "open_check");
    if (exists.value_or(0) > 0) {
      auto t = value(pos::table_for_check(*db, table_id), "open_check");
      return value(pos::session_open(*db, table_id, guest_count, t.table_no, t.label, t.tenant_id), "open_check");
    }
  }
  table(table_id, std::to_string(table_id));
  auto db = lock();
  auto t = value(pos::table_for_check(*db, table_id), "open_check");
  return value(pos::session_open(*db, table_id, guest_count, t.table_no, t.label, t.tenant_id), "open_check");
}

// Looks only at items added through menu_item(), and throws for an id it does not know, even if
// the database has such a row. A given price of 0 is kept, since the menu price stands in only
// when none is given.
pos::NewOrderItemInput PosFixture::line(std::int64_t menu_item_id, std::int64_t qty,
                                        std::optional<double> unit_price) const {
  auto it = menu_.find(menu_item_id);
  if (it == menu_.end()) throw std::runtime_error(fmt::format("line: no menu item {} in the fixture", menu_item_id));
  pos::NewOrderItemInput l;
  l.menu_item_id = menu_item_id;
  l.name = it->second.name;
  l.qty = qty;
  l.unit_price = unit_price.value_or(it->second.price);
  return l;
}

pos::NewOrderItemInput PosFixture::free_line(std::string_view name, double unit_price, std::int64_t qty) {
  pos::NewOrderItemInput l;
  l.name = std::string(name);
  l.qty = qty;
  l.unit_price = unit_price;
  return l;
}

Result<pos::OrderCreated> PosFixture::send(const pos::SendOrderInput& input,
                                           std::optional<std::string_view> request_key) {
  auto db = lock();
  // The lambda gives the transaction a scope of its own. A TRY that fails inside it leaves the
  // lambda, not send(), and tx is destroyed without a commit.
  auto created = [&]() -> Result<pos::OrderCreated> {
    auto tx = TRY(db->begin());
    auto done = TRY(pos::order_create(*db, input, request_key));
    TRY(tx.commit());
    return done;
  }();
  if (!created) return created;
  // Runs after the commit but under the same guard, so nobody sees the new order with old totals
  // through this lock. An error here is returned although the order is already stored.
  TRY(pos::session_recompute_totals(*db, input.session_id));
  return created;
}

std::int64_t PosFixture::send_order(std::int64_t check_id, std::vector<pos::NewOrderItemInput> lines) {
  pos::SendOrderInput input;
  input.session_id = check_id;
  input.items = std::move(lines);
  return value(send(input), "send_order").order_id;
}

// The table comes from the check's own row, or is 0 when no such check is found. The guard is
// scoped to the lookup because insert_order_rows() takes the lock itself.
std::int64_t PosFixture::insert_order(std::int64_t check_id, const StoredOrder& order) {
  std::int64_t table_id = 0;
  {
    auto db = lock();
    table_id = value(db->query_value<std::int64_t>("SELECT table_id FROM sessions WHERE local_id = ?1", check_id),
                     "insert_order")
                   .value_or(0);
  }
  return insert_order_rows(check_id, table_id, order);
}

std::int64_t PosFixture::insert_counter_order(const StoredOrder& order) {
  StoredOrder counter = order;
  // "pos" is the default of StoredOrder, so it is read as "not chosen" and becomes "counter";
  // another source set by the test is kept.
  if (counter.source == "pos") counter.source = "counter";
  return insert_order_rows(0, 0, counter);
}

// Shared by check orders and counter sales, with check_id 0 marking the latter. Rounding is done
// on the sum, not on each line, and again after the discount: lines adding up to 24 with a
// discount of 4 store subtotal 24 and total 20.
std::int64_t PosFixture::insert_order_rows(std::int64_t check_id, std::int64_t table_id, const StoredOrder& order) {
  double sum = 0;
  for (const auto& l : order.lines) sum += pos::order_line_total(l.modifiers, l.qty, l.unit_price);
  const double subtotal = round2(sum);
  // One counter serves both kinds of order, and it also makes the reference and uid distinct:
  // number 7 gives "POS-0007" and "fixture-order-7".
  const std::int64_t no = next_order_no_++;
  const bool counter = check_id == 0;

  auto db = lock();
  // ?11 is bound once and fills both discount columns. Payment method, payment status and day are
  // set for counter sales only; the day is the first ten characters of created_at, such as
  // "2025-03-07", so that text must start with the date. Check orders get NULL in all three.
  check(db->run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, source, "
                "subtotal, total, created_at, uid, discount_applied, discount_value, payment_method, "
                "payment_status, day) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, ?12, ?13, ?14)",
                check_id, table_id, no, fmt::format("POS-{:04}", no), order.status, order.source, subtotal,
                round2(subtotal - order.discount_applied), order.created_at, fmt::format("fixture-order-{}", no),
                order.discount_applied, counter ? std::optional<std::string>("nakit") : std::nullopt,
                counter ? std::optional<std::string>("paid") : std::nullopt,
                counter ? std::optional<std::string>(order.created_at.substr(0, 10)) : std::nullopt),
        "insert_order");
  // Must be read before the loop, because each order_items insert changes the last row id.
  const std::int64_t order_id = db->last_insert_rowid();
  for (const auto& l : order.lines) {
    // The line total is worked out with the same function as the subtotal above, so the two agree.
    // A line without a business goes to business 1.
    check(db->run("INSERT INTO order_items(order_local_id, menu_item_id, name_snapshot, qty, unit_price, "
                  "modifiers_json, line_total, station, status, service_type, business_id) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'pending', ?9, ?10)",
                  order_id, l.menu_item_id, l.name, l.qty, l.unit_price, pos::modifiers_to_json(l.modifiers),
                  pos::order_line_total(l.modifiers, l.qty, l.unit_price), l.station, l.service_type,
                  l.business_id.value_or(1)),
          "insert_order");
  }
  return order_id;
}

}  // namespace morvika::testing
