/*
 * Runs the kitchen, reservation, duplicate-check and print-failure commands by name and checks
 * their answers as text, where a refused command answers with a string that starts with err. The
 * kitchen and reservation commands talk to a fake cloud once pair() has given the till its
 * address; the duplicate check and the print log read rows that the tests insert straight into the
 * database. Kitchen states set by one command are remembered for the next, so the order of calls
 * within a test matters.
 */
#include <gtest/gtest.h>

#include "fakes/fake_cloud.hpp"
#include "pos/kds/kds_state.hpp"
#include "table_service_fixture.hpp"

namespace morvika::app {
namespace {

using testing::CannedResponse;
using testing::FakeCloud;
using testing::must;

class KdsCommands : public testing::TableServiceFixture {
 protected:
  // Kitchen states are reached through free functions and not through the fixture, so they are
  // cleared on both sides of a test. An order left ready by one test would make a later test's
  // first move to ready fail as ready → ready.
  KdsCommands() { pos::kds_state_reset_for_testing(); }
  ~KdsCommands() override { pos::kds_state_reset_for_testing(); }

  // A remote order of the table with one item; `created_at` none is NULL.
  void remote(std::int64_t server_id, std::int64_t table_id, std::optional<std::string> created_at,
              std::string_view item, std::int64_t qty = 1, std::string_view status = "new",
              std::string_view session_status = "open") {
    // line_total follows from the fixed unit price, so a qty of 9 gives 90.0.
    const std::string items = to_text(
        Json::array({Json{{"name_snapshot", item}, {"qty", qty}, {"unit_price", 10.0}, {"line_total", 10.0 * qty}}}));
    // ?1 fills both server_id and order_no, so the order_no in an answer tells which inserted row
    // was matched.
    must(lock()->run("INSERT INTO remote_orders(server_id, table_id, session_status, order_no, status, source, "
                     "items_json, created_at) VALUES(?1, ?2, ?3, ?1, ?4, 'garson', ?5, ?6)",
                     server_id, table_id, session_status, status, items, created_at),
         "remote");
  }
  // A discarded Json means that withinSecs is left out of the call. Json() is different: it is a
  // null that is really sent, and the window test needs both forms.
  std::string dupe(std::int64_t table_id, std::string_view name, Json within = Json(Json::value_t::discarded)) {
    Json args{{"tableId", table_id}, {"itemName", name}};
    if (!within.is_discarded()) args["withinSecs"] = within;
    return call("pos_remote_item_dupe_check", args);
  }
  // A failed row gets an error text and a successful one NULL, and target is set only together
  // with a label. created_at is the same for every row, so day alone decides which day a row
  // counts for.
  void print_row(std::string_view kind, bool ok, std::string_view day, std::optional<std::string> label = {}) {
    must(lock()->run("INSERT INTO print_log(kind, label, ok, error, created_at, day, target) VALUES(?1, ?2, ?3, ?4, "
                     "'2025-03-07T11:00:00+00:00', ?5, ?6)",
                     kind, label, ok ? 1 : 0, ok ? std::nullopt : std::optional<std::string>("kağıt bitti"), day,
                     label ? std::optional<std::string>("kasa") : std::nullopt),
         "print_row");
  }
};

TEST_F(KdsCommands, KitchenStatesGoToTheCloudAndComeBack) {
  FakeCloud cloud;
  cloud.on_match("POST", "/api/v1/pos/.*", [](const auto&) { return CannedResponse{200, "{}"}; });
  // The cloud sends no prepping_ids here; the command still answers with the key, holding an empty
  // list.
  cloud.on("GET", "/api/v1/pos/orders/kds-prepared", CannedResponse{200, R"({"prepared_ids":[5]})"});
  // The list comes wrapped in data and with its keys in another order than the command answers
  // them, so the expected text shows that it is unwrapped and rebuilt.
  cloud.on("GET", "/api/v1/pos/reservations/upcoming",
           CannedResponse{200, R"({"data":[{"partySize":6,"customerName":"Ayşe","startsAt":"19:00","tableId":4}]})"});
  EXPECT_EQ(call("pos_kds_set_prepared", Json{{"orderServerId", 5}, {"prepared", true}}),
            "err Cihaz buluta bağlı değil (mutfak onayı çevrimiçi gerektirir)");
  // Without a pairing the two reads answer with nothing, while the write above is refused with a
  // reason.
  EXPECT_EQ(call("pos_kds_prepared_ids"), "null");
  EXPECT_EQ(call("pos_upcoming_reservations"), "[]");
  pair(cloud.base_url());

  struct Case {
    std::string command;
    Json args;
    std::string answer;
  } cases[] = {
      {"pos_kds_set_prepared", {{"orderServerId", 5}, {"prepared", true}}, "null"},
      {"pos_kds_set_prepared", {{"orderServerId", 5}, {"prepared", true}}, "err Geçersiz KDS geçişi: ready → ready"},
      {"pos_kds_set_prepping",
       {{"orderServerId", 6}, {"currentStatus", "ready\n"}},
       "err Geçersiz KDS geçişi: ready\\n → prepping"},
      {"pos_kds_set_prepping", {{"orderServerId", 6}, {"currentStatus", "confirmed"}}, "null"},
      {"pos_kds_set_remote_prepared", {{"orderId", 9}, {"prepared", false}}, "null"},
      {"pos_kds_set_prepared",
       {{"orderServerId", "5"}, {"prepared", true}},
       "err `pos_kds_set_prepared` komutunun `orderServerId` değeri geçersiz: tam sayı bekleniyordu, metin \"5\" geldi"},
      {"pos_kds_prepared_ids", Json::object(), R"({"prepared_ids":[5],"prepping_ids":[]})"},
      {"pos_upcoming_reservations", Json::object(),
       R"([{"tableId":4,"startsAt":"19:00","customerName":"Ayşe","partySize":6}])"},
  };
  // The cases run in order on shared state: the first one makes order 5 ready, which is why the
  // same call is refused the second time.
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args;
  // Three accepted writes and two reads make five requests. The two refused transitions and the
  // orderServerId sent as text never reach the cloud.
  EXPECT_EQ(cloud.requests().size(), 5u);
  // Index 2 is the third accepted write, the one for remote order 9.
  EXPECT_EQ(cloud.requests()[2].body, R"({"prepared":false})");
}

// A cloud that fails is said to have failed, in Turkish, as every read of the cloud says it: answered as null
// or as an empty list, it would show the kitchen nothing ready and the tables nobody coming.
TEST_F(KdsCommands, AReadTheCloudFailsIsToldNotShownAsNothing) {
  FakeCloud cloud;
  FakeCloud portal;
  // The portal answers with valid but empty data for both reads. If a redirect were followed, the
  // commands would succeed with nothing to show instead of failing.
  portal.on_match("GET", ".*", [](const auto&) { return CannedResponse{200, R"({"prepared_ids":[],"data":[]})"}; });
  pair(cloud.base_url());
  // These openings are used where no usable answer came back; a plain 503 has a wording of its own
  // that names the status.
  const std::string states = "err Mutfak durumları sunucudan alınamadı: ";
  const std::string reservations = "err Rezervasyonlar sunucudan alınamadı: ";
  struct Case {
    std::string name;
    CannedResponse answer;
    std::string kitchen, tables;
  } cases[] = {
      {"down", {503, ""}, "err Mutfak durumları alınamadı (503 Service Unavailable)",
       "err Rezervasyonlar alınamadı (503 Service Unavailable)"},
      {"a portal's page", {200, "<html>Giriş yapın</html>", "text/html"},
       states + "bulut yanıtı okunamadı (geçerli JSON değil)",
       reservations + "bulut yanıtı okunamadı (geçerli JSON değil)"},
      {"sent elsewhere", {302, "", "text/html", {{"Location", portal.base_url() + "/giris"}}},
       states + "bulut okuma isteğini başka bir adrese yönlendirdi (HTTP 302)",
       reservations + "bulut okuma isteğini başka bir adrese yönlendirdi (HTTP 302)"},
  };
  for (const auto& c : cases) {
    cloud.on("GET", "/api/v1/pos/orders/kds-prepared", c.answer);
    cloud.on("GET", "/api/v1/pos/reservations/upcoming", c.answer);
    EXPECT_EQ(call("pos_kds_prepared_ids"), c.kitchen) << c.name;
    EXPECT_EQ(call("pos_upcoming_reservations"), c.tables) << c.name;
  }
  EXPECT_TRUE(portal.requests().empty());
  // Nothing is expected to listen on this port, so the connection itself fails. Only the opening
  // of the message is compared, because the rest depends on the transport's error.
  pair("http://127.0.0.1:1");
  EXPECT_TRUE(call("pos_kds_prepared_ids").starts_with(states)) << call("pos_kds_prepared_ids");
  EXPECT_TRUE(call("pos_upcoming_reservations").starts_with(reservations)) << call("pos_upcoming_reservations");
}

TEST_F(KdsCommands, TheDuplicateCheckFindsTheFirstMatchOfTheOpenOrders) {
  // The clock stands at 11:05:00Z.
  const std::string minute_ago = "2025-03-07T11:04:00+00:00";
  // Orders 4 and 6 hold the wanted item but are cancelled or belong to a closed session. Their qty
  // of 9 would show up in the answer if either were matched.
  remote(4, 1, minute_ago, "Ayran", 9, "cancelled");
  remote(6, 1, minute_ago, "Ayran", 9, "new", "closed");
  remote(7, 1, minute_ago, "Su", 1, "voided");
  remote(8, 1, minute_ago, "Su", 1, "awaiting_approval");
  remote(9, 1, minute_ago, "Su", 1, "pending_payment");
  remote(10, 1, minute_ago, "ayran", 2);
  remote(11, 1, minute_ago, "ırmik");
  remote(13, 1, minute_ago, "irmik", 3);
  remote(20, 1, minute_ago, "AYRAN");

  struct Case {
    std::string name;
    std::string answer;
  } cases[] = {
      {"  Ayran ", R"({"order_no":10,"source":"garson","qty":2,"name":"ayran"})"},
      {"Irmik", R"({"order_no":13,"source":"garson","qty":3,"name":"irmik"})"},
      {"Su", "null"},
      {"ayranlar", "null"},
  };
  // Names are trimmed and compared without regard to case, but as a whole: ayranlar does not match
  // ayran. Order 10 wins over the later order 20, and Su finds nothing because its three orders
  // have statuses that do not count.
  for (const auto& c : cases) EXPECT_EQ(dupe(1, c.name), c.answer) << c.name;
  EXPECT_EQ(dupe(2, "Ayran"), "null") << "another table";
}

TEST_F(KdsCommands, TheWindowCountsWholeSecondsAndSearchesUndatedOrders) {
  remote(30, 1, "2025-03-07T11:02:10+00:00", "Çay");   // 170 s
  remote(31, 1, "2025-03-07T11:01:40+00:00", "Kola");  // 200 s
  // Half a second is cut down to 0 whole seconds and so fits a window of 0, while the full second
  // of the next order does not.
  remote(32, 1, "2025-03-07T11:04:59.5+00:00", "Su");  // 0.5 s
  remote(33, 1, "2025-03-07T11:04:59+00:00", "Soda");  // 1 s
  remote(34, 1, std::nullopt, "Gazoz");
  remote(35, 1, "dün akşam", "Boza");
  // 14:06 at +03:00 is 11:06Z, an age of -60 seconds. That is within a window of 0 but not within
  // one of -61.
  remote(36, 1, "2025-03-07T14:06:00+03:00", "Salep");  // a minute ahead
  struct Case {
    Json within;  // discarded: not sent
    std::string name;
    std::optional<std::int64_t> order;
  } cases[] = {
      {Json(Json::value_t::discarded), "Çay", 30},
      {Json(), "Çay", 30},
      {180, "Çay", 30},
      {Json(Json::value_t::discarded), "Kola", {}},
      {200, "Kola", 31},
      {0, "Su", 32},
      {0, "Soda", {}},
      {0, "Gazoz", 34},
      {0, "Boza", 35},
      {0, "Salep", 36},
      {0, "Çay", {}},
      {-61, "Salep", {}},
  };
  // The limit is inclusive: Kola, 200 seconds old, is found with 200. The default, used for a
  // missing and for a null withinSecs alike, finds 170 seconds but not 200. Orders without a
  // readable date match even a window of 0.
  for (const auto& c : cases) {
    const std::string got = dupe(1, c.name, c.within);
    if (c.order) {
      // The comma after the number is part of the prefix, so order 3 could not pass for order 30.
      EXPECT_TRUE(got.starts_with(fmt::format(R"({{"order_no":{},)", *c.order))) << c.name << " " << c.within << got;
    } else {
      EXPECT_EQ(got, "null") << c.name << " " << c.within;
    }
  }
}

TEST_F(KdsCommands, ABlankNameAnswersBeforeAnyRead) {
  // With the table renamed, a read of it must fail. The last call proves that, which gives the two
  // null answers before it their meaning.
  must(lock()->exec("ALTER TABLE remote_orders RENAME TO remote_orders_gone"), "rename");
  EXPECT_EQ(dupe(1, " \t "), "null");
  EXPECT_EQ(dupe(1, ""), "null");
  EXPECT_EQ(dupe(1, "Çay"), "err no such table: remote_orders");
}

TEST_F(KdsCommands, PrintFailuresOfTheDayAreCountedAndTheLatestListed) {
  EXPECT_EQ(call("pos_print_failures_today"), "0");
  EXPECT_EQ(call("pos_print_failures_recent", Json{{"limit", 5}}), "[]");
  // The rows get ids 1, 2 and 3 in this order, and the expected texts below rely on it.
  print_row("order_ticket", false, "2025-03-06", "POS-0001");
  print_row("bill", false, "2025-03-07");
  print_row("customer_slip", true, "2025-03-07", "POS-0002");

  EXPECT_EQ(call("pos_print_failures_today"), "1") << "yesterday's failure is listed, not counted";
  const std::string second = R"({"id":2,"kind":"bill","label":null,"ok":false,"error":"kağıt bitti",)"
                             R"("created_at":"2025-03-07T11:00:00+00:00","target":null})";
  const std::string first = R"({"id":1,"kind":"order_ticket","label":"POS-0001","ok":false,"error":"kağıt bitti",)"
                            R"("created_at":"2025-03-07T11:00:00+00:00","target":"kasa"})";
  struct Case {
    std::int64_t limit;
    std::string answer;
  } cases[] = {{0, "[]"}, {1, "[" + second + "]"}, {-1, "[" + second + "," + first + "]"}};
  // The newest failure comes first, and the successful row 3 is not listed. A limit of 0 gives an
  // empty list and -1 gives both failures.
  for (const auto& c : cases)
    EXPECT_EQ(call("pos_print_failures_recent", Json{{"limit", c.limit}}), c.answer) << c.limit;
}

}  // namespace
}  // namespace morvika::app
