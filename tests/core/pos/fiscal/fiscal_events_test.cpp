/*
 * Records fiscal events and checks how they are divided among the businesses that sold on an
 * order, a check, a refund or a day. What one business sold is one row with the payload as given;
 * a mix becomes one row per business under a shared group, each with its share in kuruş. Later
 * events build on earlier rows: a restatement reads the shares filed before, and a Z takes the
 * next number of its business. The last tests sum lines by VAT rate. Rows are written into a store
 * locked by the fixture and read back in id order.
 */
#include "pos/fiscal/fiscal_events.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "pos/store/meta.hpp"
#include "support/db_shape.hpp"
#include "support/report_rows.hpp"
#include "support/sale_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::add_business;
using testing::add_item;
using testing::add_order;

// One fiscal_events row. The fields stand in the order of the SELECT in rows(), which fills them
// by position; a column may be null where the field is optional.
struct Row {
  std::string kind;
  std::optional<std::int64_t> order;
  std::optional<std::int64_t> day;
  std::int64_t business = 0;
  std::optional<std::int64_t> z_no;
  std::optional<std::string> group;
  std::string payload;
  std::string status;
  std::string created_at;
};

class FiscalEventsTest : public ::testing::Test {
 protected:
  // Ordered by id, so r[0] is the first row written and tests can index by the order of their
  // calls.
  std::vector<Row> rows() {
    auto st = db->query(
                    "SELECT kind, order_local_id, day_session_id, business_id, business_z_no, group_uid, "
                    "payload_json, export_status, created_at FROM fiscal_events ORDER BY id")
                  .value();
    std::vector<Row> out;
    while (st.step().value()) {
      // The types are matched to the columns by position, so a change to the SELECT needs the same
      // change here, in the names on the left and in Row.
      auto [kind, order, day, business, z_no, group, payload, status, created] =
          st.row<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>, std::int64_t,
                 std::optional<std::int64_t>, std::optional<std::string>, std::string, std::string, std::string>();
      out.push_back({kind, order, day, business, z_no, group, payload, status, created});
    }
    return out;
  }

  // The clock is fixed, so created_at can be compared exactly. It is declared before the store, so
  // it is already set when the store is made.
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
  // The total of 42.5 is what the two-business order below comes to (30 + 12.5). In other tests it
  // differs from the order on purpose or is simply carried along.
  const Json payload = Json{{"kind", "sale"}, {"total", 42.5}, {"source", "counter"}};
};

TEST_F(FiscalEventsTest, AnEventWithoutAnOrderIsOneRowOfBusinessOneWithThePayloadAsGiven) {
  add_business(*db, 2, "KF");
  auto order = add_order(*db, {});
  add_item(*db, order, {.line_total = 10, .business_id = 2});  // ignored: no order is named

  auto id = fiscal_events_record(*db, "sale", std::nullopt, payload);
  ASSERT_TRUE(id) << id.error().chain();
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, "sale");
  EXPECT_EQ(r[0].order, std::nullopt);
  EXPECT_EQ(r[0].day, std::nullopt);
  EXPECT_EQ(r[0].business, 1);
  EXPECT_EQ(r[0].group, std::nullopt);
  // The keys come out sorted, whatever order they were given in, so payloads can be compared as
  // text.
  EXPECT_EQ(r[0].payload, R"({"kind":"sale","source":"counter","total":42.5})");
  EXPECT_EQ(r[0].status, "pending");
  EXPECT_EQ(r[0].created_at, "2025-03-07T11:05:00+00:00");
}

// Void lines do not count when the businesses of an order are gathered. The first order has a void
// line of business 2 and is still business 3's alone; in the second nothing is left, and it falls
// to business 1 although its void line was business 3's.
TEST_F(FiscalEventsTest, AnOrderOfOneBusinessIsOneRowOfThatBusinessAndAnAllVoidOrderBelongsToBusinessOne) {
  add_business(*db, 3, "CC");
  auto single = add_order(*db, {});
  add_item(*db, single, {.line_total = 10, .business_id = 3});
  add_item(*db, single, {.line_total = 5, .business_id = 3});
  add_item(*db, single, {.line_total = 7, .status = "void", .business_id = 2});
  auto voided = add_order(*db, {});
  add_item(*db, voided, {.line_total = 9, .status = "void", .business_id = 3});

  ASSERT_TRUE(fiscal_events_record(*db, "sale", single, payload));
  ASSERT_TRUE(fiscal_events_record(*db, "refund", voided, payload));
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].business, 3);
  EXPECT_EQ(r[0].order, single);
  // There was no split, so no group; the payload carries no business block either.
  EXPECT_EQ(r[0].group, std::nullopt);
  EXPECT_EQ(r[0].payload, to_text(payload));
  EXPECT_EQ(r[1].business, 1);
  EXPECT_EQ(r[1].order, voided);
  EXPECT_EQ(r[1].kind, "refund");
}

