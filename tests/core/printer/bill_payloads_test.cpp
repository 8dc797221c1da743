/*
 * Checks what goes onto printed bills and order tickets: which lines appear, how discounts are
 * labelled, the notes, the local time and the VAT table. Layout rules are tested on a check put
 * together by hand that has no rows in the store, while allowance and VAT tests sell real menu
 * items through a fixture, because those figures come from stored orders. The VAT lines of a bill
 * are worked out first and handed to the bill builder; the order ticket builder fetches them
 * itself from the order's check.
 */
#include "printer/bill_payloads.hpp"

#include <gtest/gtest.h>

#include "pos/orders/order_read.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/store/meta.hpp"
#include "printer/ticket_lines.hpp"
#include "support/pos_fixture.hpp"
#include "support/scoped_tz.hpp"
#include "support/test_store.hpp"
#include "util/timestamp.hpp"

namespace morvika::printer {
namespace {

// Quantity is 1, so unit price and line total agree. The default status is one that prints; pass
// "void" for a line taken off.
pos::OrderItem item(std::string name, double total, std::string status = "pending") {
  pos::OrderItem i;
  i.name_snapshot = std::move(name);
  i.qty = 1;
  i.unit_price = total;
  i.line_total = total;
  i.status = std::move(status);
  i.business_id = 1;
  return i;
}

// Sets only what the payload tests look at. The items' prices are not summed into the order, so a
// test that checks totals has to set them on the check.
pos::Order order(std::string status, std::vector<pos::OrderItem> items, double discount = 0,
                 std::optional<std::string> campaign = std::nullopt) {
  pos::Order o;
  o.local_order_ref = "L-1";
  o.status = std::move(status);
  o.items = std::move(items);
  o.discount_applied = discount;
  o.campaign_name = std::move(campaign);
  return o;
}

pos::RemoteOrder remote(std::string status, std::vector<pos::RemoteOrderItem> items) {
  pos::RemoteOrder r;
  r.status = std::move(status);
  r.items = std::move(items);
  return r;
}

// The status is optional because a remote line may come without one, and such a line counts as
// standing. Each line costs 10, which is what a test's remote_total has to match.
pos::RemoteOrderItem remote_item(std::string name, std::optional<std::string> status, std::string service = "dinein") {
  pos::RemoteOrderItem i;
  i.name_snapshot = std::move(name);
  i.qty = 1;
  i.unit_price = 10;
  i.line_total = 10;
  i.status = std::move(status);
  i.service_type = std::move(service);
  return i;
}

std::vector<std::string> names(const Payload& p) {
  std::vector<std::string> out;
  for (const auto& i : p.items) out.push_back(i.name);
  return out;
}

// The check lives only in memory; tests fill in its orders and totals as they need them, and the
// store serves for lookups such as the restaurant name.
class BillPayloads : public ::testing::Test {
 protected:
  BillPayloads() {
    check.local_id = 999;  // no rows: no box-menu allowance
    check.table_no = "5";
    check.table_label = "Bahçe 5";
  }
  testing::TestStore store;
  pos::Session check;
};

TEST_F(BillPayloads, TheBillListsOnlyWhatStillStandsAndCountsLiveOrders) {
  // One order or line for each way of dropping out: a void line, a void order, and remote orders
  // marked cancelled or voided. Only Çay and Pide remain.
  check.orders = {order("sent", {item("Çay", 12), item("Kola", 30, "void")}), order("void", {item("Su", 5)})};
  check.remote_orders = {remote("open", {remote_item("Pide", std::nullopt, "paket"), remote_item("Ayran", "void")}),
                         remote("cancelled", {remote_item("Lahmacun", std::nullopt)}),
                         remote("voided", {remote_item("Börek", std::nullopt)})};
  check.subtotal = 12;
  check.remote_total = 10;
  check.total = 22;
  Payload bill = build_bill_payload(store.shared(), check, std::nullopt);
  EXPECT_EQ(bill.kind, "bill");
  EXPECT_EQ(names(bill), (std::vector<std::string>{"Çay", "Pide"}));
  EXPECT_EQ(bill.items[1].service_type, "paket");
  EXPECT_EQ(bill.meta.order_count, 4);  // the live order and every remote order whose status is not "void"
  EXPECT_EQ(bill.meta.table_no, Json("5"));
  ASSERT_TRUE(bill.totals);
  // The bill's subtotal joins both sources, 12 from the local orders and 10 from the remote ones.
  // Amounts that do not apply are left unset instead of being printed as 0.
  EXPECT_EQ(bill.totals->subtotal, 22);
  EXPECT_EQ(bill.totals->service_charge, std::nullopt);
  EXPECT_EQ(bill.totals->discount, std::nullopt);
  EXPECT_EQ(bill.totals->currency, "TL");
  EXPECT_TRUE(bill.totals->vat_lines.empty());
}

TEST_F(BillPayloads, TheDiscountLabelNamesOneCampaignOrSaysKampanya) {
  struct Case {
    std::vector<pos::Order> orders;
    std::optional<std::string> label;
    std::optional<double> discount;
  };
  // The discounts of live orders are added up, 5 + 3 = 8, and the campaign is named only if they
  // agree on it. A sum that rounds to zero, such as 0.001, drops the label along with the amount,
  // and a void order adds neither. A discount without a campaign is printed without a label.
  for (const auto& c : std::vector<Case>{
           {{order("sent", {}, 5, "Öğle"), order("sent", {}, 3, "Öğle")}, "Öğle", 8},
           {{order("sent", {}, 5, "Öğle"), order("sent", {}, 3, "Akşam")}, "Kampanya", 8},
           {{order("sent", {}, 0.001, "Öğle")}, std::nullopt, std::nullopt},
           {{order("void", {}, 5, "Öğle")}, std::nullopt, std::nullopt},
           {{order("sent", {}, 2.5)}, std::nullopt, 2.5},
       }) {
    check.orders = c.orders;
    check.service_charge = 10;
    Payload bill = build_bill_payload(store.shared(), check, std::vector<VatLine>{{10, 100, 10}});
    ASSERT_TRUE(bill.totals);
    EXPECT_EQ(bill.totals->discount_label, c.label) << c.label.value_or("-");
    EXPECT_EQ(bill.totals->discount, c.discount);
    EXPECT_EQ(bill.totals->service_charge, 10);
    EXPECT_EQ(bill.totals->vat_lines, (std::vector<VatLine>{{10, 100, 10}}));
  }
}

// A bill's "Tarih" is the tenant's wall clock, whatever the computer's zone: a till left on UTC prints at
// 21:30 UTC what one set to Istanbul prints.
TEST(PrintTime, TheTimeOnABillIsTheTenantsWallClock) {
  // At 21:30 UTC it is already the next day in Istanbul, so a wrong zone shows up in the date as
  // well as in the hour. In a POSIX zone string the sign is reversed: "<+03>-3" lies three hours
  // ahead of UTC.
  testing::ScopedClock clock(parse_rfc3339("2026-12-14T21:30:00Z").value());
  struct Case {
    const char* machine;
    const char* tenant;  // empty: the default, Istanbul
    const char* shown;
  } cases[] = {
      {"UTC0", "", "15.12.2026 00:30"},
      {"<+03>-3", "", "15.12.2026 00:30"},
      {"<+03>-3", "America/New_York", "14.12.2026 16:30"},
      {"UTC0", "Asia/Kathmandu", "15.12.2026 03:15"},
  };
  for (const auto& c : cases) {
    // Both overrides end with each pass of the loop, so a case does not inherit the zones of the
    // one before.
    testing::ScopedTz tz(c.machine);
    testing::ScopedTenantZone tenant(c.tenant);
    EXPECT_EQ(print_timestamp_now(), c.shown) << c.machine << " " << c.tenant;
  }
}

TEST(BillAllowance, ABoxMenuAllowanceJoinsTheDiscountAndItsLabel) {
  testing::PosFixture pos;
  pos.open_day();
  auto box = pos.menu_item({.id = 1, .name = "Menü", .price = 100, .is_box_menu = true});
  auto fries = pos.menu_item({.id = 2, .name = "Patates", .price = 25});
  pos.bundle(box, fries, 1);
  auto check_id = pos.open_check(5);
  pos.send_order(check_id, {pos.line(box), pos.line(fries)});
  auto check = pos::session_get(*pos.lock(), check_id);
  ASSERT_TRUE(check) << check.error().chain();
  Payload bill = build_bill_payload(pos.store().shared(), *check, std::nullopt);
  ASSERT_TRUE(bill.totals);
  EXPECT_EQ(bill.totals->discount_label, "Paket indirimi");
  EXPECT_EQ(bill.totals->discount, 25);
  // The fries cost 25 but come with the box. The bill shows them at full price and takes the 25
  // off as a discount, so the allowance has to be added back to the check's subtotal.
  EXPECT_EQ(bill.totals->subtotal, check->subtotal + 25 + check->remote_total);

  // Only the loaded copy is changed; the allowance still comes from the stored lines. The two
  // discounts add up to 5 + 25 = 30, and the label changes from "Paket indirimi" to the short
  // "Paket" behind the campaign name.
  check->orders.front().discount_applied = 5;
  check->orders.front().campaign_name = "Öğle";
  Payload both = build_bill_payload(pos.store().shared(), *check, std::nullopt);
  EXPECT_EQ(both.totals->discount_label, "Öğle + Paket");
  EXPECT_EQ(both.totals->discount, 30);
}

TEST_F(BillPayloads, ATableTicketCarriesEveryLineWithAllergensNamedInTurkish) {
  {
    // The block gives the handle back before the payload is built, since the builder is passed the
    // store itself.
    auto db = store.lock();
    ASSERT_TRUE(pos::meta_set(*db, "restaurant_name", "Lokanta"));
  }
  auto gluten = item("Pide", 80);
  gluten.allergens = R"(["gluten","milk","kiwi"])";
  auto broken = item("Salata", 40, "void");
  // A bare word is not a JSON list. It yields no allergens, and the ticket is still built.
  broken.allergens = "gluten";
  pos::Order o = order("sent", {gluten, broken});
  o.local_order_ref = "A-12";
  o.customer_note = "acele";
  check.server_id = 77;
  Payload ticket = build_table_ticket_payload(store.shared(), check, o);
  EXPECT_EQ(ticket.kind, "order_ticket");
  EXPECT_EQ(ticket.header.restaurant, "Lokanta");
  EXPECT_EQ(ticket.header.address, std::nullopt);
  EXPECT_EQ(ticket.meta.order_no, Json("A-12"));
  EXPECT_EQ(ticket.meta.table_no, Json("5"));
  EXPECT_EQ(ticket.meta.source, "pos");
  EXPECT_EQ(ticket.meta.session_id, 77);
  // Unlike the bill, a table ticket keeps void lines. Known allergen codes are translated, and an
  // unknown one such as kiwi is printed as it came.
  EXPECT_EQ(names(ticket), (std::vector<std::string>{"Pide", "Salata"}));
  EXPECT_EQ(ticket.items[0].allergens, (std::vector<std::string>{"Gluten", "Sut", "kiwi"}));
  EXPECT_TRUE(ticket.items[1].allergens.empty());
  EXPECT_EQ(ticket.note, "acele");
  EXPECT_FALSE(ticket.totals);
}

TEST(OrderTicketNote, ADeliveryLeadsTheNoteWithItsGivenDetails) {
  struct Case {
    std::optional<pos::DeliveryInfo> delivery;
    std::optional<std::string> customer_note;
    std::optional<std::string> note;
  };
  // Without a delivery the customer's note is passed on untouched, spaces included. With one,
  // every part is trimmed and blank parts are left out, and the heading stays even when no detail
  // was given.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, " acele ", " acele "},
           {pos::DeliveryInfo{.name = " Ali ", .phone = "  "}, std::nullopt, "--- PAKET SERVİS ---\nAd: Ali"},
           {pos::DeliveryInfo{.name = "Ali", .phone = "0555", .address = "Moda", .note = "zil"}, " acele ",
            "--- PAKET SERVİS ---\nAd: Ali\nTel: 0555\nAdres: Moda\nNot: zil\nacele"},
           {pos::DeliveryInfo{}, "  ", "--- PAKET SERVİS ---"},
       }) {
    pos::Order o;
    o.delivery = c.delivery;
    o.customer_note = c.customer_note;
    EXPECT_EQ(order_ticket_note(o), c.note);
  }
}

