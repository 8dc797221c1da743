/*
 * Moves a counter sale to a table through the pos_convert_counter_to_session command and checks
 * the new check, the voided sale, the stock and the sync_queue rows left behind. A sale is first
 * made through the counter command, then often altered with direct SQL to reach states such as a
 * discount or a deleted menu item. The move is then sent with moved() when an answer is expected,
 * or with move() when the error text matters. SQL triggers and a fake cloud supply the failures,
 * so the tests also pin which failures stop the move and which let it finish.
 */
#include <gtest/gtest.h>

#include <future>

#include "counter_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/report_rows.hpp"

namespace morvika::app {
namespace {

using testing::must;

class CounterMove : public testing::CounterFixture {
 protected:
  // The pay mode has to be set before a sale is made: the move accepts sales not yet collected,
  // and these carts name a payment method all the same.
  CounterMove() {
    set_meta("counter_pay_mode", "pay_later");
    pos.table(7, "7");
    pos.table(8, "8");
  }
  // An unpaid counter sale of three teas, a simit and an ayran: 57.50.
  std::int64_t unpaid_sale() {
    Json in{{"payment_method", "nakit"},
            {"items", Json::array({line(1, "Çay", 10, 3), line(2, "Simit", 15), line(3, "Ayran", 12.5)})}};
    return sold(in)["local_id"].get<std::int64_t>();
  }
  // Gives the raw answer, so a refusal can be compared as "err " and its text. The guest count is
  // fixed at 3, which the first test expects back on the check.
  std::string move(std::int64_t order_id, std::int64_t table_id = 7) {
    return call("pos_convert_counter_to_session",
                Json{{"orderId", order_id}, {"tableId", table_id}, {"guestCount", 3}});
  }
  Json moved(std::int64_t order_id, std::int64_t table_id = 7) {
    return value("pos_convert_counter_to_session",
                 Json{{"orderId", order_id}, {"tableId", table_id}, {"guestCount", 3}});
  }
  std::int64_t outbox(std::string_view operation) {
    return count(fmt::format("SELECT COUNT(*) FROM sync_queue WHERE operation = '{}'", operation));
  }
};

// A line already void at the counter stays behind: 57.50 less the simit's 15 leaves 42.50 on the
// table.
TEST_F(CounterMove, TheLiveLinesBecomeOneOrderOnANewCheckAndARepeatMovesNothing) {
  const std::int64_t id = unpaid_sale();
  sql(fmt::format("UPDATE order_items SET status = 'void' WHERE order_local_id = {} AND name_snapshot = 'Simit'", id));
  Json check = moved(id);
  EXPECT_EQ(check["table_id"], 7);
  EXPECT_EQ(check["guest_count"], 3);
  ASSERT_EQ(check["orders"].size(), 1u);
  const Json& order = check["orders"][0];
  ASSERT_EQ(order["items"].size(), 2u);
  EXPECT_EQ(order["items"][0]["name_snapshot"], "Çay");
  EXPECT_EQ(order["items"][1]["name_snapshot"], "Ayran");
  EXPECT_EQ(order["total"], 42.5);
  EXPECT_EQ(check["total"], 42.5);
  // The simit voided by hand, plus the tea and ayran lines that the move voids on the old order.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM order_items WHERE order_local_id = {} AND status = 'void'", id)),
            3);
  // The sale stays unpaid although void, and it points to the check it became. That link is also
  // what the repeat below relies on to be checked against a table.
  EXPECT_EQ(text(fmt::format("SELECT status || ' ' || payment_status || ' ' || converted_to_session_id FROM orders "
                             "WHERE local_id = {}",
                             id)),
            fmt::format("void unpaid {}", check["local_id"].get<std::int64_t>()));
  // The key is built from the sale's id, so it is the same whenever this sale's void is queued.
  EXPECT_EQ(text("SELECT idempotency_key FROM sync_queue WHERE operation = 'order.status'"),
            fmt::format("order.status.void:{}", id));
  EXPECT_EQ(outbox("session.create"), 1);
  EXPECT_EQ(text("SELECT idempotency_key FROM sync_queue WHERE operation = 'order.create'"),
            text(fmt::format("SELECT create_idem_key FROM orders WHERE local_id = {}", order["local_id"].get<int>())));