// 30.00 and 12.50 make up the order's 42.50. The void 99.00 is in neither the shares nor the
// lines.
TEST_F(FiscalEventsTest, AnOrderOverTwoBusinessesIsSplitIntoGroupedRowsWithSharesAndOwnLines) {
  add_business(*db, 2, "KAFE");
  auto order = add_order(*db, {});
  add_item(*db, order, {.name = "Kahve", .qty = 2, .line_total = 30, .vat_rate = 10, .business_id = 1});
  add_item(*db, order, {.name = "Simit \"taze\"", .qty = 1, .line_total = 12.5, .business_id = 2});
  add_item(*db, order, {.name = "İade", .qty = 1, .line_total = 99, .status = "void", .business_id = 2});

  auto first = fiscal_events_record(*db, "sale", order, payload);
  ASSERT_TRUE(first) << first.error().chain();
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  // The group is the kind and the order id, the same on both rows, so the parts of one event can
  // be found together.
  const std::string group = fmt::format("sale-o{}", order);
  // The id returned is that of the first row of the group.
  EXPECT_EQ(*first, db->query_value<std::int64_t>("SELECT MIN(id) FROM fiscal_events").value().value());
  EXPECT_EQ(r[0].group, group);
  EXPECT_EQ(r[1].group, group);
  EXPECT_EQ(r[0].business, 1);
  EXPECT_EQ(r[1].business, 2);
  // "total" becomes the business's own 30.0 and the order's 42.5 moves to "order_total". The unit
  // price is the line divided by its quantity: 3000 / 2 = 1500. A line without a rate is filed
  // with null, not with a rate filled in.
  EXPECT_EQ(r[0].payload, R"({"business":{"code":"A","id":1,"lines":[{"line_total_kurus":3000,"name":"Kahve","qty":2,)"
                          R"("unit_price_kurus":1500,"vat":10.0}],"share_kurus":3000,"total_kurus":4250},)"
                          R"("kind":"sale","order_total":42.5,"source":"counter","total":30.0})");
  EXPECT_EQ(r[1].payload,
            R"({"business":{"code":"KAFE","id":2,"lines":[{"line_total_kurus":1250,"name":"Simit \"taze\"","qty":1,)"
            R"("unit_price_kurus":1250,"vat":null}],"share_kurus":1250,"total_kurus":4250},)"
            R"("kind":"sale","order_total":42.5,"source":"counter","total":12.5})");
}

TEST_F(FiscalEventsTest, TheSharesOfASaleOverTwoBusinessesAddUpToWhatItTookItsCashRoundingIncluded) {
  add_business(*db, 2, "T");
  // Çorba 62.40 and Künefe 48.35, 110.75 taken as 111.00 in cash.
  auto order = add_order(*db, {.total = 111.00, .subtotal = 110.75});
  add_item(*db, order, {.name = "Çorba", .line_total = 62.40, .business_id = 1});
  add_item(*db, order, {.name = "Künefe", .line_total = 48.35, .business_id = 2});
  ASSERT_TRUE(fiscal_events_record(*db, "sale", order, payload));
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  auto business_of = [](const Row& row) { return parse_json(row.payload).value()["business"]; };
  // The 0.25 of rounding is shared in proportion: 6240 × 11100 / 11075 = 6254.09 and 4835 × 11100
  // / 11075 = 4845.91, so 6254 and 4846, which add up to 11100.
  EXPECT_EQ(business_of(r[0])["share_kurus"], 6254);
  EXPECT_EQ(business_of(r[1])["share_kurus"], 4846);
  // The total is the order's 111.00, not the 42.5 in the payload.
  EXPECT_EQ(business_of(r[1])["total_kurus"], 11100);
}

// A business whose lines come to 0 still gets its row, with a share of 0 and the order's total
// beside it.
TEST_F(FiscalEventsTest, ABusinessWhoseItemsSumToNothingWeighsNothingAndANonObjectPayloadStaysAsItIs) {
  add_business(*db, 2, "B");
  auto order = add_order(*db, {});
  add_item(*db, order, {.line_total = 20, .business_id = 1});
  add_item(*db, order, {.line_total = 0, .business_id = 2});

  ASSERT_TRUE(fiscal_events_record(*db, "sale_amend", order, payload));
  // An array has no keys to add a business block to. The event is still split into two rows, which
  // differ in their business column and hold the same text.
  ASSERT_TRUE(fiscal_events_record(*db, "sale_amend", order, Json::array({1, 2})));
  auto r = rows();
  ASSERT_EQ(r.size(), 4u);
  auto business_of = [](const Row& row) { return parse_json(row.payload).value()["business"]; };
  EXPECT_EQ(business_of(r[0])["share_kurus"], 2000);
  EXPECT_EQ(business_of(r[1])["share_kurus"], 0);
  EXPECT_EQ(business_of(r[1])["total_kurus"], 2000);
  EXPECT_EQ(r[1].group, fmt::format("sale_amend-o{}", order));
  EXPECT_EQ(r[2].payload, "[1,2]");
  EXPECT_EQ(r[3].payload, "[1,2]");
  EXPECT_EQ(r[3].business, 2);
}

