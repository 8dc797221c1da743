// A check whose guests ordered and paid from their phones (QR): the orders the cloud took for the table are
// sold with the check, and the money they paid online is the check's alone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <set>

#include "checkout_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::app {
namespace {

class QrCheckCommands : public testing::CheckoutFixture {
 protected:
  Json close_args(std::int64_t id, std::string method) {
    return Json{{"sessionId", id}, {"serviceCharge", 0}, {"paymentMethod", std::move(method)}};
  }
  // The guests of table 5 ordered two baklavas (24.00, VAT 20 %) from the QR menu and paid `online` of it there.
  void qr_order_paid(double online) {
    pos.menu_item({.id = 3, .name = "Baklava", .price = 12, .vat_rate = 20, .uid = "menu-baklava"});
    remote_order(9001, 5, 24, "new", "open",
                 R"([{"name_snapshot":"Baklava","qty":2,"unit_price":12.0,"line_total":24.0,)"
                 R"("menu_item_uid":"menu-baklava"}])");
    sql(fmt::format("UPDATE tables SET online_paid = {} WHERE id = 5", online));
    ASSERT_TRUE(pos::sessions_refresh_remote_totals(*lock()));
  }
  std::string online_credit() { return text("SELECT printf('%.2f', online_paid) FROM tables WHERE id = 5"); }
  // The next guests on table 5: a check of 20.00.
  std::int64_t next_guests() {
    std::int64_t next = pos.open_check(5);
    pos.send_order(next, {testing::PosFixture::free_line("Izgara", 20)});
    return next;
  }
};

// The table's online credit belongs to the check that took it: each way a check ends (a close, a split close,
// a write-off) ends the credit with it, a reopen gives it back, and the next guests' check starts with none.
TEST_F(QrCheckCommands, TheTablesOnlineCreditEndsWithTheCheckThatTookIt) {
  qr_order_paid(5);  // 12.35 + 24.00 = 36.35, 5.00 of it paid online
  ok("pos_close_session", close_args(check, "kart"));
  EXPECT_EQ(payments(check), "online 5.00, kart 31.35");
  EXPECT_EQ(online_credit(), "0.00");

  ok("pos_reopen_session", Json{{"sessionId", check}, {"reason", "yanlış yöntem"}});
  EXPECT_EQ(online_credit(), "5.00");
  ok("pos_close_session_split",
     Json{{"sessionId", check},
          {"serviceCharge", 0},
          {"splits", Json::array({Json{{"method", "nakit"}, {"amount", 20}, {"items", Json::array()}},
                                  Json{{"method", "kart"}, {"amount", 11.35}, {"items", Json::array()}}})}});
  // The first close stays on the check with its reversal beside it; the online 5.00 is booked once more.
  EXPECT_EQ(payments(check),
            "online 5.00, kart 31.35, online -5.00, kart -31.35, online 5.00, nakit 20.00, kart 11.35");
  EXPECT_EQ(online_credit(), "0.00");

  std::int64_t second = next_guests();
  ok("pos_close_session", close_args(second, "kart"));
  EXPECT_EQ(payments(second), "kart 20.00");

  // Guests who paid 3.00 by QR and then left: the write-off books what they paid and ends their credit too.
  std::int64_t third = next_guests();
  sql("UPDATE tables SET online_paid = 3 WHERE id = 5");
  ok("pos_write_off_session", Json{{"sessionId", third}, {"reason", "müşteri kaçtı"}});
  EXPECT_EQ(payments(third), "online 3.00");
  EXPECT_EQ(online_credit(), "0.00");
  std::int64_t fourth = next_guests();
  ok("pos_close_session", close_args(fourth, "kart"));
  EXPECT_EQ(payments(fourth), "kart 20.00");
}

// The baklavas ordered by QR are on the day's product lines and in the fiscal sale's lines; the close's outbox
// row and fiscal row say what the cash rounding added, so that the payments add up to the total with it.
TEST_F(QrCheckCommands, QrItemsAreSoldWithTheCheckAndTheCloseCarriesItsCashRounding) {
  sql("INSERT OR REPLACE INTO meta(key, value) VALUES('cash_rounding', '0.50')");
  qr_order_paid(4);  // 36.35, 4.00 online, 32.35 due in cash, 32.50 taken
  Json closed = ok("pos_close_session", close_args(check, "nakit"));
  EXPECT_EQ(closed["total"], 36.35);
  EXPECT_EQ(payments(check), "online 4.00, nakit 32.50");

  Json row = Json::parse(close_payload(check));
  EXPECT_EQ(row["total"], 36.35);
  EXPECT_EQ(row["cash_rounding_diff"], 0.15);
  double paid = 0;
  for (const Json& p : row["payment_breakdown"]) paid += p["amount"].get<double>();
  EXPECT_NEAR(paid, 36.50, 1e-9);

  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'sale'");
  ASSERT_EQ(fiscal.size(), 1u);
  EXPECT_EQ(fiscal[0]["total"], 36.35);
  EXPECT_EQ(fiscal[0]["online_paid"], 4.0);
  EXPECT_EQ(fiscal[0]["cash_due"], 32.35);
  EXPECT_EQ(fiscal[0]["cash_rounding_diff"], 0.15);
  EXPECT_EQ(fiscal[0]["lines"], Json::parse(R"([{"name":"SATIS %10","qty":1,"unit_price_gross_kurus":1235,"vat":10},)"
                                            R"({"name":"SATIS %20","qty":1,"unit_price_gross_kurus":2400,"vat":20}])"));

  // The products of the day, by its business day and by its Z's window, hold the baklavas beside the soup.
  const Json products =
      Json::parse(R"([{"name":"Baklava","qty":2,"revenue":24.0},{"name":"Çorba","qty":1,"revenue":12.35}])");
  EXPECT_EQ(ok("pos_end_of_day", Json{{"day", "2025-03-07"}})["products"], products);
  EXPECT_EQ(ok("pos_day_report", Json::object())["products"], products);
}

// A guest's künefe, an item the menu gives no rate, is filed at the rate the same künefe rung up at the till takes:
// the quick-sale rate. So is a line of an item this till does not know.
TEST_F(QrCheckCommands, AQrLineWithoutARateIsFiledAtTheRateTheTillGivesItsOwnLines) {
  sql("INSERT OR REPLACE INTO meta(key, value) VALUES('quick_sale_vat_rate', '8')");
  pos.menu_item({.id = 4, .name = "Künefe", .price = 30, .uid = "menu-kunefe"});
  pos.send_order(check, {pos.line(4)});
  remote_order(9002, 5, 35, "new", "open",
               R"([{"name_snapshot":"Künefe","qty":1,"unit_price":30.0,"line_total":30.0,)"
               R"("menu_item_uid":"menu-kunefe"},{"name_snapshot":"Su","qty":1,"unit_price":5.0,"line_total":5.0,)"
               R"("menu_item_uid":"menu-bilinmeyen"}])");
  ASSERT_TRUE(pos::sessions_refresh_remote_totals(*lock()));
  ok("pos_close_session", close_args(check, "kart"));
  EXPECT_EQ(text("SELECT group_concat(name_snapshot || ' ' || vat_rate, ', ') FROM session_remote_items"),
            "Künefe 8.0, Su 8.0");
  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'sale'");
  ASSERT_EQ(fiscal.size(), 1u);
  EXPECT_EQ(fiscal[0]["lines"], Json::parse(R"([{"name":"SATIS %8","qty":1,"unit_price_gross_kurus":6500,"vat":8},)"
                                            R"({"name":"SATIS %10","qty":1,"unit_price_gross_kurus":1235,"vat":10}])"));
}

// A check closed with its guests' QR baklavas and reopened, whose close the cloud had heard of before a restore
// undid it here: the pull now lists the baklava order as of a closed check. The reopened check still owes the
// baklavas it kept, and its next close takes them, as the day's products do.
TEST_F(QrCheckCommands, AReopenedCheckOwesTheQrLinesItKeptWhenTheCloudCallsTheirCheckClosed) {
  qr_order_paid(0);  // 12.35 + 24.00
  ok("pos_close_session", close_args(check, "kart"));
  ok("pos_reopen_session", Json{{"sessionId", check}, {"reason", "yanlış yöntem"}});
  remote_order(9001, 5, 24, "new", "closed",
               R"([{"name_snapshot":"Baklava","qty":2,"unit_price":12.0,"line_total":24.0,)"
               R"("menu_item_uid":"menu-baklava"}])");
  ASSERT_TRUE(pos::sessions_refresh_remote_totals(*lock()));
  EXPECT_EQ(ok("pos_close_session", close_args(check, "nakit"))["total"], 36.35);
  const Json products =
      Json::parse(R"([{"name":"Baklava","qty":2,"revenue":24.0},{"name":"Çorba","qty":1,"revenue":12.35}])");
  EXPECT_EQ(ok("pos_day_report", Json::object())["products"], products);
}

// The guests of a check closed with their QR baklavas and reopened order a künefe by QR: the next close sells
// both orders, on the check's total and on the day's products alike.
TEST_F(QrCheckCommands, AReopenedCheckClosedAgainSellsTheQrLinesOfItsFirstCloseBesideItsNewOnes) {
  qr_order_paid(0);  // 12.35 + 24.00
  ok("pos_close_session", close_args(check, "kart"));
  ok("pos_reopen_session", Json{{"sessionId", check}, {"reason", "tatlı eklendi"}});
  remote_order(9002, 5, 30, "new", "open",
               R"([{"name_snapshot":"Künefe","qty":1,"unit_price":30.0,"line_total":30.0,)"
               R"("menu_item_uid":"menu-kunefe"}])");
  ASSERT_TRUE(pos::sessions_refresh_remote_totals(*lock()));
  EXPECT_EQ(ok("pos_close_session", close_args(check, "kart"))["total"], 66.35);
  const Json products = Json::parse(R"([{"name":"Künefe","qty":1,"revenue":30.0},)"
                                    R"({"name":"Baklava","qty":2,"revenue":24.0},)"
                                    R"({"name":"Çorba","qty":1,"revenue":12.35}])");
  EXPECT_EQ(ok("pos_day_report", Json::object())["products"], products);
}

// A guest ordered a Sütlaç (20 %, the dessert shop's) by QR just before the manager took it off the menu: the
// line reaches the check after the delete and is still filed at the Sütlaç's rate and in its business.
TEST_F(QrCheckCommands, AQrLineOfAnItemDeletedHereKeepsTheItemsRateAndBusiness) {
  sql("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
      "VALUES(2, 'Tatlıcı', 'TT', '#222222', 1, 1, '2025-01-01T00:00:00+00:00')");
  std::int64_t sutlac =
      pos.menu_item({.id = 14, .name = "Sütlaç", .price = 48.60, .vat_rate = 20, .business_id = 2, .uid = "menu-sutlac"});
  ok("pos_menu_delete_item", Json{{"id", sutlac}});
  remote_order(9103, 5, 48.60, "new", "open",
               R"([{"name_snapshot":"Sütlaç","qty":1,"unit_price":48.6,"line_total":48.6,)"
               R"("menu_item_uid":"menu-sutlac"}])");
  ASSERT_TRUE(pos::sessions_refresh_remote_totals(*lock()));
  ok("pos_close_session", close_args(check, "kart"));
  EXPECT_EQ(text("SELECT group_concat(name_snapshot || ' ' || vat_rate || ' ' || business_id) FROM "
                 "session_remote_items"),
            "Sütlaç 20.0 2");
  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'sale' ORDER BY business_id");
  ASSERT_EQ(fiscal.size(), 2u);
  EXPECT_EQ(fiscal[1]["lines"],
            Json::parse(R"([{"name":"SATIS %20","qty":1,"unit_price_gross_kurus":4860,"vat":20}])"));
}

// A check of two businesses on table 6: the restaurant (A) sold an Adana (86.40, VAT 10 %) and its guests a
// Lahmacun by QR (110.50, 10 %); the dessert shop (TT) a Künefe (41.30, 20 %) and by QR a Sütlaç (48.60, 20 %).
// A sold 196.90 of the 286.80, all at 10 %, TT 89.90, all at 20 %.
TEST_F(QrCheckCommands, QrLinesAreLinesOfTheirCheckInTheVatBreakdownTheBusinessBlocksAndTheFiles) {
  sql("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
      "VALUES(2, 'Tatlıcı', 'TT', '#222222', 1, 1, '2025-01-01T00:00:00+00:00')");
  std::int64_t adana = pos.menu_item({.id = 11, .name = "Adana", .price = 86.40, .vat_rate = 10});
  std::int64_t kunefe = pos.menu_item({.id = 12, .name = "Künefe", .price = 41.30, .vat_rate = 20, .business_id = 2});
  pos.menu_item({.id = 13, .name = "Lahmacun", .price = 110.50, .vat_rate = 10, .uid = "menu-lahmacun"});
  pos.menu_item({.id = 14, .name = "Sütlaç", .price = 48.60, .vat_rate = 20, .business_id = 2, .uid = "menu-sutlac"});
  std::int64_t six = pos.open_check(6);
  pos.send_order(six, {pos.line(adana), pos.line(kunefe)});
  remote_order(9101, 6, 159.10, "new", "open",
               R"([{"name_snapshot":"Lahmacun","qty":1,"unit_price":110.5,"line_total":110.5,)"
               R"("menu_item_uid":"menu-lahmacun"},{"name_snapshot":"Sütlaç","qty":1,"unit_price":48.6,)"
               R"("line_total":48.6,"menu_item_uid":"menu-sutlac"}])");
  ASSERT_TRUE(pos::sessions_refresh_remote_totals(*lock()));
  ok("pos_close_session", close_args(six, "kart"));
  EXPECT_EQ(check_state(six), "closed kart 286.80");

  const Json vat = Json::parse(R"([{"rate":10.0,"base":179.0,"vat":17.9,"gross":196.9},)"
                               R"({"rate":20.0,"base":74.92,"vat":14.98,"gross":89.9}])");
  EXPECT_EQ(ok("pos_end_of_day", Json{{"day", "2025-03-07"}})["vat_breakdown"], vat);
  EXPECT_EQ(ok("pos_day_report", Json::object())["vat_breakdown"], vat);

  // Each business's block: what it sold, its QR lines among its products.
  std::map<std::int64_t, std::string> blocks;
  for (const Json& b : ok("pos_business_breakdown", Json{{"day", "2025-03-07"}}))
    blocks[b["business_id"]] = fmt::format("{} {}x{}", b["net_cents"].get<std::int64_t>(), b["qty"].get<std::int64_t>(),
                                           b["order_count"].get<std::int64_t>());
  EXPECT_EQ(blocks, (std::map<std::int64_t, std::string>{{1, "19690 2x2"}, {2, "8990 2x2"}}));
  std::set<std::string> products;
  for (const Json& p : ok("pos_business_product_profit", Json{{"day", "2025-03-07"}}))
    products.insert(fmt::format("{} {} {}", p["business_code"].get<std::string>(), p["name"].get<std::string>(),
                                p["revenue_cents"].get<std::int64_t>()));
  EXPECT_EQ(products, (std::set<std::string>{"A Adana 8640", "A Lahmacun 11050", "TT Künefe 4130", "TT Sütlaç 4860"}));
  EXPECT_EQ(ok("pos_business_verify", Json{{"day", "2025-03-07"}})["ok"], true);

  // Each business files its own sale: its VAT lines and its total; the check's are kept under keys that say so.
  auto sales = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'sale' ORDER BY business_id");
  ASSERT_EQ(sales.size(), 2u);
  const Json check_lines = Json::parse(R"([{"name":"SATIS %10","qty":1,"unit_price_gross_kurus":19690,"vat":10},)"
                                       R"({"name":"SATIS %20","qty":1,"unit_price_gross_kurus":8990,"vat":20}])");
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sales[i]["check_total"], 286.8);
    EXPECT_EQ(sales[i]["check_lines"], check_lines);
    EXPECT_EQ(sales[i]["lines"], Json::array({check_lines[i]}));
    EXPECT_EQ(sales[i]["business"]["share_kurus"], check_lines[i]["unit_price_gross_kurus"]);
  }
  EXPECT_EQ(sales[0]["total"], 196.9);
  EXPECT_EQ(sales[1]["total"], 89.9);
  std::vector<std::string> tt_items;
  for (const Json& l : sales[1]["business"]["lines"]) tt_items.push_back(l["name"]);
  EXPECT_EQ(tt_items, (std::vector<std::string>{"Künefe", "Sütlaç"}));
}

