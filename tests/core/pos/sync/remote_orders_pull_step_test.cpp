/*
 * Runs the step that pulls remote orders against a fake cloud with canned pages, then reads back
 * what it left in remote_orders, the stored cursor and the open checks. A page's orders are stored
 * one by one, its cursor is saved, and the next request sends that cursor as since. The tests
 * cover defaults for absent or mistyped fields, when paging stops, how one bad order differs from
 * a failed request, and which orders are left out because they belong to another check. The
 * requests recorded by the fake cloud show how many pages were asked for.
 */
#include <gtest/gtest.h>

#include "core/pos/sync/sync_fixture.hpp"
#include "pos/sync/steps/steps.hpp"
#include "support/log_capture.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

constexpr std::string_view kPull = "/api/v1/pos/orders/pull";

class RemoteOrdersPull : public testing::SyncFixture {
 protected:
  std::string pull() { return step_outcome(remote_orders_pull_step()); }
  // Joins the row into one string. In SQLite, NULL joined with || makes the whole result NULL, so
  // the nullable columns are spelled out as 'NULL' first. "(none)" means there is no such order.
  std::string order(std::int64_t server_id) {
    auto db = store.lock();
    return db
        ->query_value<std::string>(
            "SELECT tenant_id || '|' || COALESCE(table_id, 'NULL') || '|' || COALESCE(session_server_id, 'NULL') || "
            "'|' || session_status || '|' || order_no || '|' || status || '|' || source || '|' || subtotal || '|' || "
            "total || '|' || currency || '|' || COALESCE(customer_note, 'NULL') || '|' || "
            "COALESCE(created_at, 'NULL') || '|' || COALESCE(updated_at, 'NULL') || '|' || kds_prepared "
            "FROM remote_orders WHERE server_id = ?1",
            server_id)
        .value()
        .value_or("(none)");
  }
  std::string items(std::int64_t server_id) {
    return store.lock()
        ->query_value<std::string>("SELECT items_json FROM remote_orders WHERE server_id = ?1", server_id)
        .value()
        .value_or("(none)");
  }
  // Lists the query strings since the start of the test, not since the last pull, so a test with
  // two pulls has to skip those of the first.
  std::vector<std::string> queries() {
    std::vector<std::string> out;
    for (const auto& r : cloud.requests()) out.push_back(r.query);
    return out;
  }
};

TEST_F(RemoteOrdersPull, StoresOrdersAndTheirLinesWithTheirDefaults) {
  // Numbers arrive here both as text and as numbers, and the orders get sparser: 42 has little but
  // an id, and the last has no id.
  cloud.on("GET", std::string(kPull), CannedResponse{200, R"({"orders":[
    {"id":41,"tenant_id":"2","table_id":3,"session_id":"900","order_no":"17","status":"new","source":"qr",
     "total":"75.5","customer_note":"acısız","created_at":"2026-03-07T09:00:00+00:00","kds_prepared":"1",
     "items":[{"name_snapshot":"Çay","unit_price":"12.5","line_total":25,"service_type":"PAKET",
               "modifiers":[{"ad":"limon","fiyat":0}]},
              {"name_snapshot":"Su","qty":3,"service_type":"paket","line_note":null,"station":"bar",
               "status":"ready","menu_item_uid":"m-1","unit_price":"inf"}]},
    {"id":42,"session_status":"","items":{}},
    {"table_id":3,"total":10}
  ],"has_more":false})"});
  EXPECT_EQ(pull(), "ok");
  // No subtotal was sent, so it takes the total, 75.5. The absent session_status becomes open and
  // the absent currency TRY.
  EXPECT_EQ(order(41), "2|3|900|open|17|new|qr|75.5|75.5|TRY|acısız|2026-03-07T09:00:00+00:00|NULL|1");
  // The service type is matched case-sensitively: "PAKET" falls back to dine while "paket" is
  // kept. A missing qty becomes 1, a missing line_total 0.0, and the price "inf" becomes null
  // because it is not finite.
  EXPECT_EQ(items(41),
            R"([{"name_snapshot":"Çay","qty":1,"unit_price":12.5,"line_total":25.0,"line_note":null,"station":null,)"
            R"("status":null,"menu_item_uid":null,"modifiers":[{"ad":"limon","fiyat":0}],"service_type":"dine"},)"
            R"({"name_snapshot":"Su","qty":3,"unit_price":null,"line_total":0.0,"line_note":null,"station":"bar",)"
            R"("status":"ready","menu_item_uid":"m-1","modifiers":[],"service_type":"paket"}])");
  // An empty session_status that was sent stays empty; the default open is for an absent one.
  // Items given as an object instead of a list are stored as [].
  EXPECT_EQ(order(42), "0|NULL|NULL||0|||0.0|0.0|TRY|NULL|NULL|NULL|0");
  EXPECT_EQ(items(42), "[]");
  // The entry without an id has no key to be stored under, so three entries leave two rows.
  EXPECT_EQ(store.lock()->query_value<std::int64_t>("SELECT COUNT(*) FROM remote_orders").value(), 2);
}

