/*
 * Builds the payloads of order tickets and bills from orders and checks already loaded, and reads
 * the receipt header, VAT amounts and bundle allowance from the database. Each read takes the
 * database lock in its own short scope and releases it before the next helper locks again, so a
 * payload can join values read at slightly different moments. Totals are copied from the order or
 * check, while the bill's subtotal and discount are worked out here.
 */
#include "printer/bill_payloads.hpp"

#include <algorithm>
#include <cmath>

#include "pos/day/vat_discount.hpp"
#include "pos/reports/vat_breakdown.hpp"
#include "pos/sessions/bundles.hpp"
#include "pos/sessions/remote_orders.hpp"
#include "printer/ticket_lines.hpp"
#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::printer {
namespace {

// A tenth of a kuruş: residue from adding doubles stays below it and is not shown as a discount,
// while the smallest real one, 0.01, lies above.
constexpr double kMinShown = 0.001;

// Halves away from zero, without the nudge of round2: the bill adds amounts that are already in kuruş.
double round_plain(double lira) {
  return std::round(lira * 100) / 100;
}

PayloadItem remote_line(const pos::RemoteOrderItem& line) {
  PayloadItem out;
  out.qty = line.qty;
  out.name = line.name_snapshot;
  out.unit_price = line.unit_price;
  out.line_total = line.line_total;
  out.note = line.line_note;
  // Every value other than "paket", unknown ones included, becomes "dinein".
  out.service_type = line.service_type == "paket" ? "paket" : "dinein";
  return out;
}

// One campaign name is shown as it is; several become "Kampanya".
std::optional<std::string> campaign_label(const std::vector<pos::Order>& orders) {
  std::vector<std::string> names;
  for (const auto& order : orders) {
    if (order.status != "void" && order.discount_applied > kMinShown && order.campaign_name) {
      names.push_back(*order.campaign_name);
    }
  }
  // unique drops only equal neighbours, so the names must be sorted first; two orders under one
  // campaign then count as one name.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.empty()) return std::nullopt;
  if (names.size() == 1) return names.front();
  return "Kampanya";
}

}  // namespace

PayloadHeader load_receipt_header(db::SharedDb& db) {
  auto locked = db.lock();
  return receipt_header_read(*locked);
}

Payload build_table_ticket_payload(db::SharedDb& db, const pos::Session& check, const pos::Order& order) {
  Payload p;
  p.kind = "order_ticket";
  p.header = load_receipt_header(db);
  p.meta.order_no = Json(order.local_order_ref);
  p.meta.table_no = Json(check.table_no);
  p.meta.table_label = check.table_label;
  p.meta.datetime = print_timestamp_now();
  p.meta.source = "pos";
  p.meta.session_id = check.server_id;
  for (const auto& item : order.items) p.items.push_back(order_item_payload_line(item));
  p.note = order.customer_note;
  return p;
}

// Without delivery data the customer's note passes through unchanged, even when absent. With it
// the note starts with the heading, and a field that is missing or blank is left out together with
// its label, so an empty delivery without a customer note yields the heading alone.
std::optional<std::string> order_ticket_note(const pos::Order& order) {
  if (!order.delivery) return order.customer_note;
  std::string note = "--- PAKET SERVİS ---";
  auto add = [&](std::string_view label, const std::optional<std::string>& value) {
    if (value && !is_blank(*value)) note += fmt::format("\n{}: {}", label, trim_ws(*value));
  };
  add("Ad", order.delivery->name);
  add("Tel", order.delivery->phone);
  add("Adres", order.delivery->address);
  add("Not", order.delivery->note);
  if (order.customer_note && !is_blank(*order.customer_note)) note += "\n" + std::string(trim_ws(*order.customer_note));
  return note;
}

std::optional<std::vector<VatLine>> bill_vat_breakdown(db::SharedDb& db, std::int64_t check_id) {
  auto locked = db.lock();
  const bool net_method = pos::vat_discount_method_is_net(*locked);
  auto amounts = pos::check_vat_amounts(*locked, check_id, net_method);
  if (!amounts) return std::nullopt;
  std::vector<VatLine> lines;
  lines.reserve(amounts->size());
  for (const auto& [rate, amount] : *amounts) {
    // The amount includes its VAT, so the tax part is amount * rate / (100 + rate): 110.00 at rate
    // 10 holds 10.00 and leaves 100.00. The net comes from subtraction, not from a formula of its
    // own, so that net and VAT add up to the amount.
    const double vat = rate <= 0 ? 0.0 : round2(amount * rate / (100.0 + rate));
    lines.push_back({rate, round2(amount - vat), vat});
  }
  return lines;
}