class BillVat : public ::testing::Test {
 protected:
  BillVat() { pos.open_day(); }

  testing::PosFixture pos;
};

TEST(BillVatLines, TheBillVatLinesMergeRatesThenSpreadTheServiceChargeWithTheRemainderOnTheHighestRate) {
  struct Case {
    double price10, price20;
    double service_charge;
    bool rate20_sent_first;
    std::vector<VatLine> lines;
  };
  // Prices include VAT: 110 at 10% is 100 plus 10. A service charge is spread by gross amount: of
  // 10, the 10% rate gets 10 * 110 / 230 = 4.78 and the 20% rate the remaining 5.22. That makes
  // 114.78 / 1.1 = 104.35 net with 10.43 VAT, and 125.22 / 1.2 = 104.35 with 20.87.
  for (const auto& c : std::vector<Case>{
           {110, 120, 0, false, {{10, 100, 10}, {20, 100, 20}}},
           {110, 120, 10, false, {{10, 104.35, 10.43}, {20, 104.35, 20.87}}},
           // 0.05 over two equal amounts: the first rate rounds its half up, the highest takes the 0.02 left.
           {120, 120, 0.05, true, {{10, 109.12, 10.91}, {20, 100.02, 20.00}}},
       }) {
    testing::PosFixture fixture;
    fixture.open_day();
    auto ten = fixture.menu_item({.id = 1, .name = "Çay", .price = c.price10, .vat_rate = 10});
    auto twenty = fixture.menu_item({.id = 2, .name = "Rakı", .price = c.price20, .vat_rate = 20});
    auto check_id = fixture.open_check(5);
    // The third case sends the 20% item first, yet expects the 10% line on top: the table is
    // ordered by rate, not by order of sale.
    fixture.send_order(check_id, {fixture.line(c.rate20_sent_first ? twenty : ten)});
    fixture.send_order(check_id, {fixture.line(c.rate20_sent_first ? ten : twenty)});
    ASSERT_TRUE(
        fixture.lock()->run("UPDATE sessions SET service_charge = ?1 WHERE local_id = ?2", c.service_charge, check_id));

    auto lines = bill_vat_breakdown(fixture.store().shared(), check_id);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, c.lines) << c.service_charge;

    auto check = pos::session_get(*fixture.lock(), check_id);
    ASSERT_TRUE(check) << check.error().chain();
    Payload bill = build_bill_payload(fixture.store().shared(), *check, lines);
    ASSERT_TRUE(bill.totals);
    EXPECT_EQ(bill.totals->vat_lines, c.lines);
  }
}

