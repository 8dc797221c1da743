/*
 * Reads orders, their lines and their refunds out of the database into records, and answers small
 * lookups about one order or a set of menu ids. The row mappers go by column position, so a SELECT
 * list and its mapper must change together. order_get joins the parts: the order row first, then
 * its lines, then the refunded sum, each by its own query. Modifiers and delivery details pass
 * through the JSON pairs here in both directions.
 */
#include "pos/orders/order_read.hpp"

#include <fmt/format.h>

#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/record.hpp"

namespace morvika::pos {
namespace {

// "?,?,?" for `n` ids: only the count reaches the SQL text, never an id.
std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

// `sql_with_slot` needs one {} for the placeholders and must select the id first and the value
// second. Ids the query does not find are absent from the map, and repeated ids end in one entry.
// An empty list answers before any SQL is built.
template <class V>
Result<std::map<std::int64_t, V>> id_map(db::Db& db, std::string_view sql_with_slot,
                                         const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, V> out;
  if (ids.empty()) return out;
  auto st = TRY(db.prepare(fmt::format(fmt::runtime(sql_with_slot), placeholders(ids.size()))));
  for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
  while (TRY(st.step())) {
    std::int64_t id = TRY(columns::i64(st, 0));
    if constexpr (std::is_same_v<V, std::string>) {
      out[id] = TRY(columns::text(st, 1));
    } else {
      out[id] = TRY(columns::i64(st, 1));
    }
  }
  return out;
}

// Positions 0 to 17 follow the SELECT list of order_items_get; a column put in the middle of one
// shifts the meaning of the rest in the other.
Result<OrderItem> order_item_from_row(const db::Statement& st) {
  OrderItem it;
  it.local_id = TRY(columns::i64(st, 0));
  it.menu_item_id = TRY(columns::opt_i64(st, 1));
  it.name_snapshot = TRY(columns::text(st, 2));
  it.qty = TRY(columns::i64(st, 3));
  it.unit_price = TRY(columns::f64(st, 4));
  it.modifiers = modifiers_from_json(TRY(columns::text(st, 5)));
  it.line_total = TRY(columns::f64(st, 6));
  it.line_note = TRY(columns::opt_text(st, 7));
  it.station = TRY(columns::text(st, 8));
  it.status = TRY(columns::text(st, 9));
  it.pay_method = TRY(columns::opt_text(st, 10));
  it.allergens = TRY(columns::opt_text(st, 11));
  it.allergy_note = TRY(columns::opt_text(st, 12));
  it.course = TRY(columns::i64(st, 13));
  it.service_type = TRY(columns::text(st, 14));
  it.business_id = TRY(columns::i64(st, 15));
  it.cost_cents = TRY(columns::i64(st, 16));
  it.no_solo_ticket = TRY(columns::i64(st, 17)) != 0;
  return it;
}

}  // namespace

// Expects the columns of kOrderColumns in their order, 0 to 27. The lines and the refunded total
// are not in the row; order_get adds them.
Result<Order> order_from_row(const db::Statement& st) {
  Order o;
  o.local_id = TRY(columns::i64(st, 0));
  o.server_id = TRY(columns::opt_i64(st, 1));
  o.local_order_no = TRY(columns::i64(st, 2));
  o.local_order_ref = TRY(columns::text(st, 3));
  o.status = TRY(columns::text(st, 4));
  o.subtotal = TRY(columns::f64(st, 5));
  o.total = TRY(columns::f64(st, 6));
  o.currency = TRY(columns::text(st, 7));
  o.customer_note = TRY(columns::opt_text(st, 8));
  o.created_at = TRY(columns::text(st, 9));
  o.printed_at = TRY(columns::opt_text(st, 10));
  o.customer_name = TRY(columns::opt_text(st, 11));
  o.payment_method = TRY(columns::opt_text(st, 12));
  o.queue_status = TRY(columns::opt_text(st, 13));
  o.queue_no = TRY(columns::opt_i64(st, 14));
  o.day = TRY(columns::opt_text(st, 15));
  o.cash_amount = TRY(columns::opt_f64(st, 16));
  o.card_amount = TRY(columns::opt_f64(st, 17));
  o.discount_type = TRY(columns::opt_text(st, 18));
  // Both discount columns and `source` are NOT NULL in every schema version.
  o.discount_value = TRY(columns::opt_f64(st, 19)).value_or(0.0);
  o.discount_applied = TRY(columns::opt_f64(st, 20)).value_or(0.0);
  o.source = TRY(columns::opt_text(st, 21)).value_or(std::string());
  // NULL and unreadable text both leave the order without delivery details instead of failing the
  // read.
  if (auto delivery = TRY(columns::opt_text(st, 22))) o.delivery = delivery_from_json(*delivery);
  o.meal_card_amount = TRY(columns::opt_f64(st, 23));
  o.meal_card_provider = TRY(columns::opt_text(st, 24));
  o.campaign_id = TRY(columns::opt_i64(st, 25));
  o.campaign_name = TRY(columns::opt_text(st, 26));
  o.payment_status = TRY(columns::opt_text(st, 27));
  return o;
}

std::string modifiers_to_json(const std::vector<SelectedModifier>& modifiers) {
  return to_text(JsonValue<std::vector<SelectedModifier>>::write(modifiers));
}

std::vector<SelectedModifier> modifiers_from_json(std::string_view text) {
  // Unreadable text gives the same empty list as a line without modifiers, so one bad value does
  // not keep an order from loading.
  return read_json_text<std::vector<SelectedModifier>>(text).value_or(std::vector<SelectedModifier>{});
}

std::string delivery_to_json(const DeliveryInfo& delivery) {
  return to_text(write_record(delivery));
}

std::optional<DeliveryInfo> delivery_from_json(std::string_view text) {
  auto delivery = read_json_text<DeliveryInfo>(text);
  if (!delivery) return std::nullopt;
  return std::move(*delivery);
}

Result<Order> order_get(db::Db& db, std::int64_t order_id) {
  static const std::string sql = fmt::format("SELECT {} FROM orders WHERE local_id = ?1", kOrderColumns);
  // Declared outside the block so that the statement is gone before the next queries run.
  Order o;
  {
    auto st = TRY(db.query(sql, order_id));
    if (!TRY(st.step())) return fail("siparis bulunamadi: {}", order_id);
    o = TRY(order_from_row(st));
  }
  o.items = TRY(order_items_get(db, order_id));
  o.refunded_total = TRY(order_refunded_total(db, order_id));
  return o;
}

Result<std::vector<OrderItem>> order_items_get(db::Db& db, std::int64_t order_id) {
  // Ordering by local_id gives the same line order on each read. An order without lines, or an
  // unknown id, gives an empty list and no error.
  auto st = TRY(db.query(
      "SELECT local_id, menu_item_id, name_snapshot, qty, unit_price, modifiers_json, line_total, line_note, station, "
      "status, pay_method, allergens, allergy_note, course, service_type, business_id, cost_cents, "
      "COALESCE(no_solo_ticket, 0) AS no_solo_ticket FROM order_items WHERE order_local_id = ?1 ORDER BY local_id",
      order_id));
  std::vector<OrderItem> items;
  while (TRY(st.step())) items.push_back(TRY(order_item_from_row(st)));
  return items;
}

Result<double> order_refunded_total(db::Db& db, std::int64_t order_id) {
  // Summed as whole kuruş and converted once: three refunds of 10 kuruş make 30, then 0.30 lira,
  // with no drift from adding lira fractions.
  auto cents = TRY(db.query_value<std::int64_t>(
      "SELECT COALESCE(SUM(amount_cents), 0) FROM refunds WHERE order_local_id = ?1", order_id));
  return kurus_to_lira(cents.value_or(0));
}

Result<std::optional<std::string>> order_create_idem_key_get(db::Db& db, std::int64_t order_id) {
  auto key = TRY(
      db.query_value<std::optional<std::string>>("SELECT create_idem_key FROM orders WHERE local_id = ?1", order_id));
  // An unknown order and an order whose key is NULL both answer an empty optional.
  if (!key) return std::optional<std::string>();
  return *key;
}

Status order_create_idem_key_set(db::Db& db, std::int64_t order_id, std::string_view key) {
  return db.run("UPDATE orders SET create_idem_key = ?2 WHERE local_id = ?1", order_id, key);
}

namespace {

// The kind of request an order was recorded for, by the source its recording gave it.
RequestKind request_kind_of(std::string_view source) {
  if (source == "personel") return RequestKind::staff_meal;
  if (source == "bedelsiz") return RequestKind::complimentary;
  if (source == "counter" || source == "paket") return RequestKind::counter_sale;
  return RequestKind::table_order;
}

}  // namespace

Result<std::optional<std::int64_t>> order_by_request_key(db::Db& db, std::optional<std::string_view> key,
                                                         RequestKind kind) {
  // An absent or empty key never reaches the query, so it matches no order.
  if (!key || key->empty()) return std::optional<std::int64_t>();
  auto st = TRY(db.query("SELECT local_id, COALESCE(source, '') FROM orders WHERE client_request_id = ?1", *key));
  if (!TRY(st.step())) return std::optional<std::int64_t>();
  // A key stored with a "paket" order belongs to a counter sale; asking with it for a table order
  // fails here instead of answering the id of the wrong order.
  if (request_kind_of(st.get_text(1)) != kind)
    return fail("idempotency anahtari cakisti: bu anahtarla FARKLI bir kayit zaten islendi");
  return std::optional<std::int64_t>(st.get_int(0));
}

// An unknown order and a NULL revision both read as 0, so the answer cannot tell them apart.
Result<std::int64_t> order_updated_rev_get(db::Db& db, std::int64_t order_id) {
  auto rev =
      TRY(db.query_value<std::int64_t>("SELECT COALESCE(updated_rev, 0) FROM orders WHERE local_id = ?1", order_id));
  return rev.value_or(0);
}

Result<double> order_subtotal_get(db::Db& db, std::int64_t order_id) {
  auto st = TRY(db.query("SELECT subtotal FROM orders WHERE local_id = ?1", order_id));
  // Unlike the revision, a missing order is an error here, as 0 would pass for a real subtotal.
  if (!TRY(st.step())) return fail(row_not_found(RowKind::order, order_id));
  return columns::f64(st, 0);
}

// Items without a uid are left out of the map, so a caller must allow for a missing entry.
Result<std::map<std::int64_t, std::string>> menu_item_uids(db::Db& db, const std::vector<std::int64_t>& ids) {
  return id_map<std::string>(db, "SELECT id, uid FROM menu_items WHERE id IN ({}) AND uid IS NOT NULL", ids);
}

Result<std::map<std::int64_t, std::string>> menu_modifier_uids(db::Db& db, const std::vector<std::int64_t>& ids) {
  return id_map<std::string>(db, "SELECT id, uid FROM menu_modifiers WHERE id IN ({}) AND uid IS NOT NULL", ids);
}

Result<std::map<std::int64_t, std::int64_t>> menu_item_business_ids(db::Db& db, const std::vector<std::int64_t>& ids) {
  return id_map<std::int64_t>(db, "SELECT id, business_id FROM menu_items WHERE id IN ({})", ids);
}

}  // namespace morvika::pos