// An amendment reaches every business the sale was filed under and every one the order sells for now, each
// with what it stood at and its new share, 0 for one the order left; a void undoes each share as it stands.
TEST_F(FiscalEventsTest, ARestatementReachesEveryBusinessTheSaleWasEverFiledUnder) {
  add_business(*db, 2, "T");
  add_business(*db, 3, "K");
  // 62.40 + 33.20 = 95.60, filed as 6240 for business 1 and 3320 for business 2. These are the
  // figures the first amendment starts from.
  auto order = add_order(*db, {.total = 95.6});
  auto soup = add_item(*db, order, {.name = "Çorba", .line_total = 62.4, .business_id = 1});
  auto dessert = add_item(*db, order, {.name = "Tatlı", .line_total = 33.2, .business_id = 2});
  ASSERT_TRUE(fiscal_events_record(*db, "sale", order, payload));
  // The dessert leaves for a coffee of business 3.
  ASSERT_TRUE(db->exec(fmt::format("UPDATE order_items SET status = 'void' WHERE local_id = {}", dessert)));
  add_item(*db, order, {.name = "Kahve", .line_total = 45, .business_id = 3});
  ASSERT_TRUE(fiscal_order_restate_record(*db, "sale_amend", order, Json{{"kind", "sale_amend"}}));
  // Then everything but the soup leaves.
  ASSERT_TRUE(db->exec(fmt::format("UPDATE order_items SET status = 'void' WHERE local_id != {}", soup)));
  ASSERT_TRUE(fiscal_order_restate_record(*db, "sale_amend", order, Json{{"kind", "sale_amend"}}));
  ASSERT_TRUE(fiscal_order_restate_record(*db, "void_sale", order, Json{{"kind", "void_sale"}}));

  std::vector<std::string> got;
  for (const Row& row : rows()) {
    // The rows of the sale itself are skipped: the sale restates nothing, so there is no previous
    // share to read.
    if (row.kind == "sale") continue;
    const Json b = parse_json(row.payload).value()["business"];
    got.push_back(fmt::format("{} {} b{} {}>{} of {} ({} lines)", row.kind, row.group.value_or("-"), row.business,
                              b["previous_share_kurus"].get<std::int64_t>(), b["share_kurus"].get<std::int64_t>(),
                              b["total_kurus"].get<std::int64_t>(), b["lines"].size()));
  }
  const std::string o = std::to_string(order);
  // Each line reads the share before > the share now, of the order's new total: 6240 + 4500 =
  // 10740, then 6240. The number after the order id counts the restatements of that kind, so the
  // two amendments are groups of their own and the void starts at 1. The void has a row for
  // business 1 alone, since the other two stand at 0 and there is nothing to undo.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "sale_amend sale_amend-o" + o + "-1 b1 6240>6240 of 10740 (1 lines)",
                     "sale_amend sale_amend-o" + o + "-1 b2 3320>0 of 10740 (0 lines)",
                     "sale_amend sale_amend-o" + o + "-1 b3 0>4500 of 10740 (1 lines)",
                     "sale_amend sale_amend-o" + o + "-2 b1 6240>6240 of 6240 (1 lines)",
                     "sale_amend sale_amend-o" + o + "-2 b2 0>0 of 6240 (0 lines)",
                     "sale_amend sale_amend-o" + o + "-2 b3 4500>0 of 6240 (0 lines)",
                     "void_sale void_sale-o" + o + "-1 b1 6240>6240 of 6240 (1 lines)",
                 }));

  // An order of one business all along stands for its whole total, its cash rounding included.
  auto single = add_order(*db, {.total = 20.5});
  // The line is 20.40 and the order 20.50. Both shares have to be 2050: with the line alone taken
  // for either one, the amendment would show a change of 0.10 that did not happen.
  add_item(*db, single, {.line_total = 20.4});
  ASSERT_TRUE(fiscal_events_record(*db, "sale", single, Json{{"kind", "sale"}, {"total", 20.5}}));
  ASSERT_TRUE(fiscal_order_restate_record(*db, "sale_amend", single, Json{{"kind", "sale_amend"}}));
  const Json single_amend = parse_json(rows().back().payload).value()["business"];
  EXPECT_EQ(single_amend["previous_share_kurus"], 2050);
  EXPECT_EQ(single_amend["share_kurus"], 2050);
  EXPECT_EQ(single_amend["id"], 1);

  // An order whose sale was never filed has nothing to void.
  auto owed = add_order(*db, {.payment_status = "unpaid", .total = 10});
  add_item(*db, owed, {.line_total = 10});
  ASSERT_TRUE(fiscal_order_restate_record(*db, "void_sale", owed, Json{{"kind", "void_sale"}}));
  EXPECT_EQ(db->query_value<std::int64_t>(
                  fmt::format("SELECT COUNT(*) FROM fiscal_events WHERE order_local_id = {}", owed))
                .value()
                .value(),
            0);
}