TEST_F(BillVat, VoidOrdersAndLinesAndTheBoxAllowanceStayOutOfTheVat) {
  auto ten = pos.menu_item({.id = 1, .name = "Çay", .price = 110, .vat_rate = 10});
  auto twenty = pos.menu_item({.id = 2, .name = "Rakı", .price = 120, .vat_rate = 20});
  auto check_id = pos.open_check(5);
  pos.send_order(check_id, {pos.line(ten), pos.line(twenty)});
  // This order of three Rakı is void as a whole, and the next update voids the Çay line inside a
  // live order. What is left is one Rakı at 120, or 100 plus 20 VAT.
  pos.insert_order(check_id, {.lines = {pos.line(twenty, 3)}, .status = "void"});
  ASSERT_TRUE(pos.lock()->run("UPDATE order_items SET status = 'void' WHERE menu_item_id = ?1", ten));
  auto lines = bill_vat_breakdown(pos.store().shared(), check_id);
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<VatLine>{{20, 100, 20}}));
  // An unknown check gives an empty list, not a missing one. The expected value is spelled out as
  // a filled optional to tell the two apart.
  EXPECT_EQ(bill_vat_breakdown(pos.store().shared(), 4242),
            std::optional<std::vector<VatLine>>(std::vector<VatLine>{}));
}

