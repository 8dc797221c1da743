#include "pos/fiscal/fiscal_events.hpp"

#include <gtest/gtest.h>

#include "support/db_shape.hpp"
#include "support/report_rows.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::add_business;
using testing::add_item;
using testing::add_order;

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
  std::vector<Row> rows() {
    auto st = db->query(
                    "SELECT kind, order_local_id, day_session_id, business_id, business_z_no, group_uid, "
                    "payload_json, export_status, created_at FROM fiscal_events ORDER BY id")
                  .value();
    std::vector<Row> out;
    while (st.step().value()) {
      auto [kind, order, day, business, z_no, group, payload, status, created] =
          st.row<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>, std::int64_t,
                 std::optional<std::int64_t>, std::optional<std::string>, std::string, std::string, std::string>();
      out.push_back({kind, order, day, business, z_no, group, payload, status, created});
    }
    return out;
  }

  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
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
  EXPECT_EQ(r[0].payload, R"({"kind":"sale","source":"counter","total":42.5})");
  EXPECT_EQ(r[0].status, "pending");
  EXPECT_EQ(r[0].created_at, "2025-03-07T11:05:00+00:00");
}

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
  EXPECT_EQ(r[0].group, std::nullopt);
  EXPECT_EQ(r[0].payload, to_text(payload));
  EXPECT_EQ(r[1].business, 1);
  EXPECT_EQ(r[1].order, voided);
  EXPECT_EQ(r[1].kind, "refund");
}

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
  const std::string group = fmt::format("sale-o{}", order);
  EXPECT_EQ(*first, db->query_value<std::int64_t>("SELECT MIN(id) FROM fiscal_events").value().value());
  EXPECT_EQ(r[0].group, group);
  EXPECT_EQ(r[1].group, group);
  EXPECT_EQ(r[0].business, 1);
  EXPECT_EQ(r[1].business, 2);
  EXPECT_EQ(r[0].payload, R"({"business":{"code":"A","id":1,"lines":[{"line_total_kurus":3000,"name":"Kahve","qty":2,)"
                          R"("unit_price_kurus":1500,"vat":10.0}],"share_kurus":3000,"total_kurus":4250},)"
                          R"("kind":"sale","source":"counter","total":42.5})");
  EXPECT_EQ(r[1].payload,
            R"({"business":{"code":"KAFE","id":2,"lines":[{"line_total_kurus":1250,"name":"Simit \"taze\"","qty":1,)"
            R"("unit_price_kurus":1250,"vat":null}],"share_kurus":1250,"total_kurus":4250},)"
            R"("kind":"sale","source":"counter","total":42.5})");
}

TEST_F(FiscalEventsTest, ABusinessWhoseItemsSumToNothingWeighsNothingAndANonObjectPayloadStaysAsItIs) {
  add_business(*db, 2, "B");
  auto order = add_order(*db, {});
  add_item(*db, order, {.line_total = 20, .business_id = 1});
  add_item(*db, order, {.line_total = 0, .business_id = 2});

  ASSERT_TRUE(fiscal_events_record(*db, "sale_amend", order, payload));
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

TEST_F(FiscalEventsTest, ZReportsNumberEachBusinessOnItsOwn) {
  add_business(*db, 2, "KF");
  for (int z = 1; z <= 4; ++z) {
    ASSERT_TRUE(fiscal_event_insert(*db, "z_report", std::nullopt, z, Json::object(), 1, z, std::nullopt));
  }
  const Json base{{"kind", "z_report"}, {"z_no", 9}};
  auto ids = fiscal_z_events_record(*db, 17, 9, {{1, 5000}, {2, 1250}}, base);
  ASSERT_TRUE(ids) << ids.error().chain();
  ASSERT_EQ(ids->size(), 2u);
  auto r = rows();
  ASSERT_EQ(r.size(), 6u);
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

TEST_F(FiscalEventsTest, AFailingWriteIsReturned) {
  ASSERT_TRUE(
      db->exec("CREATE TRIGGER no_fiscal BEFORE INSERT ON fiscal_events BEGIN SELECT RAISE(ABORT, 'kapali'); END"));
  auto id = fiscal_events_record(*db, "sale", std::nullopt, payload);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().chain(), "kapali");
  auto ids = fiscal_z_events_record(*db, 1, 1, {}, payload);
  ASSERT_FALSE(ids);
}

TEST_F(FiscalEventsTest, ShortCodeFallsBackToTheIdWhenThereIsNoRow) {
  add_business(*db, 2, "KF");
  EXPECT_EQ(business_short_code(*db, 2), "KF");
  EXPECT_EQ(business_short_code(*db, 1), "A");
  EXPECT_EQ(business_short_code(*db, 77), "77");
}

TEST_F(FiscalEventsTest, SummaryLinesMergeMissingRatesIntoTwentyAndDropEmptyRates) {
  auto a = add_order(*db, {});
  add_item(*db, a, {.line_total = 50, .vat_rate = 20});
  add_item(*db, a, {.line_total = 25.25});  // no rate: counts at 20
  add_item(*db, a, {.line_total = 18, .vat_rate = 8});
  add_item(*db, a, {.line_total = 500, .vat_rate = 1, .status = "void"});
  auto b = add_order(*db, {});
  add_item(*db, b, {.line_total = 10, .vat_rate = 10});
  add_item(*db, b, {.line_total = 0.001, .vat_rate = 1});
  add_item(*db, b, {.line_total = 0.0, .vat_rate = 0});
  auto other = add_order(*db, {});
  add_item(*db, other, {.line_total = 77, .vat_rate = 18});

  std::vector<std::int64_t> ids{a, b};
  auto lines = fiscal_lines_by_vat_rate(*db, ids);
  ASSERT_TRUE(lines) << lines.error().chain();
  std::vector<FiscalSummaryLine> expected{
      {"SATIS %8", 1, 1800, 8},
      {"SATIS %10", 1, 1000, 10},
      {"SATIS %20", 1, 7525, 20},
  };
  EXPECT_EQ(*lines, expected);
  EXPECT_EQ(to_text(write_sorted(expected[0])), R"({"name":"SATIS %8","qty":1,"unit_price_gross_kurus":1800,"vat":8})");

  EXPECT_TRUE(fiscal_lines_by_vat_rate(*db, {})->empty());
}

TEST_F(FiscalEventsTest, ALineOfTheWrongStorageClassFailsTheRow) {
  auto order = add_order(*db, {});
  add_item(*db, order, {.line_total = 5});
  auto st = db->query("SELECT name_snapshot, 'iki', unit_price, line_total, vat_rate FROM order_items").value();
  ASSERT_TRUE(st.step().value());
  EXPECT_FALSE(fiscal_line_from_row(st));
}

}  // namespace
}  // namespace morvika::pos