// A check is split by what each business sold on it, its lines less its part of each order's discount, as the
// business reports count it: the restaurant's 180.00 and the dessert counter's 90.00 share the order's 27.00
// by 18.00 and 9.00. A void order and a void line count for nobody. Each row's total is its business's own,
// the check's kept beside it.
TEST_F(FiscalEventsTest, ACheckOverBusinessesIsOneRowPerBusinessOfWhatItSoldAfterItsDiscount) {
  add_business(*db, 2, "TATLI");
  add_business(*db, 3, "KAHVE");
  using testing::SaleLine;
  // 358 is what is left to pay: 180 + 90 − 27 from the first order and 70 + 45 from the second.
  // The three shares below add up to the same.
  const std::int64_t check = testing::insert_check(*db, "closed", 358);
  testing::insert_sale(*db, {.lines = {SaleLine{.business_id = 1, .line_total = 180, .vat_rate = 10, .name = "Adana"},
                                       SaleLine{.business_id = 2, .line_total = 90, .name = "Künefe"}},
                             .discount_applied = 27,
                             .session_local_id = check});
  // This order has no discount, so business 2 keeps its 70.00 whole; the 27.00 of the first order
  // must not be spread over the whole check.
  testing::insert_sale(*db, {.lines = {SaleLine{.business_id = 2, .line_total = 70, .qty = 2, .name = "Baklava"},
                                       SaleLine{.business_id = 3, .line_total = 45, .name = "Kahve"},
                                       SaleLine{.business_id = 1, .line_total = 50, .status = "void", .name = "Pide"}},
                             .session_local_id = check});
  // Business 3 would stand at 144.00 instead of 45.00 if this void order were counted.
  testing::insert_sale(
      *db, {.lines = {SaleLine{.business_id = 3, .line_total = 99}}, .status = "void", .session_local_id = check});
  // The session is filled by hand with the id alone; the lines and discounts are found in the
  // store through it.
  Session closed;
  closed.local_id = check;
  const Json sale{{"kind", "sale"}, {"source", "table"}, {"total", 358.0}};

  auto first = fiscal_check_events_record(*db, "sale", closed, sale);
  ASSERT_TRUE(first) << first.error().chain();
  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(*first, db->query_value<std::int64_t>("SELECT MIN(id) FROM fiscal_events").value().value());
  // Business 1: 180 − 18 = 162.00. Business 2: 90 − 9 + 70 = 151.00. Business 3: 45.00.
  const std::int64_t shares[] = {16200, 15100, 4500};
  for (std::size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].business, static_cast<std::int64_t>(i) + 1);
    // The event belongs to the check, which may hold several orders, so no order is named and the
    // group is built from the check's id.
    EXPECT_EQ(r[i].order, std::nullopt);
    EXPECT_EQ(r[i].group, fmt::format("sale-s{}", check));
    Json business = parse_json(r[i].payload).value()["business"];
    EXPECT_EQ(business["share_kurus"], shares[i]);
    EXPECT_EQ(business["total_kurus"], 35800);
  }
  // The lines are stated before the discount, 9000 + 7000 = 16000, and the share after it, 15100.
  // They differ by the 900 that business 2 bore.
  EXPECT_EQ(r[1].payload,
            R"({"business":{"code":"TATLI","id":2,"lines":[{"line_total_kurus":9000,"name":"Künefe","qty":1,)"
            R"("unit_price_kurus":9000,"vat":null},{"line_total_kurus":7000,"name":"Baklava","qty":2,)"
            R"("unit_price_kurus":3500,"vat":null}],"share_kurus":15100,"total_kurus":35800},)"
            R"("check_total":358.0,"kind":"sale","source":"table","total":151.0})");

  // Reopened once, the check's events are another group than those of its first close.
  closed.reopen_rev = 1;
  ASSERT_TRUE(fiscal_check_events_record(*db, "void_sale", closed, sale));
  EXPECT_EQ(rows().back().group, fmt::format("void_sale-s{}-r1", check));
}