TEST_F(RemoteOrdersPull, AnEmptyPageEndsThePullAndTheOpenChecksAreRefreshed) {
  std::int64_t check = add_check();  // open, on table 3
  // This order is already in the store, so the total expected on the check can't come from the
  // pulled page, which is empty.
  ASSERT_TRUE(
      store.lock()->exec("INSERT INTO remote_orders(server_id, table_id, status, source, total) "
                         "VALUES(5, 3, 'new', 'qr', 30)"));
  // has_more is true, yet a page without orders ends the pull after one request. Its empty cursor
  // is not stored either, so the meta value stays absent.
  cloud.on("GET", std::string(kPull), CannedResponse{200, R"({"orders":[],"has_more":true,"cursor":""})"});
  EXPECT_EQ(pull(), "ok");
  EXPECT_EQ(queries(), std::vector<std::string>{"limit=200"});
  EXPECT_EQ(meta("remote_orders_cursor"), "(none)");
  EXPECT_EQ(store.lock()->query_value<double>("SELECT remote_total FROM sessions WHERE local_id = ?1", check).value(),
            30.0);
}

TEST_F(RemoteOrdersPull, PagesFollowTheStoredCursorTenAtMostPerCycle) {
  set_meta("remote_orders_cursor", "a b/c");
  std::vector<CannedResponse> pages;
  // Eleven pages each carry one order and promise more, one page above the limit per cycle. The
  // doubled braces are how fmt writes literal ones.
  for (int i = 1; i <= 11; ++i)
    pages.push_back({200, fmt::format(R"({{"orders":[{{"id":{}}}],"has_more":true,"cursor":"c{}"}})", i, i)});
  pages.push_back({200, R"({"orders":[],"has_more":false})"});
  cloud.on_sequence("GET", std::string(kPull), pages);

  EXPECT_EQ(pull(), "ok");
  auto first = queries();
  ASSERT_EQ(first.size(), 10u);
  // The stored cursor is percent-encoded in the query: the space becomes %20 and the slash %2F.
  EXPECT_EQ(first[0], "limit=200&since=a%20b%2Fc");
  // The tenth request carries c9, the cursor of the ninth page. The answer to it brings c10, which
  // is stored for the next cycle.
  EXPECT_EQ(first[9], "limit=200&since=c9");
  EXPECT_EQ(meta("remote_orders_cursor"), "c10");

  EXPECT_EQ(pull(), "ok");
  auto all = queries();
  // The second cycle resumes at c10 and gets page eleven, then asks with c11 and gets the empty
  // page that stops it. That makes 11 orders with none lost or fetched twice.
  EXPECT_EQ(std::vector<std::string>(all.begin() + 10, all.end()),
            (std::vector<std::string>{"limit=200&since=c10", "limit=200&since=c11"}));
  EXPECT_EQ(store.lock()->query_value<std::int64_t>("SELECT COUNT(*) FROM remote_orders").value(), 11);
}