Payload build_order_ticket_payload(db::SharedDb& db, const pos::Order& order) {
  std::optional<std::int64_t> check_id;
  {
    auto locked = db.lock();
    // A counter sale is stored on check 0, shared by every counter sale: its ticket must not carry the VAT
    // of all of them, so only a real check lends its VAT lines.
    auto found = locked->query_value<std::optional<std::int64_t>>(
        "SELECT session_local_id FROM orders WHERE local_id = ?1", order.local_id);
    // The nested tests cover in turn a failed read, no such order and a NULL session; each leaves
    // check_id empty, and the ticket is then built without VAT lines.
    if (found && *found && **found && ***found > 0) check_id = ***found;
  }
  std::vector<VatLine> vat_lines;
  if (check_id) vat_lines = bill_vat_breakdown(db, *check_id).value_or(std::vector<VatLine>{});

  Payload p;
  p.kind = "order_ticket";
  p.header = load_receipt_header(db);
  if (order.queue_no) p.meta.order_no = Json(*order.queue_no);
  p.meta.datetime = print_timestamp_now();
  p.meta.source = order.source == "paket" ? "paket" : "counter";
  p.meta.customer_name = order.customer_name;
  p.meta.payment_method = order.payment_method;
  p.meta.payment_status = order.payment_status;
  for (const auto& item : order.items) p.items.push_back(order_item_payload_line(item));
  p.note = order_ticket_note(order);

  PayloadTotals totals;
  totals.subtotal = order.subtotal;
  if (order.discount_applied > kMinShown) totals.discount = order.discount_applied;
  totals.discount_label = order.campaign_name;
  totals.total = order.total;
  totals.currency = std::string(kDefaultCurrency);
  totals.vat_lines = std::move(vat_lines);
  p.totals = std::move(totals);
  return p;
}

Payload build_bill_payload(db::SharedDb& db, const pos::Session& check, std::optional<std::vector<VatLine>> vat_lines) {
  Payload p;
  p.kind = "bill";
  std::int64_t order_count = 0;
  double order_discounts = 0;
  for (const auto& order : check.orders) {
    if (order.status == "void") continue;
    ++order_count;
    order_discounts += order.discount_applied;
    for (const auto& item : order.items) {
      if (item.status != "void") p.items.push_back(order_item_payload_line(item));
    }
  }
  for (const auto& remote : check.remote_orders) {
    if (remote.status != "void") ++order_count;
    if (remote.status == "cancelled" || remote.status == "voided") continue;
    for (const auto& line : remote.items) {
      if (pos::remote_order_line_counts(line)) p.items.push_back(remote_line(line));
    }
  }

  std::optional<std::string> label = campaign_label(check.orders);
  double allowance = 0;
  {
    auto locked = db.lock();
    // A failed read counts as no allowance, so the bill is still built, without that discount.
    allowance = pos::session_bundle_allowance(*locked, check.local_id).value_or(0);
  }
  // One campaign X gives "X + Paket", several give "Kampanya + Paket".
  if (allowance > kMinShown) label = label ? *label + " + Paket" : std::string("Paket indirimi");
  double discount = round_plain(round_plain(order_discounts) + allowance);

  p.header = load_receipt_header(db);
  p.meta.table_no = Json(check.table_no);
  p.meta.table_label = check.table_label;
  p.meta.datetime = print_timestamp_now();
  p.meta.session_id = check.server_id;
  p.meta.order_count = order_count;

  PayloadTotals totals;
  // The discount is added back so that the printed figures lead down to the sum: a check.subtotal
  // of 90, a discount of 10 and remote orders of 25 give 125, and 125 less 10 is again 90 + 25.
  // The total is copied from the check, not computed from these.
  totals.subtotal = round_plain(check.subtotal + discount + check.remote_total);
  if (check.service_charge != 0) totals.service_charge = check.service_charge;
  if (discount > kMinShown) totals.discount = discount;
  totals.discount_label = std::move(label);
  totals.total = check.total;
  totals.currency = std::string(kDefaultCurrency);
  totals.vat_lines = std::move(vat_lines).value_or(std::vector<VatLine>{});
  p.totals = std::move(totals);
  return p;
}

}  // namespace morvika::printer