// A check's service charge is sold by its businesses with their lines: each row's share holds its part, as the
// business reports count it (40.00 and 20.00 share 6.00 as 4.00 and 2.00), and states it as its own service
// charge, the check's beside it.
TEST_F(FiscalEventsTest, EachBusinessRowOfACheckHoldsItsPartOfTheServiceCharge) {
  add_business(*db, 2, "TATLI");
  using testing::SaleLine;
  const std::int64_t check = testing::insert_check(*db, "closed", 66);
  // The charge is put on the stored check as well as in the payload below.
  ASSERT_TRUE(db->run("UPDATE sessions SET service_charge = 6 WHERE local_id = ?1", check));
  testing::insert_sale(*db, {.lines = {SaleLine{.business_id = 1, .line_total = 40},
                                       SaleLine{.business_id = 2, .line_total = 20}},
                             .session_local_id = check});
  Session closed;
  closed.local_id = check;
  ASSERT_TRUE(fiscal_check_events_record(*db, "sale", closed,
                                         Json{{"kind", "sale"}, {"service_charge", 6.0}, {"total", 66.0}}));
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  // 40.00 + 4.00 and 20.00 + 2.00, together the check's 66.00.
  const std::int64_t shares[] = {4400, 2200};
  const double charges[] = {4.0, 2.0};
  for (std::size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    const Json p = parse_json(r[i].payload).value();
    EXPECT_EQ(p["business"]["share_kurus"], shares[i]);
    EXPECT_EQ(p["business"]["total_kurus"], 6600);
    // The business's part takes the place of the payload's charge, and the 6.00 moves to
    // "check_service_charge", as the total does with its own key.
    EXPECT_EQ(p["service_charge"], charges[i]);
    EXPECT_EQ(p["check_service_charge"], 6.0);
    EXPECT_EQ(p["total"], static_cast<double>(shares[i]) / 100);
  }
}

// Three ways to end with one business: a void line of another one does not count, a plain check of
// business 1, and a check without orders, which falls to business 1.
TEST_F(FiscalEventsTest, ACheckOfOneBusinessIsOneRowOfThatBusinessWithThePayloadAsGiven) {
  add_business(*db, 2, "TATLI");
  using testing::SaleLine;
  const std::int64_t dessert = testing::insert_check(*db, "closed", 90);
  testing::insert_sale(*db, {.lines = {SaleLine{.business_id = 2, .line_total = 90},
                                       SaleLine{.business_id = 1, .line_total = 40, .status = "void"}},
                             .session_local_id = dessert});
  const std::int64_t restaurant = testing::insert_check(*db, "closed", 180);
  testing::insert_sale(*db, {.lines = {SaleLine{.business_id = 1, .line_total = 180}}, .session_local_id = restaurant});
  const std::int64_t empty = testing::insert_check(*db, "written_off", 0);
  for (std::int64_t id : {dessert, restaurant, empty}) {
    Session check;
    check.local_id = id;
    // The kind column is taken from the argument. The payload says "sale" here and is stored
    // untouched.
    ASSERT_TRUE(fiscal_check_events_record(*db, "write_off", check, payload));
  }
  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  const std::int64_t businesses[] = {2, 1, 1};
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].business, businesses[i]);
    EXPECT_EQ(r[i].order, std::nullopt);
    EXPECT_EQ(r[i].group, std::nullopt);
    EXPECT_EQ(r[i].payload, to_text(payload));
  }
}