// A cloud of our own that answers each pull as the test sets it, and the two pulls of a sync cycle.
class QrCloud : public QrCheckCommands {
 protected:
  // The tables answer: each table's online money, for the cloud check `session_id` names when it is given.
  void tables_say(std::vector<Json> tables) {
    cloud.on("GET", "/api/v1/pos/tables", testing::CannedResponse{200, Json{{"data", std::move(tables)}}.dump()});
  }
  static Json table_says(std::int64_t id, double online, std::optional<std::int64_t> cloud_check = std::nullopt) {
    Json t{{"id", id}, {"table_no", std::to_string(id)}, {"status", "occupied"}, {"online_paid", online}};
    if (cloud_check) t["session_id"] = *cloud_check;
    return t;
  }
  // The QR order of two baklavas for the cloud check 90 on table 5, in the state that check has there.
  static Json baklava_order(std::string_view check_status) {
    return Json{{"id", 9001},      {"table_id", 5}, {"session_id", 90}, {"session_status", check_status},
                {"status", "new"}, {"source", "qr"}, {"total", 24.0},
                {"items", Json::array({Json{{"name_snapshot", "Baklava"}, {"qty", 2}, {"unit_price", 12.0},
                                            {"line_total", 24.0}, {"menu_item_uid", "menu-baklava"}}})}};
  }
  pos::SyncCycleContext cycle() {
    config::Config paired = app::default_agent_config();
    paired.api_base = cloud.base_url();
    paired.device_token = "cihaz-anahtari";
    return pos::SyncCycleContext{*ctx.db, paired};
  }
  // The two pulls of a sync cycle.
  void pull() {
    pos::SyncCycleContext c = cycle();
    for (const pos::SyncStep& step : {pos::tables_pull_step(), pos::remote_orders_pull_step()}) {
      auto done = step.run(c);
      ASSERT_TRUE(done) << done.error().chain();
    }
  }
  // "total / online paid / remaining" of a check as the checkout shows it.
  std::string owed(std::int64_t id) {
    Json s = ok("pos_session_payment_status", Json{{"sessionId", id}});
    return fmt::format("{:.2f} / {:.2f} / {:.2f}", s["total"].get<double>(), s["online_paid"].get<double>(),
                       s["remaining"].get<double>());
  }