TEST_F(RemoteOrdersPull, AnOrderThatCannotBeStoredIsSkippedAndFailuresEndTheStep) {
  // The trigger makes the insert of order 666 fail inside SQLite, while other ids pass.
  ASSERT_TRUE(
      store.lock()->exec("CREATE TRIGGER refuse BEFORE INSERT ON remote_orders WHEN NEW.server_id = 666 "
                         "BEGIN SELECT RAISE(ABORT, 'bozuk satir'); END"));
  cloud.on("GET", std::string(kPull), CannedResponse{200, R"({"orders":[{"id":666},{"id":667}],"cursor":"son"})"});
  testing::ScopedLogCapture logs;
  EXPECT_EQ(pull(), "ok");
  EXPECT_EQ(logs.count_containing("pull_remote_orders: siparis 666 (server_id) uygulanamadi, atlanip devam edildi: "),
            1u);
  // The order after the failed one is still stored, and the cursor moves on to "son", so one bad
  // row does not hold up the page.
  EXPECT_EQ(order(667), "0|NULL|NULL|open|0|||0.0|0.0|TRY|NULL|NULL|NULL|0");
  EXPECT_EQ(meta("remote_orders_cursor"), "son");

  // A 503 ends the step with an error that names the status, whereas a 404 below counts as nothing
  // to pull and the step is ok.
  cloud.on("GET", std::string(kPull), CannedResponse{503, ""});
  EXPECT_EQ(pull(), "error: remote siparisler cekilemedi: HTTP 503");
  cloud.on("GET", std::string(kPull), CannedResponse{404, ""});
  EXPECT_EQ(pull(), "ok");
}

// A till restored to a backup has its table's earlier guests seated again; the cloud still sends the orders
// placed for the check that came and went since (51), or for a check placed since at another table than the one
// the restore seats it at (56). Only the check the cloud names, or one the cloud does not know yet, is the order's.
TEST_F(RemoteOrdersPull, AnOrderForAnotherCheckThanTheOneOpenOnItsTableIsLeftOut) {
  {
    // The enclosing braces release the store lock before pull() works on the same store.
    auto db = store.lock();
    for (int table : {3, 4, 5})
      ASSERT_TRUE(db->run("INSERT INTO tables(id, tenant_id, table_no, status, updated_at) VALUES(?1, 1, ?2, 'occupied', '2026-03-07T08:00:00+00:00')", table,
                          std::to_string(table)));
    // Three situations are set up: table 3 has a check the cloud knows as 800, table 4 has a check
    // without a cloud id yet, and table 5 has no check at all.
    ASSERT_TRUE(db->exec(
        "INSERT INTO sessions(tenant_id, table_id, table_no, status, guest_count, subtotal, service_charge, total, "
        "opened_at, server_id) VALUES (1, 3, '3', 'open', 2, 0, 0, 0, '2026-03-07T08:00:00+00:00', 800), "
        "(1, 4, '4', 'open', 2, 0, 0, 0, '2026-03-07T08:00:00+00:00', NULL)"));
  }
  cloud.on("GET", std::string(kPull), CannedResponse{200, R"({"orders":[
    {"id":51,"table_id":3,"session_id":900,"total":40},
    {"id":52,"table_id":3,"session_id":800,"total":41},
    {"id":53,"table_id":3,"total":42},
    {"id":54,"table_id":4,"session_id":901,"total":43},
    {"id":55,"table_id":5,"session_id":902,"total":44},
    {"id":56,"table_id":5,"session_id":800,"total":45}
  ],"has_more":false})"});
  EXPECT_EQ(pull(), "ok");
  std::vector<std::int64_t> stored;
  auto st = store.lock()->query("SELECT server_id FROM remote_orders ORDER BY server_id").value();
  while (st.step().value()) stored.push_back(st.get<std::int64_t>(0));
  // 51 names 900 while table 3 holds 800, and 56 names 800, which sits at table 3 and not 5, so
  // both are left out. 52 matches its check, 53 names none, 54 meets a check without a cloud id,
  // and 55 names a check the till does not have at a table with none open.
  EXPECT_EQ(stored, (std::vector<std::int64_t>{52, 53, 54, 55}));
}

}  // namespace
}  // namespace morvika::pos