// A refund of a mixed order is filed under the businesses it gives money back for, each with its own part:
// a refund of the dessert line is the dessert counter's alone; the full refund of the rest is shared in
// proportion, each business listing its own items.
TEST_F(FiscalEventsTest, ARefundOfAMixedOrderIsOneRowPerBusinessItTouchesWithItsOwnPart) {
  add_business(*db, 2, "TATLI");
  add_business(*db, 3, "KAHVE");
  using testing::SaleLine;
  // The order is 180 + 90 + 25 = 295.00. The menu item ids tie the refunded lines to the order's
  // own, and through them to a business.
  const std::int64_t order = testing::insert_sale(
      *db,
      {.lines = {SaleLine{.business_id = 1, .line_total = 180, .menu_item_id = 11, .name = "Adana"},
                 SaleLine{.business_id = 2, .line_total = 90, .menu_item_id = 12, .vat_rate = 10, .name = "Künefe"},
                 SaleLine{.business_id = 3, .line_total = 25, .menu_item_id = 13, .name = "Çay"}}});
  const Json refund{{"amount", 90.0}, {"kind", "refund"}};
  const std::int64_t by_line =
      testing::insert_refund_row(*db, {.order_local_id = order,
                                       .amount_cents = 9000,
                                       .scope = "partial",
                                       .lines_json = R"([{"name":"Künefe","qty":1,"amount":90.0,"menu_item_id":12}])"});
  // The refund names one line of one business, so one row is written although the order holds
  // three businesses.
  ASSERT_TRUE(fiscal_refund_events_record(*db, by_line, order, refund));
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].business, 2);
  EXPECT_EQ(r[0].order, order);
  // The group is set even for a single row, because the order is mixed. The refund's id is in it,
  // which keeps several refunds of one order apart.
  EXPECT_EQ(r[0].group, fmt::format("refund-o{}-r{}", order, by_line));
  // "amount" is the business's part and "order_amount" the refund's. They are equal here because
  // one business takes the whole refund.
  EXPECT_EQ(r[0].payload,
            R"({"amount":90.0,"business":{"code":"TATLI","id":2,"lines":[{"line_total_kurus":9000,"name":"Künefe",)"
            R"("qty":1,"unit_price_kurus":9000,"vat":10.0}],"share_kurus":9000,"total_kurus":9000},"kind":"refund",)"
            R"("order_amount":90.0})");

  // 205.00 is the 295.00 of the order less the 90.00 already given back.
  const std::int64_t rest = testing::insert_refund_row(*db, {.order_local_id = order, .amount_cents = 20500});
  ASSERT_TRUE(fiscal_refund_events_record(*db, rest, order, refund));
  r = rows();
  // The rest is what the other two businesses still have: the dessert counter gave its Künefe back already.
  ASSERT_EQ(r.size(), 3u);
  // What is left is 180.00 and 25.00, exactly the refund. If the dessert counter were still
  // weighed with its 90.00, it would be charged for the same item twice and the other two would
  // get too little.
  const std::pair<std::int64_t, std::int64_t> parts[] = {{1, 18000}, {3, 2500}};
  for (std::size_t i = 1; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].business, parts[i - 1].first);
    EXPECT_EQ(r[i].group, fmt::format("refund-o{}-r{}", order, rest));
    Json business = parse_json(r[i].payload).value()["business"];
    EXPECT_EQ(business["share_kurus"], parts[i - 1].second);
    // The total comes from the refund row, 20500 kuruş; the payload passed in still says 90.0.
    EXPECT_EQ(business["total_kurus"], 20500);
    ASSERT_EQ(business["lines"].size(), 1u);
  }
  EXPECT_EQ(parse_json(r[2].payload).value()["business"]["lines"][0]["name"], "Çay");

  // An order of one business keeps its one row, as any event of such an order.
  const std::int64_t single =
      testing::insert_sale(*db, {.lines = {SaleLine{.business_id = 3, .line_total = 25, .menu_item_id = 13}}});
  const std::int64_t whole = testing::insert_refund_row(*db, {.order_local_id = single, .amount_cents = 2500});
  ASSERT_TRUE(fiscal_refund_events_record(*db, whole, single, refund));
  EXPECT_EQ(rows().back().business, 3);
  EXPECT_EQ(rows().back().group, std::nullopt);
  // Nothing is divided, so the payload is stored as it came, its amount included.
  EXPECT_EQ(rows().back().payload, to_text(refund));
}

TEST_F(FiscalEventsTest, ZReportsNumberEachBusinessOnItsOwn) {
  add_business(*db, 2, "KF");
  for (int z = 1; z <= 4; ++z) {
    // Business 1 starts with Zs 1 to 4, written one by one without a split or a group.
    ASSERT_TRUE(fiscal_event_insert(*db, "z_report", std::nullopt, z, Json::object(), 1, z, std::nullopt));
  }
  const Json base{{"kind", "z_report"}, {"z_no", 9}};
  // 17 is the day and 9 the number the whole till gives it; the pairs are business and total in
  // kuruş.
  auto ids = fiscal_z_events_record(*db, 17, 9, {{1, 5000}, {2, 1250}}, base);
  ASSERT_TRUE(ids) << ids.error().chain();
  ASSERT_EQ(ids->size(), 2u);
  auto r = rows();
  ASSERT_EQ(r.size(), 6u);
  // The numbers follow each business's own series: 5 after the four above for business 1, and 1
  // for business 2, which had none. The till's number stays in the payload as "global_z_no".
  EXPECT_EQ(r[4].z_no, 5);
  EXPECT_EQ(r[5].z_no, 1);
  EXPECT_EQ(r[4].day, 17);
  EXPECT_EQ(r[5].business, 2);
  EXPECT_EQ(r[4].group, "z-d17");
  EXPECT_EQ(r[5].group, "z-d17");
  EXPECT_EQ(r[5].order, std::nullopt);
  EXPECT_EQ(
      r[5].payload,
      R"({"business":{"code":"KF","global_z_no":9,"id":2,"total_kurus":1250,"z_no":1},"kind":"z_report","z_no":9})");

  // A close with no business totals still records business 1.
  auto lone = fiscal_z_events_record(*db, 18, 10, {}, base);
  ASSERT_TRUE(lone);
  ASSERT_EQ(lone->size(), 1u);
  auto last = rows().back();
  EXPECT_EQ(last.business, 1);
  EXPECT_EQ(last.z_no, 6);
  EXPECT_EQ(parse_json(last.payload).value()["business"]["total_kurus"], 0);
}