  testing::FakeCloud cloud;
};

// Online money belongs to the check it was paid for and moves with it. Moved to table 7, the check keeps its
// 5.00 through answers that have not heard of the move (table 7 with nothing, or with a check of its own
// before); the cloud adds money it names for the check, and takes some away only by naming the check with less.
TEST_F(QrCloud, ATransferredChecksOnlineMoneyGoesWithItThroughPullsNotToldOfTheMove) {
  sql(fmt::format("UPDATE sessions SET server_id = 90 WHERE local_id = {}", check));
  pos.table(7, "7");
  tables_say({table_says(5, 5, 90)});
  pull();
  EXPECT_EQ(owed(check), "12.35 / 5.00 / 7.35");
  ok("pos_transfer_session", Json{{"sessionId", check}, {"targetTableId", 7}});
  EXPECT_EQ(owed(check), "12.35 / 5.00 / 7.35");

  struct Case {
    std::vector<Json> answer;
    std::string owed;
  } cases[] = {
      {{table_says(5, 5, 90), table_says(7, 0)}, "12.35 / 5.00 / 7.35"},
      {{table_says(5, 5), table_says(7, 0, 77)}, "12.35 / 5.00 / 7.35"},
      {{table_says(5, 0), table_says(7, 2)}, "12.35 / 5.00 / 7.35"},
      {{table_says(5, 0), table_says(7, 8, 90)}, "12.35 / 8.00 / 4.35"},
      {{table_says(5, 0), table_says(7, 0)}, "12.35 / 8.00 / 4.35"},
      {{table_says(5, 0), table_says(7, 3, 90)}, "12.35 / 3.00 / 9.35"},
  };
  for (const auto& c : cases) {
    tables_say(c.answer);
    pull();
    EXPECT_EQ(owed(check), c.owed) << Json(c.answer).dump();
  }
  ok("pos_close_session", close_args(check, "kart"));
  EXPECT_EQ(payments(check), "online 3.00, kart 9.35");
}