TEST_F(BillVat, AnOrderTicketCarriesItsQueueNumberItsTotalsAndTheVatOfItsWholeCheck) {
  auto ten = pos.menu_item({.id = 1, .name = "Çay", .price = 110, .vat_rate = 10});
  auto twenty = pos.menu_item({.id = 2, .name = "Rakı", .price = 120, .vat_rate = 20});
  auto check_id = pos.open_check(5);
  pos.send_order(check_id, {pos.line(ten)});
  auto second = pos.send_order(check_id, {pos.line(twenty)});
  auto order = pos::order_get(*pos.lock(), second);
  ASSERT_TRUE(order) << order.error().chain();
  order->queue_no = 7;
  order->customer_name = "Ayşe";
  order->payment_method = "nakit";
  order->payment_status = "unpaid";
  order->discount_applied = 0.001;
  order->campaign_name = "Öğle";

  Payload ticket = build_order_ticket_payload(pos.store().shared(), *order);
  EXPECT_EQ(ticket.kind, "order_ticket");
  // The queue number goes out as a JSON number, whereas the table ticket above sends its order
  // reference as text.
  EXPECT_EQ(ticket.meta.order_no, Json(7));
  EXPECT_TRUE(ticket.meta.order_no->is_number());
  EXPECT_EQ(ticket.meta.source, "counter");
  EXPECT_EQ(ticket.meta.customer_name, "Ayşe");
  EXPECT_EQ(ticket.meta.payment_method, "nakit");
  EXPECT_EQ(ticket.meta.payment_status, "unpaid");
  EXPECT_EQ(ticket.meta.table_no, std::nullopt);
  EXPECT_EQ(ticket.meta.session_id, std::nullopt);
  EXPECT_EQ(names(ticket), (std::vector<std::string>{"Rakı"}));
  ASSERT_TRUE(ticket.totals);
  EXPECT_EQ(ticket.totals->subtotal, order->subtotal);
  EXPECT_EQ(ticket.totals->discount, std::nullopt);
  // The order ticket keeps the campaign name even when the discount rounds to nothing; the bill
  // drops it in that case.
  EXPECT_EQ(ticket.totals->discount_label, "Öğle");
  EXPECT_EQ(ticket.totals->total, order->total);
  EXPECT_EQ(ticket.totals->currency, "TL");
  // The ticket lists only the second order's Rakı, but the VAT table also covers the Çay sent
  // earlier on the same check.
  EXPECT_EQ(ticket.totals->vat_lines, (std::vector<VatLine>{{10, 100, 10}, {20, 100, 20}}));

  order->source = "paket";
  order->queue_no = std::nullopt;
  order->discount_applied = 2.5;
  order->delivery = pos::DeliveryInfo{.name = "Ali", .phone = " "};
  order->customer_note = "acele";
  Payload delivery = build_order_ticket_payload(pos.store().shared(), *order);
  EXPECT_EQ(delivery.meta.source, "paket");
  // Without a queue number the field stays empty; the local order reference does not step in for
  // it.
  EXPECT_EQ(delivery.meta.order_no, std::nullopt);
  EXPECT_EQ(delivery.totals->discount, 2.5);
  EXPECT_EQ(delivery.note, "--- PAKET SERVİS ---\nAd: Ali\nacele");
}

TEST_F(BillVat, ACounterSaleOnNoCheckPrintsWithoutTheVatOfOtherCounterSales) {
  auto ten = pos.menu_item({.id = 1, .name = "Çay", .price = 110, .vat_rate = 10});
  // Neither counter sale belongs to a check, so they must not be grouped by that missing id. If
  // they were, this ticket would show the VAT of four Çay, 400 plus 40, for a sale of one.
  pos.insert_counter_order({.lines = {pos.line(ten, 3)}});
  auto sale = pos.insert_counter_order({.lines = {pos.line(ten)}});
  auto order = pos::order_get(*pos.lock(), sale);
  ASSERT_TRUE(order) << order.error().chain();
  Payload ticket = build_order_ticket_payload(pos.store().shared(), *order);
  ASSERT_TRUE(ticket.totals);
  EXPECT_TRUE(ticket.totals->vat_lines.empty());
  EXPECT_EQ(names(ticket), (std::vector<std::string>{"Çay"}));
}

}  // namespace
}  // namespace morvika::printer