// A second close of the same day writes over the rows it has and adds one only for a business that
// is new to the day.
TEST_F(FiscalEventsTest, ADayClosedAgainKeepsOneZPerBusinessUnderItsNumber) {
  add_business(*db, 2, "KF");
  add_business(*db, 3, "TT");
  const Json base{{"kind", "z_report"}, {"z_no", 4}};
  ASSERT_TRUE(fiscal_z_events_record(*db, 17, 4, {{1, 5000}, {2, 1250}}, base));
  // Rows already exported have to go out again with the new figures, which is why the statuses
  // below are back to pending.
  ASSERT_TRUE(db->run("UPDATE fiscal_events SET export_status = 'exported'"));
  // Closed again: business 2 sold nothing after all, business 3 sold for the first time.
  auto again = fiscal_z_events_record(*db, 17, 4, {{1, 6000}, {3, 700}}, base);
  ASSERT_TRUE(again) << again.error().chain();
  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  std::vector<std::string> seen;
  for (const Row& z : r) {
    const Json business = parse_json(z.payload).value()["business"];
    seen.push_back(
        fmt::format("{} z{} {} {}", z.business, z.z_no.value_or(0), business["total_kurus"].get<int>(), z.status));
  }
  // Business 2 is missing from the second totals. Its row is kept under its number and set to 0,
  // since a removed one would leave its first 1250 standing wherever it was exported.
  EXPECT_EQ(seen, (std::vector<std::string>{"1 z1 6000 pending", "2 z1 0 pending", "3 z1 700 pending"}));
  // The ids come in the order of the totals given, 1 and 3, followed by the row that was set to 0.
  EXPECT_EQ(*again, (std::vector<std::int64_t>{1, 3, 2}));
  // The next day's Zs follow on from the numbers the day kept.
  ASSERT_TRUE(fiscal_z_events_record(*db, 18, 5, {{1, 100}}, base));
  // Business 1 goes on with 2: the second close of day 17 used no number.
  EXPECT_EQ(rows().back().z_no, 2);
}

// The failure has to reach the caller, on a plain event and on a day's Zs alike, so that it can
// give up the work the event belongs to.
TEST_F(FiscalEventsTest, AFailingWriteIsReturned) {
  ASSERT_TRUE(
      db->exec("CREATE TRIGGER no_fiscal BEFORE INSERT ON fiscal_events BEGIN SELECT RAISE(ABORT, 'kapali'); END"));
  auto id = fiscal_events_record(*db, "sale", std::nullopt, payload);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().chain(), "kapali");
  auto ids = fiscal_z_events_record(*db, 1, 1, {}, payload);
  ASSERT_FALSE(ids);
}

// Business 1 has its code from the start, without a row added here. For an unknown id the id
// itself is the code, so the call has an answer either way.
TEST_F(FiscalEventsTest, ShortCodeFallsBackToTheIdWhenThereIsNoRow) {
  add_business(*db, 2, "KF");
  EXPECT_EQ(business_short_code(*db, 2), "KF");
  EXPECT_EQ(business_short_code(*db, 1), "A");
  EXPECT_EQ(business_short_code(*db, 77), "77");
}