// A check with 3.00 paid online merged into table 2's: the joined check keeps the 3.00 when the cloud answers
// table 2's own check with nothing, and its close books it.
TEST_F(QrCloud, AMergedChecksOnlineMoneyStaysWithTheJoinedCheckWhenTheTargetsOwnIsAnswered) {
  sql(fmt::format("UPDATE sessions SET server_id = 90 WHERE local_id = {}", check));
  const std::int64_t target = pos.open_check(2);
  pos.send_order(target, {testing::PosFixture::free_line("Izgara", 20)});
  sql(fmt::format("UPDATE sessions SET server_id = 91 WHERE local_id = {}", target));
  tables_say({table_says(5, 3, 90), table_says(2, 0, 91)});
  pull();
  ok("pos_merge_sessions", Json{{"sourceSessionId", check}, {"targetSessionId", target}});
  EXPECT_EQ(owed(target), "32.35 / 3.00 / 29.35");
  for (const auto& answer : {std::vector<Json>{table_says(5, 3, 90), table_says(2, 0, 91)},
                             std::vector<Json>{table_says(5, 3), table_says(2, 0)},
                             std::vector<Json>{table_says(5, 0), table_says(2, 2, 91)}}) {
    tables_say(answer);
    pull();
  }
  EXPECT_EQ(owed(target), "32.35 / 5.00 / 27.35");
  ok("pos_close_session", close_args(target, "kart"));
  EXPECT_EQ(payments(target), "online 5.00, kart 27.35");
  EXPECT_EQ(ok("pos_day_report", Json::object())["online"], 500);
}