  const std::int64_t rows_before = count("SELECT COUNT(*) FROM sync_queue");
  EXPECT_EQ(moved(id)["local_id"], check["local_id"]) << "a repeat answers the same check";
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  // The voided counter sale and the one table order.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), rows_before);
  EXPECT_EQ(move(id, 8), "err bu sipariş zaten 7 masasına taşınmış — başka masaya yeniden taşınamaz");
}

// The menu changed after the sale: the tea's price, rate, business and recipe, and the ayran deleted. The lines
// moved to the table are the lines as they were sold, and take from stock what they took at the counter.
TEST_F(CounterMove, TheMovedLinesKeepWhatTheyWereSoldWith) {
  testing::add_business(*lock(), 2, "T");
  // One unit in stock at 40000 cents. A tea uses 0.01 of it, so three teas cost 0.03 x 40000 =
  // 1200 cents, while the stored stock use stays per tea at 0.01.
  const std::int64_t tea_leaves = pos.stock_item("Çay yaprağı", 40000, 1);
  pos.recipe(1, tea_leaves, 0.01);
  sql("UPDATE menu_items SET vat_rate = 10 WHERE id = 1");
  sql("UPDATE menu_items SET vat_rate = 20, business_id = 2 WHERE id = 3");
  const std::int64_t id = unpaid_sale();
  // "name qty price rate business cost stock use" of the order's lines.
  auto lines = [&](std::int64_t order) {
    // The database lock is held until the lambda returns, so it is free again before the move is
    // sent.
    std::vector<std::string> out;
    auto db = lock();
    auto st =
        must(db->query("SELECT name_snapshot || ' ' || qty || ' ' || printf('%.2f', unit_price) || ' %' || "
                       "vat_rate || ' b' || business_id || ' ' || cost_cents || ' ' || "
                       "COALESCE(stock_use_json, '-') FROM order_items WHERE order_local_id = ?1 ORDER BY local_id",
                       order),
             "lines");
    while (must(st.step(), "lines")) out.push_back(st.get_text(0));
    return out;
  };
  const std::vector<std::string> sold_lines = lines(id);
  ASSERT_EQ(sold_lines.front(), "Çay 3 10.00 %10.0 b1 1200 [[1,0.01]]");

  sql("UPDATE menu_items SET price = 12, vat_rate = 20, business_id = 2 WHERE id = 1");
  // Reading the recipe again at the move would take 0.06 for three teas and leave 0.94 in stock
  // instead of 0.97.
  sql("UPDATE recipes SET qty_per_unit = 0.02 WHERE menu_item_id = 1");
  sql("DELETE FROM menu_items WHERE id = 3");
  Json check = moved(id);
  ASSERT_EQ(check["orders"].size(), 1u);
  EXPECT_EQ(lines(check["orders"][0]["local_id"].get<std::int64_t>()), sold_lines);
  EXPECT_EQ(check["total"], 57.5);
  // The counter gave back what it took and the table took the same: 0.03 of leaves in all.
  EXPECT_NEAR(number(fmt::format("SELECT qty_on_hand FROM stock_items WHERE local_id = {}", tea_leaves)), 0.97, 1e-9);
}

// The counter sale is voided by the move: whatever discount the guest was given there goes with the lines.
TEST_F(CounterMove, TheDiscountTheGuestWasGivenGoesWithTheLines) {
  // The value and sold_applied fields are written to the sale; applied and total are expected on
  // the table order. Eight teas make 80, so 10 percent gives 8, and an amount of 100 or a coupon
  // of 90 stops at 80 and leaves a total of 0.
  struct Case {
    std::string type;
    double value;
    double sold_applied;
    double applied;
    double total;
  } cases[] = {{"yuzde", 10, 8, 8, 72},
               {"tutar", 100, 80, 80, 0},
               {"coupon", 12.5, 12.5, 12.5, 67.5},
               {"kampanya", 8, 8, 8, 72},
               {"coupon", 90, 80, 80, 0}};
  std::int64_t table = 20;
  for (const auto& c : cases) {
    pos.table(table, std::to_string(table));
    const std::int64_t id =
        sold(Json{{"payment_method", "nakit"}, {"items", Json::array({line(1, "Çay", 10, 8)})}})["local_id"]
            .get<std::int64_t>();
    // The discount is written straight to the sale, with a campaign id for the coupon and campaign
    // types alone.
    must(lock()->run("UPDATE orders SET discount_type = ?2, discount_value = ?3, discount_applied = ?4, campaign_id = "
                     "CASE WHEN ?2 IN ('coupon', 'kampanya') THEN 4 END WHERE local_id = ?1",
                     id, c.type, c.value, c.sold_applied),
         "discount");
    // Every case gets its own table, because a table with an open check refuses another move.
    Json order = moved(id, table++)["orders"][0];
    EXPECT_EQ(order["subtotal"], 80.0) << c.type;
    EXPECT_EQ(order["discount_applied"], c.applied) << c.type;
    EXPECT_EQ(order["total"], c.total) << c.type;
    // The line shares are in cents, so 12.5 must add up to 1250. This holds for the percent and
    // amount types too, not just for campaigns.
    EXPECT_EQ(number(fmt::format("SELECT COALESCE(SUM(campaign_discount_cents), 0) FROM order_items WHERE "
                                 "order_local_id = {}",
                                 order["local_id"].get<std::int64_t>())),
              c.applied * 100)
        << c.type << ": the lines carry the discount the order states";
  }
}

TEST_F(CounterMove, RefusalsComeInTheOrderQueueNumberVoidPayment) {
  const std::int64_t id = unpaid_sale();
  // All three reasons to refuse are set at once and then taken away one by one, so each answer
  // shows which check runs first.
  sql(fmt::format("UPDATE orders SET queue_no = NULL, status = 'void', payment_status = NULL WHERE local_id = {}", id));
  EXPECT_EQ(move(id), "err yalnız tezgah siparişleri masaya taşınabilir");
  sql(fmt::format("UPDATE orders SET queue_no = 1 WHERE local_id = {}", id));
  EXPECT_EQ(move(id), "err iptal edilmiş sipariş taşınamaz");
  sql(fmt::format("UPDATE orders SET status = 'sent' WHERE local_id = {}", id));
  EXPECT_EQ(move(id), "err yalnız öde-sonra (henüz tahsil edilmemiş) tezgah siparişleri masaya taşınabilir");
  EXPECT_EQ(move(999), "err sipariş bulunamadı: 999");
  // None of the refusals may leave a check open behind it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(CounterMove, OnlyTheCloudsRefusalStopsTheMoveAndItComesFirst) {
  testing::FakeCloud cloud;
  connect(cloud.base_url());
  // Much shorter than the 10 seconds the silent answer may hold, so that case runs into the
  // timeout.
  ctx.table_claim_timeout = std::chrono::milliseconds(300);
  // The silent handler waits on this future; setting the promise after the loop lets it go early
  // instead of sitting out its full wait.
  auto released = std::make_shared<std::promise<void>>();
  std::shared_future<void> release = released->get_future().share();
  struct Case {
    std::string name;
    std::function<testing::CannedResponse(const testing::RecordedRequest&)> answer;
    std::string refusal;  // empty: the move goes on
  } cases[] = {
      {"409 with its text",
       [](auto&) {
         return testing::CannedResponse{409, R"({"message":"Masa 7 kasada açık"})"};
       },
       "Masa 7 kasada açık"},
      {"409 without one",
       [](auto&) {
         return testing::CannedResponse{409, "{}"};
       },
       "Bu masa başka bir terminalde açık."},
      {"500",
       [](auto&) {
         return testing::CannedResponse{500, "{}"};
       },
       ""},
      {"silence",
       [release](auto&) {
         release.wait_for(std::chrono::seconds(10));
         return testing::CannedResponse{200, "{}"};
       },
       ""},
  };
  std::int64_t table = 30;
  for (const auto& c : cases) {
    cloud.on("POST", "/api/v1/pos/sessions/claim", c.answer);
    pos.table(table, std::to_string(table));
    if (!c.refusal.empty()) {
      // Order 999 does not exist, so getting the cloud's text instead of "sipariş bulunamadı"
      // proves the claim is made first.
      EXPECT_EQ(move(999, table), "err " + c.refusal) << c.name << ": before the order is looked at";
    } else {
      EXPECT_EQ(moved(unpaid_sale(), table)["table_id"], table) << c.name;
    }
    ++table;
  }
  released->set_value();
  // The two refused claims opened nothing; the 500 and the silence opened one check each, on
  // tables 32 and 33.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 2);

  cloud.on("POST", "/api/v1/pos/sessions/claim", testing::CannedResponse{200, "{}"});
  // Table 32 holds the check from the 500 case, so a granted claim does not replace the local
  // check for a taken table.
  EXPECT_EQ(move(unpaid_sale(), 32), "err hedef masa zaten dolu — taşınacak adisyon açılamaz")
      << "the cloud allowed it, the table is taken here";
}

// The order's key is stored with the order before its row is queued, so a later repeat can queue
// the missing row under the same key.
TEST_F(CounterMove, AFailedOrderCreateRowKeepsTheKeyAndTheRepeatQueuesOneRowUnderIt) {
  const std::int64_t id = unpaid_sale();
  sql("CREATE TRIGGER no_create BEFORE INSERT ON sync_queue WHEN NEW.operation = 'order.create' BEGIN "
      "SELECT RAISE(ABORT, 'kuyruk dolu'); END");
  // The command answers an error even though the move itself is kept; the caller has to repeat it
  // to get the row queued.
  EXPECT_EQ(move(id), "err kuyruk dolu");
  EXPECT_EQ(text(fmt::format("SELECT status FROM orders WHERE local_id = {}", id)), "void") << "the move stays";
  const std::string key = text("SELECT create_idem_key FROM orders WHERE session_local_id > 0");
  // Also rules out a missing key, which text() would give as the six characters "<null>".
  EXPECT_EQ(key.size(), 36u);
  EXPECT_EQ(outbox("order.create"), 0);

  sql("DROP TRIGGER no_create");
  // The first repeat adds the missing row, the second must add nothing.
  moved(id);
  moved(id);
  EXPECT_EQ(outbox("order.create"), 1);
  EXPECT_EQ(text("SELECT idempotency_key FROM sync_queue WHERE operation = 'order.create'"), key);
  EXPECT_EQ(outbox("order.status"), 1);
  EXPECT_EQ(outbox("session.create"), 1);
}

// Unlike a failed order.create row, a failed order.status row does not turn the answer into an
// error; it goes to standard error and the check is returned.
TEST_F(CounterMove, AFailedVoidStatusRowIsReportedAndTheMoveAnswers) {
  const std::int64_t id = unpaid_sale();
  sql("CREATE TRIGGER no_status BEFORE INSERT ON sync_queue WHEN NEW.operation = 'order.status' BEGIN "
      "SELECT RAISE(ABORT, 'kuyruk dolu'); END");
  EXPECT_EQ(moved(id)["table_id"], 7);
  // The whole list is compared, so any further line on standard error would fail the test as well.
  EXPECT_EQ(stderr_lines(),
            (std::vector<std::string>{"masaya taşıma sonrası orijinal tezgah siparişinin 'order.status' "
                                      "void outbox'ı yazılamadı (yutuldu): kuyruk dolu"}));
}

}  // namespace
}  // namespace morvika::app