// A line stored without a rate is filed at the rate the till gives its own lines of an item without one: the
// quick-sale rate when set, else 10.
TEST_F(FiscalEventsTest, SummaryLinesFileMissingRatesAtTheTillsOwnRateAndDropEmptyRates) {
  auto a = add_order(*db, {});
  add_item(*db, a, {.line_total = 50, .vat_rate = 20});
  add_item(*db, a, {.line_total = 25.25});  // no rate: counts at 10
  add_item(*db, a, {.line_total = 18, .vat_rate = 8});
  // A void line. Counted, it would bring in a rate of 1 that nothing else here sells at.
  add_item(*db, a, {.line_total = 500, .vat_rate = 1, .status = "void"});
  auto b = add_order(*db, {});
  add_item(*db, b, {.line_total = 10, .vat_rate = 10});
  // 0.001 lira rounds to 0 kuruş, and a rate that sums to 0 gets no line. The same goes for the
  // 0.0 below.
  add_item(*db, b, {.line_total = 0.001, .vat_rate = 1});
  add_item(*db, b, {.line_total = 0.0, .vat_rate = 0});
  auto other = add_order(*db, {});
  // An order that is not in the ids asked for; its rate of 18 must not appear.
  add_item(*db, other, {.line_total = 77, .vat_rate = 18});

  std::vector<std::int64_t> ids{a, b};
  auto lines = fiscal_lines_by_vat_rate(*db, ids);
  ASSERT_TRUE(lines) << lines.error().chain();
  // One line per rate, lowest first, summed over both orders: 10 is 25.25 + 10.00 = 35.25, so
  // 3525. The quantity is 1 because the line stands for a sum, not for items.
  std::vector<FiscalSummaryLine> expected{
      {"SATIS %8", 1, 1800, 8},
      {"SATIS %10", 1, 3525, 10},
      {"SATIS %20", 1, 5000, 20},
  };
  EXPECT_EQ(*lines, expected);
  EXPECT_EQ(to_text(write_sorted(expected[0])), R"({"name":"SATIS %8","qty":1,"unit_price_gross_kurus":1800,"vat":8})");
  ASSERT_TRUE(meta_set(*db, "quick_sale_vat_rate", "8"));
  // With the quick-sale rate at 8, the 25.25 moves there: 18.00 + 25.25 = 43.25. Lines with a rate
  // of their own stay where they are.
  EXPECT_EQ(fiscal_lines_by_vat_rate(*db, ids).value(),
            (std::vector<FiscalSummaryLine>{
                {"SATIS %8", 1, 4325, 8}, {"SATIS %10", 1, 1000, 10}, {"SATIS %20", 1, 5000, 20}}));

  // No orders means no lines, not an error.
  EXPECT_TRUE(fiscal_lines_by_vat_rate(*db, {})->empty());
}

// A check's lines add those of its remote orders (QR menu) to its own orders' items, one without a rate at the
// till's own; a check with nothing but remote orders still has its lines.
TEST_F(FiscalEventsTest, ACheckSummaryHoldsTheRemoteOrdersLinesKeptWithIt) {
  auto order = add_order(*db, {});
  add_item(*db, order, {.line_total = 50, .vat_rate = 20});
  // Check 7 gets 24.00 at 10 and 6.00 without a rate, which counts at 10 as well, so 30.00
  // together. The 99.00 belongs to check 8 and must stay out.
  for (auto [check, total, rate] :
       std::vector<std::tuple<int, double, std::optional<double>>>{{7, 24, 10}, {7, 6, std::nullopt}, {8, 99, 10}}) {
    ASSERT_TRUE(
        db->run("INSERT INTO session_remote_items(session_local_id, remote_order_id, name_snapshot, qty, "
                "unit_price, line_total, vat_rate) VALUES(?1, 1, 'Baklava', 1, ?2, ?2, ?3)",
                check, total, rate));
  }
  std::vector<std::int64_t> ids{order};
  // The orders are the ones named in ids; the remote lines are found by the check's id.
  EXPECT_EQ(fiscal_check_lines_by_vat_rate(*db, 7, ids).value(),
            (std::vector<FiscalSummaryLine>{{"SATIS %10", 1, 3000, 10}, {"SATIS %20", 1, 5000, 20}}));
  // The same check without orders of its own: the 20 line goes and the remote 30.00 stays.
  EXPECT_EQ(fiscal_check_lines_by_vat_rate(*db, 7, {}).value(),
            (std::vector<FiscalSummaryLine>{{"SATIS %10", 1, 3000, 10}}));
  EXPECT_TRUE(fiscal_check_lines_by_vat_rate(*db, 9, {})->empty());
}

TEST_F(FiscalEventsTest, ALineOfTheWrongStorageClassFailsTheRow) {
  auto order = add_order(*db, {});
  add_item(*db, order, {.line_total = 5});
  // The text 'iki' stands where the quantity is read, so one column has the wrong type and the
  // other four are as they should be. The row has to fail, or a line would be filed with a made-up
  // quantity.
  auto st = db->query("SELECT name_snapshot, 'iki', unit_price, line_total, vat_rate FROM order_items").value();
  ASSERT_TRUE(st.step().value());
  EXPECT_FALSE(fiscal_line_from_row(st));
}

}  // namespace
}  // namespace morvika::pos