// A cloud a little behind the till: it answers table 5 and its QR orders as it last heard of them, the close
// of a check included only once it has taken it. With `names_check` its table answer says which of its checks
// the online money is for, as its orders do.
class QrStalePull : public QrCloud, public ::testing::WithParamInterface<bool> {
 protected:
  QrStalePull() {
    pos.menu_item({.id = 3, .name = "Baklava", .price = 12, .vat_rate = 20, .uid = "menu-baklava"});
    sql(fmt::format("UPDATE sessions SET server_id = 90 WHERE local_id = {}", check));
  }
  // What the cloud answers from now on: the table's online money for its check `cloud_check`, and the QR
  // order of two baklavas in the state its check has there.
  void cloud_says(double online, std::int64_t cloud_check, std::string_view order_check_status) {
    Json table{{"id", 5}, {"table_no", "5"}, {"status", "occupied"}, {"online_paid", online}};
    if (GetParam()) table["session_id"] = cloud_check;
    cloud.on("GET", "/api/v1/pos/tables", testing::CannedResponse{200, Json{{"data", Json::array({table})}}.dump()});
    Json order = baklava_order(order_check_status);
    cloud.on("GET", "/api/v1/pos/orders/pull",
             testing::CannedResponse{200, Json{{"orders", Json::array({order})}, {"has_more", false}}.dump()});
  }
};

// Guests paid 5.00 of their check online and ordered two baklavas by QR; the cashier closes the check, and the
// cloud goes on answering as before the close. Its answers give the next guests neither that money nor that
// order: they owe what they ordered themselves, and the day counts the baklavas and the online money once.
TEST_P(QrStalePull, APullOlderThanTheCloseGivesTheNextGuestsNothingOfTheLastOnes) {
  cloud_says(5, 90, "open");
  pull();
  EXPECT_EQ(owed(check), "36.35 / 5.00 / 31.35");
  ok("pos_close_session", close_args(check, "kart"));
  EXPECT_EQ(payments(check), "online 5.00, kart 31.35");

  pull();
  EXPECT_EQ(online_credit(), "0.00");
  std::int64_t second = next_guests();
  EXPECT_EQ(owed(second), "20.00 / 0.00 / 20.00");
  pull();
  EXPECT_EQ(owed(second), "20.00 / 0.00 / 20.00");
  EXPECT_EQ(ok("pos_get_session", Json{{"sessionId", second}})["remote_orders"], Json::array());
  ok("pos_close_session", close_args(second, "kart"));
  EXPECT_EQ(payments(second), "kart 20.00");

  // The cloud takes the closes; the next guests pay 7.50 online on a check of its own.
  cloud_says(0, 90, "closed");
  pull();
  std::int64_t third = next_guests();
  cloud_says(7.5, 91, "closed");
  pull();
  EXPECT_EQ(owed(third), "20.00 / 7.50 / 12.50");
  ok("pos_close_session", close_args(third, "nakit"));
  EXPECT_EQ(payments(third), "online 7.50, nakit 12.50");

  Json day = ok("pos_day_report", Json::object());
  EXPECT_EQ(day["online"], 1250);
  EXPECT_EQ(day["products"], Json::parse(R"([{"name":"Izgara","qty":2,"revenue":40.0},)"
                                         R"({"name":"Baklava","qty":2,"revenue":24.0},)"
                                         R"({"name":"Çorba","qty":1,"revenue":12.35}])"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM session_remote_items"), 1);
}

INSTANTIATE_TEST_SUITE_P(CloudAnswers, QrStalePull, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "NamingItsCheck" : "NamingNoCheck"; });

// The pulls of a background sync ask the cloud before the check on table 5 leaves it (a close, a transfer, a
// merge) and get their answers only after: the cloud holds them until the move has been answered. The answers
// still hold the check's 5.00 online and its QR baklavas; the next guests on table 5 get neither.
enum class Leaves { close, transfer, merge };
class QrPullAcrossAMove : public QrCloud, public ::testing::WithParamInterface<std::tuple<Leaves, bool>> {
 protected:
  QrPullAcrossAMove() {
    pos.menu_item({.id = 3, .name = "Baklava", .price = 12, .vat_rate = 20, .uid = "menu-baklava"});
    sql(fmt::format("UPDATE sessions SET server_id = 90 WHERE local_id = {}", check));
  }
  ~QrPullAcrossAMove() override { release(); }
  // The cloud's answers as it heard of the check before it left, held until release() when `held`.
  void answer_as_before(bool held) {
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"/api/v1/pos/tables",
         Json{{"data", Json::array({std::get<1>(GetParam()) ? table_says(5, 5, 90) : table_says(5, 5)})}}.dump()},
        {"/api/v1/pos/orders/pull", Json{{"orders", Json::array({baklava_order("open")})}}.dump()}};
    for (const auto& [path, body] : answers) {
      if (!held) {
        cloud.on("GET", path, testing::CannedResponse{200, body});
        continue;
      }
      cloud.on("GET", path, [this, body](const testing::RecordedRequest&) {
        std::unique_lock hold(gate_mutex_);
        gate_.wait(hold, [this] { return released_; });
        return testing::CannedResponse{200, body};
      });
    }
  }
  void release() {
    std::lock_guard hold(gate_mutex_);
    released_ = true;
    gate_.notify_all();
  }

 private:
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool released_ = false;
};

TEST_P(QrPullAcrossAMove, APullAskedBeforeTheCheckLeftAndAnsweredAfterGivesTheNextGuestsNothingOfIt) {
  const Leaves leaves = std::get<0>(GetParam());
  answer_as_before(false);
  pull();
  ASSERT_EQ(owed(check), "36.35 / 5.00 / 31.35");

  answer_as_before(true);
  const std::size_t asked = cloud.requests().size();
  std::vector<std::string> failures(2);
  const std::vector<pos::SyncStep> steps = {pos::tables_pull_step(), pos::remote_orders_pull_step()};
  std::vector<std::thread> pulls;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    pulls.emplace_back([&, i] {
      pos::SyncCycleContext c = cycle();
      if (auto done = steps[i].run(c); !done) failures[i] = done.error().chain();
    });
  }
  const bool both_asked = cloud.wait_for_requests(asked + 2) >= asked + 2;
  std::int64_t joined = check;
  if (both_asked && leaves == Leaves::close) ok("pos_close_session", close_args(check, "kart"));
  if (both_asked && leaves == Leaves::transfer) {
    pos.table(7, "7");
    ok("pos_transfer_session", Json{{"sessionId", check}, {"targetTableId", 7}});
  }
  if (both_asked && leaves == Leaves::merge) {
    joined = pos.open_check(2);
    pos.send_order(joined, {testing::PosFixture::free_line("Izgara", 20)});
    ok("pos_merge_sessions", Json{{"sourceSessionId", check}, {"targetSessionId", joined}});
  }
  release();
  for (auto& t : pulls) t.join();
  ASSERT_TRUE(both_asked);
  EXPECT_EQ(failures, std::vector<std::string>(2));

  const std::int64_t next = next_guests();
  EXPECT_EQ(owed(next), "20.00 / 0.00 / 20.00");
  EXPECT_EQ(ok("pos_get_session", Json{{"sessionId", next}})["remote_orders"], Json::array());
  pull();
  EXPECT_EQ(owed(next), "20.00 / 0.00 / 20.00");
  if (leaves == Leaves::close) {
    EXPECT_EQ(payments(check), "online 5.00, kart 31.35");
  } else {
    // The check that moved owes its QR order and has its online money where it went.
    EXPECT_EQ(owed(joined), leaves == Leaves::merge ? "56.35 / 5.00 / 51.35" : "36.35 / 5.00 / 31.35");
  }
}

std::string move_case_name(const ::testing::TestParamInfo<std::tuple<Leaves, bool>>& info) {
  const Leaves leaves = std::get<0>(info.param);
  const std::string move = leaves == Leaves::close ? "Close" : leaves == Leaves::transfer ? "Transfer" : "Merge";
  return move + (std::get<1>(info.param) ? "NamingItsCheck" : "NamingNoCheck");
}

INSTANTIATE_TEST_SUITE_P(CloudAnswers, QrPullAcrossAMove,
                         ::testing::Combine(::testing::Values(Leaves::close, Leaves::transfer, Leaves::merge),
                                            ::testing::Bool()),
                         move_case_name);

}  // namespace
}  // namespace morvika::app
