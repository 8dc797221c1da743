/*
 * Exercises the commands that list tables, open and read checks, change a check's note, guests or
 * waiter, and report on closed checks. Opening is the path with the most steps: an open check on
 * the table is returned at once, otherwise the cloud is asked to claim the table, then the
 * business day is required, and finally the check and its queue row are written together. A fake
 * cloud scripts the claim's answer and records the requests, while direct SQL sets up states and
 * confirms what was stored. Several answers are compared as whole text, so key order and number
 * format count as part of the result.
 */
#include <gtest/gtest.h>

#include <latch>

#include "commands/payment.hpp"
#include "dispatch/registry.hpp"
#include "fakes/fake_cloud.hpp"
#include "table_service_fixture.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

using testing::CannedResponse;
using testing::FakeCloud;
using testing::RecordedRequest;

// Used both to script the fake cloud and to check the recorded request, so the two cannot drift
// apart.
constexpr std::string_view kClaimPath = "/api/v1/pos/sessions/claim";
constexpr std::string_view kDayClosed = "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)";

// Adds small readers over the database to the shared fixture. They look at the stored rows
// directly, so a test can tell an answer from what was really written.
class SessionCommands : public testing::TableServiceFixture {
 protected:
  std::string opened_at(std::int64_t check) {
    return testing::must(lock()->query_value<std::string>("SELECT opened_at FROM sessions WHERE local_id = ?1", check),
                         "opened_at")
        .value();
  }
  // Counts checks of every status, so zero means that no check was ever stored for the table.
  std::int64_t checks_on(std::int64_t table_id) {
    return testing::must(
               lock()->query_value<std::int64_t>("SELECT COUNT(*) FROM sessions WHERE table_id = ?1", table_id),
               "checks_on")
        .value();
  }
  std::int64_t create_rows() { return count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'session.create'"); }
  // For opens expected to succeed; tests of a refusal call error() with the same arguments.
  Json open(std::int64_t table_id, std::int64_t guests = 2) {
    return value("pos_open_session", Json{{"tableId", table_id}, {"guestCount", guests}});
  }
};

TEST_F(SessionCommands, TheTableMapListsEveryTableWithItsCheckAndWhatIsOrderedAndPaid) {
  for (int id : {1, 2, 3}) pos.table(id, std::to_string(id));
  // Tables 2 and 3 share sort order 1 and table 1 has 2, so the list must come as 2, 3, 1 and not
  // in id order.
  sql("UPDATE tables SET sort_order = CASE id WHEN 1 THEN 2 ELSE 1 END; "
      "UPDATE tables SET zone = 'Bahçe', capacity = 4 WHERE id = 2");
  std::int64_t check = pos.open_check(2);
  sql("UPDATE sessions SET total = 50");
  // Two payments on a check that is still open: 20 + 5.5 = 25.5 is expected as prepaid_total,
  // while open_total stays at the full 50.
  testing::must(
      lock()->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) VALUES"
                  "(?1, 'nakit', 20, '2025-03-07T11:00:00+00:00', '2025-03-07'), "
                  "(?1, 'kart', 5.5, '2025-03-07T11:01:00+00:00', '2025-03-07')",
                  check),
      "payments");
  // Table 1 has two orders that count, 12.5 + 7.25 = 19.75. It has no check, so it is still listed
  // as available.
  remote_order(1, 1, 12.5);
  remote_order(2, 1, 7.25, "ready");
  remote_order(3, 2, 3);
  int server_id = 10;
  // Each of these is worth 100, so a status counted by mistake would be plain to see in the 19.75
  // of table 1.
  for (auto status : {"cancelled", "voided", "awaiting_approval", "pending_payment"})
    remote_order(server_id++, 1, 100, status);
  // The order itself is new, but its session is closed, and that alone keeps it out of the sum.
  remote_order(server_id++, 1, 100, "new", "closed");

  EXPECT_EQ(call("pos_list_tables"),
            fmt::format(R"([{{"id":2,"table_no":"2","label":"Masa 2","capacity":4,"status":"occupied","sort_order":1,)"
                        R"("open_session_id":{},"open_total":50.0,"open_since":"{}","zone":"Bahçe",)"
                        R"("remote_open_total":3.0,"prepaid_total":25.5}},)"
                        R"({{"id":3,"table_no":"3","label":"Masa 3","capacity":0,"status":"available","sort_order":1,)"
                        R"("open_session_id":null,"open_total":0.0,"open_since":null,"zone":null,)"
                        R"("remote_open_total":0.0,"prepaid_total":0.0}},)"
                        R"({{"id":1,"table_no":"1","label":"Masa 1","capacity":0,"status":"available","sort_order":2,)"
                        R"("open_session_id":null,"open_total":0.0,"open_since":null,"zone":null,)"
                        R"("remote_open_total":19.75,"prepaid_total":0.0}}])",
                        check, opened_at(check)));
}

// Opening a table that already has a check changes nothing on it: the guest count sent, 9, does
// not replace the stored 4. Neither the cloud nor the business day is consulted.
TEST_F(SessionCommands, AnOpenCheckIsReturnedAsItIsWithoutAskingTheCloud) {
  FakeCloud cloud;
  pair(cloud.base_url());
  std::int64_t check = pos.open_check(5, 4);  // no business day is open
  Json got = open(5, 9);
  EXPECT_EQ(got["local_id"], check);
  EXPECT_EQ(got["guest_count"], 4);
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(create_rows(), 1) << "a check whose row was missing gets it";
  open(5, 9);
  // The missing row is added once; a further open finds it and adds none.
  EXPECT_EQ(create_rows(), 1);
  EXPECT_EQ(checks_on(5), 1);
}

TEST_F(SessionCommands, ANewCheckIsClaimedInTheCloudBeforeTheDayIsAskedFor) {
  FakeCloud cloud;
  // The trailing slash checks how base URL and path are joined: the recorded path must still begin
  // with a single slash.
  pair(cloud.base_url() + "/");
  cloud.on("POST", std::string(kClaimPath), CannedResponse{200, "{}"});
  pos.table(6, "6");
  // The claim has been sent although the open fails, which fixes the order: cloud first, then the
  // day. The table is claimed but no check is stored.
  EXPECT_EQ(error("pos_open_session", Json{{"tableId", 6}, {"guestCount", 3}}), kDayClosed);
  ASSERT_EQ(cloud.requests().size(), 1u);
  // Copied before the second open below adds a request of its own.
  const RecordedRequest req = cloud.requests()[0];
  EXPECT_EQ(req.path, kClaimPath);
  EXPECT_EQ(req.header("Authorization"), "Bearer cihaz-anahtari");
  EXPECT_EQ(req.body, R"({"table_id":6})");
  EXPECT_EQ(checks_on(6), 0);

  pos.open_day();
  remote_order(1, 6, 18.5);
  Json got = open(6, 3);
  EXPECT_EQ(got["status"], "open");
  EXPECT_EQ(got["table_no"], "6");
  EXPECT_EQ(got["table_label"], "Masa 6");
  EXPECT_EQ(got["guest_count"], 3);
  EXPECT_EQ(got["total"], 18.5) << "the QR orders waiting on the table count from the start";
  EXPECT_EQ(got["remote_orders"].size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tables WHERE id = 6 AND status = 'occupied'"), 1);
  // The key is built from the local check id, so queueing the same check again yields the same
  // key. The other fields repeat what the answer reported.
  EXPECT_EQ(testing::must(lock()->query_value<std::string>("SELECT payload_json FROM sync_queue"), "payload").value(),
            fmt::format(R"({{"guest_count":3,"idempotency_key":"session.create:{0}","local_session_id":{0},)"
                        R"("opened_at":"{1}","table_id":6,"table_no":"6"}})",
                        got["local_id"].get<std::int64_t>(), got["opened_at"].get<std::string>()));

  // An unknown table and a missing argument give different errors; the second names both the
  // command and the argument.
  EXPECT_EQ(error("pos_open_session", Json{{"tableId", 77}, {"guestCount", 1}}), "masa bulunamadi: 77");
  EXPECT_TRUE(error("pos_open_session", Json{{"tableId", 6}})
                  .starts_with("`pos_open_session` komutunun `guestCount` değeri geçersiz: "));
}

// A 409 is the one status here that blocks the open. Its message is shown when the body is JSON
// carrying one, and a fixed sentence when it is not. Other statuses, even 404 and 500, let the
// terminal go on working.
TEST_F(SessionCommands, OnlyTheCloudsRefusalKeepsATableClosed) {
  FakeCloud cloud;
  pair(cloud.base_url());
  pos.open_day();
  const std::string held = "Bu masa başka bir terminalde açık.";
  struct Case {
    int status;
    std::string body;
    std::string refusal;  // empty: the check opens
  } cases[] = {
      {409, R"({"message":"Masa garson Ayşe'nin tabletinde açık"})", "Masa garson Ayşe'nin tabletinde açık"},
      {409, "meşgul", held},
      {500, "", ""},
      {404, "", ""},
      {204, "", ""},
  };
  std::int64_t table_id = 20;
  for (const auto& c : cases) {
    // Each case gets its own table, since a table opened by an earlier case would be answered
    // without a claim.
    ++table_id;
    pos.table(table_id, std::to_string(table_id));
    cloud.on("POST", std::string(kClaimPath), CannedResponse{c.status, c.body});
    Json args{{"tableId", table_id}, {"guestCount", 2}};
    if (c.refusal.empty()) {
      EXPECT_EQ(value("pos_open_session", args)["table_id"], table_id) << c.status;
    } else {
      EXPECT_EQ(error("pos_open_session", args), c.refusal) << c.body;
      EXPECT_EQ(checks_on(table_id), 0);
    }
  }
  // Five cases less the two refused ones leave three queued checks.
  EXPECT_EQ(create_rows(), 3) << "nothing was queued for the refused tables";

  pair("http://127.0.0.1:1");  // nothing listens there
  pos.table(30, "30");
  EXPECT_EQ(open(30)["table_id"], 30);
  ctx.agent->replace_config(default_agent_config());
  pos.table(31, "31");
  EXPECT_EQ(open(31)["table_id"], 31);
  // The five requests come from the five cases, one each, so a failed claim was not sent again
  // either.
  EXPECT_EQ(cloud.requests().size(), 5u) << "an unpaired device asks nobody";
}

// The check and its outbox row are one write: an open whose row cannot be queued leaves no check and the
// table free, so no check stands that the cloud would never hear of.
TEST_F(SessionCommands, AnOpenThatCannotQueueItsCheckLeavesNoCheck) {
  pos.open_day();
  pos.table(6, "6");
  // Renaming the table makes the queue insert fail after the open has passed its earlier steps.
  sql("ALTER TABLE sync_queue RENAME TO sync_queue_gone");
  // Only the presence of an error is checked, since its wording comes from the database.
  EXPECT_FALSE(error("pos_open_session", Json{{"tableId", 6}, {"guestCount", 3}}).empty());
  EXPECT_EQ(checks_on(6), 0);
  // The table's status belongs to the same write and has to be undone along with the check.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tables WHERE id = 6 AND status = 'occupied'"), 0);
}

TEST_F(SessionCommands, ACloudTooSlowToAnswerDoesNotKeepATableClosed) {
  FakeCloud cloud;
  pair(cloud.base_url());
  pos.open_day();
  pos.table(9, "9");
  // The refusal comes only once the terminal has stopped waiting for it. Shared with the handler, which a
  // loaded machine may run only after this test body has ended.
  auto answered = std::make_shared<std::latch>(1);
  cloud.on("POST", std::string(kClaimPath), [answered](const RecordedRequest&) {
    answered->wait();
    return CannedResponse{409, ""};
  });
  // This has to return while the handler is still blocked on the latch, so the open can only
  // succeed by giving up on the claim.
  auto got = answer("pos_open_session", Json{{"tableId", 9}, {"guestCount", 2}});
  // Released before the fatal assertion, because a failure there leaves the test body and the
  // handler would wait forever.
  answered->count_down();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["table_id"], 9);
}

// Looking for an open check before the claim is not enough, as both opens can find none. The table
// has to be looked at again when the check is written, so that the later open returns the first
// one's check.
TEST_F(SessionCommands, TwoOpensOfOneTableAtOnceMakeOneCheck) {
  FakeCloud cloud;
  pair(cloud.base_url());
  pos.open_day();
  pos.table(8, "8");
  // Both opens have passed their first look before either claim is answered.
  cloud.on("POST", std::string(kClaimPath), [&](const RecordedRequest&) {
    // Neither claim is answered until both have arrived, which forces the overlap instead of
    // leaving it to timing.
    cloud.wait_for_requests(2);
    return CannedResponse{200, "{}"};
  });
  Json args{{"tableId", 8}, {"guestCount", 2}};
  // The answers arrive through futures, so one thread can start both commands before waiting for
  // either.
  auto [first_slot, first] = answer_future();
  auto [second_slot, second] = answer_future();
  invoke_command(table, ctx, CommandCall{"pos_open_session", args, std::move(first_slot)});
  invoke_command(table, ctx, CommandCall{"pos_open_session", args, std::move(second_slot)});
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)["local_id"], (*b)["local_id"]);
  // Two requests but one check: each open did ask the cloud, so the duplicate was stopped locally.
  EXPECT_EQ(cloud.requests().size(), 2u);
  EXPECT_EQ(checks_on(8), 1);
  EXPECT_EQ(create_rows(), 1);
}

// Uses the order-preserving JSON type, because the default one sorts its keys and would hide a
// change of order.
TEST_F(SessionCommands, TheCheckAnswerKeepsItsKeyOrder) {
  std::int64_t check = pos.open_check(4);
  remote_order(1, 4, 30, "new", "open",
               R"([{"name_snapshot":"Ayran","qty":2,"unit_price":15.0,"line_total":30.0,"station":"bar",)"
               R"("menu_item_uid":"u-ayran","modifiers":[{"ad":"buzlu"}]}])");
  OJson got = ordered("pos_get_session", Json{{"sessionId", check}});
  EXPECT_EQ(keys_of(got),
            (std::vector<std::string>{"local_id",       "server_id",      "table_id",           "table_no",
                                      "table_label",    "status",         "guest_count",        "subtotal",
                                      "service_charge", "total",          "opened_at",          "closed_at",
                                      "orders",         "remote_total",   "remote_orders",      "server_closed_hint",
                                      "online_paid",    "payment_lock",   "payment_lock_since", "bill_printed_at",
                                      "note",           "note_remind_at", "waiter_staff_id",    "cash_rounding_diff",
                                      "transfer_rev",   "reopen_rev"}));
  EXPECT_EQ(got["transfer_rev"], 0);
  EXPECT_EQ(got["reopen_rev"], 0);
  ASSERT_EQ(got["remote_orders"].size(), 1u);
  EXPECT_EQ(keys_of(got["remote_orders"][0]),
            (std::vector<std::string>{"server_id", "table_id", "session_server_id", "session_status", "order_no",
                                      "status", "source", "total", "customer_note", "created_at", "updated_at",
                                      "kds_prepared", "items"}));
  // The order was stored without a note, status or service type. The answer still carries those
  // keys, with null for the first two and "dinein" for the last, so a reader finds the same keys
  // on every line.
  EXPECT_EQ(to_text(got["remote_orders"][0]["items"]),
            R"([{"name_snapshot":"Ayran","qty":2,"unit_price":15.0,"line_total":30.0,"line_note":null,)"
            R"("station":"bar","status":null,"menu_item_uid":"u-ayran","modifiers":[{"ad":"buzlu"}],)"
            R"("service_type":"dinein"}])");
  EXPECT_EQ(error("pos_get_session", Json{{"sessionId", 999}}), "adisyon bulunamadi: 999");
}

// The hint needs an open check known to the server, a table the server calls available, and some
// time passed. The wait keeps a check opened a moment ago from being reported as closed elsewhere.
TEST_F(SessionCommands, TheClosedElsewhereHintAndTheRemoteOrdersFollowTheChecksState) {
  std::int64_t check = pos.open_check(4);
  remote_order(1, 4, 30);
  sql("UPDATE sessions SET server_id = 501; UPDATE tables SET server_status = 'available'");
  auto view = [&] { return value("pos_get_session", Json{{"sessionId", check}}); };
  pos.clock().advance(std::chrono::seconds(60));
  EXPECT_EQ(view()["server_closed_hint"], false);
  // The clock now stands at 60 + 40 = 100 seconds. The hint was still off at 60, so the limit lies
  // between the two.
  pos.clock().advance(std::chrono::seconds(40));
  EXPECT_EQ(view()["server_closed_hint"], true);
  EXPECT_EQ(view()["remote_orders"].size(), 1u);
  // Server status and elapsed time stay as they were, so only the check's own status can switch
  // the hint off and empty the remote orders.
  for (auto status : {"closed", "merged", "written_off"}) {
    testing::must(lock()->run("UPDATE sessions SET status = ?1", status), "status");
    Json got = view();
    EXPECT_EQ(got["remote_orders"], Json::array()) << status;
    EXPECT_EQ(got["server_closed_hint"], false) << status;
  }
}

// The payment state lives on the table's row, not on the check. Without that row the check must
// still be readable, with zero, false and null in place of the missing values.
TEST_F(SessionCommands, ACheckWhoseTableIsGoneReadsWithoutTheTablesPaymentState) {
  std::int64_t check = pos.open_check(6);
  sql("UPDATE tables SET online_paid = 12.5, payment_lock = 1, payment_lock_since = '2025-03-07T11:00:00+00:00'");
  Json got = value("pos_get_session", Json{{"sessionId", check}});
  EXPECT_EQ(got["online_paid"], 12.5);
  EXPECT_EQ(got["payment_lock"], true);
  sql("DELETE FROM tables");
  got = value("pos_get_session", Json{{"sessionId", check}});
  EXPECT_EQ(got["online_paid"], 0.0);
  EXPECT_EQ(got["payment_lock"], false);
  EXPECT_EQ(got["payment_lock_since"], nullptr);
}

// A void order stays in the list of an open check, and orders come in the sequence they were made.
TEST_F(SessionCommands, EveryOrderCarriesWhatWasRefundedOnIt) {
  std::int64_t check = pos.open_check(7);
  std::int64_t voided = pos.insert_order(check, {.lines = {pos.free_line("Çorba", 40)}, .status = "void"});
  std::int64_t refunded = pos.insert_order(check, {.lines = {pos.free_line("Kebap", 45, 2)}});
  std::int64_t kept = pos.insert_order(check, {.lines = {pos.free_line("Ayran", 15)}});
  // Refunds are given in hundredths and add up per order: 4500 + 1500 = 6000, read back as 60.0.
  refund(refunded, 4500);
  refund(refunded, 1500);
  Json orders = value("pos_get_session", Json{{"sessionId", check}})["orders"];
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[0]["local_id"], voided);
  EXPECT_EQ(orders[0]["status"], "void");
  EXPECT_EQ(orders[1]["refunded_total"], 60.0);
  EXPECT_EQ(orders[2]["refunded_total"], 0.0);
  // The single-order command must report the same sum as the list inside the check.
  EXPECT_EQ(value("pos_get_order", Json{{"orderId", refunded}})["refunded_total"], 60.0);
  EXPECT_EQ(value("pos_get_order", Json{{"orderId", kept}})["items"][0]["name_snapshot"], "Ayran");
  EXPECT_EQ(error("pos_get_order", Json{{"orderId", 999}}), "siparis bulunamadi: 999");
}

// Calls the stamping function directly. It writes two fields into a JSON object and leaves the
// rest of the payload alone.
TEST_F(SessionCommands, TheCloseRowIsStampedWithTheSettledDayAndCloseTime) {
  std::int64_t open = pos.open_check(3);
  // Closed after midnight but settled in the day before, so a day derived from the close time
  // would give the wrong result.
  std::int64_t closed = closed_check(4, "2025-03-06", "2025-03-07T01:10:00+00:00");
  auto stamp = [&](std::int64_t check, std::string_view payload) {
    auto got = close_payload_add_settled_day(*lock(), check, payload);
    return got ? *got : "err " + got.error().chain();
  };
  // An existing settled_day is overwritten from the check, so a stale value in the payload cannot
  // win.
  EXPECT_EQ(stamp(closed, R"({"total":45.0,"settled_day":"eski","idempotency_key":"k"})"),
            R"({"closed_at":"2025-03-07T01:10:00+00:00","idempotency_key":"k","settled_day":"2025-03-06",)"
            R"("total":45.0})");
  // An open check has neither value yet; both keys are still written, as null. Valid JSON that is
  // not an object passes through unchanged, whereas unreadable text is an error.
  EXPECT_EQ(stamp(open, R"({"a":1})"), R"({"a":1,"closed_at":null,"settled_day":null})");
  EXPECT_EQ(stamp(closed, "[1,2]"), "[1,2]");
  EXPECT_EQ(stamp(99, "{}"), "err adisyon bulunamadi: 99");
  EXPECT_TRUE(stamp(closed, "{bozuk").starts_with("err kapanis yuku okunamadi: "));
}

TEST_F(SessionCommands, TheNoteIsTrimmedAndBlankClearsIt) {
  std::int64_t check = pos.open_check(3);
  Json got = value("pos_set_session_note",
                   Json{{"sessionId", check}, {"note", "  Doğum günü pastası  "}, {"remindAt", " 2025-03-07T12:00 "}});
  EXPECT_EQ(got["note"], "Doğum günü pastası");
  EXPECT_EQ(got["note_remind_at"], "2025-03-07T12:00");
  // A note of spaces and an empty reminder both clear their fields.
  got = value("pos_set_session_note", Json{{"sessionId", check}, {"note", "   "}, {"remindAt", ""}});
  EXPECT_EQ(got["note"], nullptr);
  EXPECT_EQ(got["note_remind_at"], nullptr);
  // Cleared fields are stored as NULL, not as empty strings, so a query for checks with a note
  // need not treat blanks apart.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE note IS NULL AND note_remind_at IS NULL"), 1);
  EXPECT_EQ(value("pos_set_session_note", Json{{"sessionId", check}, {"note", "Pencere kenarı"}})["note_remind_at"],
            nullptr);
  // The text holds an escape character, which a note may not contain. The hex escape ends at the
  // bracket, since that is not a hex digit.
  EXPECT_EQ(error("pos_set_session_note", Json{{"sessionId", check}, {"note", std::string("a\x1b[2Jb")}}),
            text_field_error(TextField::note, 2000));

  sql("UPDATE sessions SET status = 'closed'");
  EXPECT_EQ(error("pos_set_session_note", Json{{"sessionId", check}, {"note", "x"}}),
            fmt::format("açık adisyon bulunamadı: {}", check));
  // Notes stay on this terminal: neither the accepted nor the refused changes queue anything.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
}

// Numbers out of range are pulled to the nearest limit rather than refused: -3 becomes 0 and 250
// becomes 99.
TEST_F(SessionCommands, GuestsStayWithinZeroToNinetyNineAndEveryChangeIsAudited) {
  std::int64_t check = pos.open_check(3, 2);
  struct Case {
    std::int64_t sent;
    std::int64_t stored;
  } cases[] = {{-3, 0}, {250, 99}, {6, 6}};
  // Carries the stored count from one round to the next, giving the audit pairs 2 to 0, 0 to 99
  // and 99 to 6. The log records the limited value, not the one sent.
  std::int64_t before = 2;
  for (const auto& c : cases) {
    EXPECT_EQ(value("pos_update_session_guests", Json{{"sessionId", check}, {"guestCount", c.sent}})["guest_count"],
              c.stored);
    auto st = testing::must(lock()->query("SELECT action, ref, entity_id, old_value, new_value FROM pos_audit_log "
                                          "ORDER BY local_id DESC LIMIT 1"),
                            "audit");
    ASSERT_TRUE(st.step().value());
    // The extra parentheses keep the commas of the template arguments from being read as
    // separators of macro arguments.
    EXPECT_EQ(
        (st.row<std::string, std::string, std::int64_t, std::string, std::string>()),
        std::make_tuple("session.guests_updated", "session", check, std::to_string(before), std::to_string(c.stored)));
    before = c.stored;
  }
  EXPECT_EQ(error("pos_update_session_guests", Json{{"sessionId", 99}, {"guestCount", 1}}), "adisyon bulunamadi: 99");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
}

TEST_F(SessionCommands, GuestsOfAClosedCheckOrWithoutAnAuditRowAreNotStored) {
  std::int64_t check = pos.open_check(3, 2);
  // Makes every audit insert fail. A temporary trigger fires only on the connection that created
  // it, so the command must be using the same one.
  sql("CREATE TEMP TRIGGER no_audit BEFORE INSERT ON pos_audit_log BEGIN SELECT RAISE(ABORT, 'denetim kaydi "
      "reddedildi'); END");
  EXPECT_EQ(error("pos_update_session_guests", Json{{"sessionId", check}, {"guestCount", 5}}),
            "denetim kaydi reddedildi");
  // The count is unchanged because it and its audit row are one write: without the record, the
  // change is undone.
  EXPECT_EQ(count("SELECT guest_count FROM sessions"), 2);
  sql("DROP TRIGGER no_audit; UPDATE sessions SET status = 'closed'");
  EXPECT_EQ(error("pos_update_session_guests", Json{{"sessionId", check}, {"guestCount", 5}}),
            "yalnız açık adisyonun kişi sayısı değiştirilebilir");
  // The trigger is gone by now, so this refusal comes from the check's status alone, and it leaves
  // no audit row.
  EXPECT_EQ(count("SELECT guest_count FROM sessions"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log"), 0);
}

TEST_F(SessionCommands, AWaiterOfTheStaffIsStoredOnAnOpenCheck) {
  std::int64_t check = pos.open_check(3);
  const std::int64_t waiter = pos.login("Ali");
  EXPECT_EQ(value("pos_assign_session_waiter", Json{{"sessionId", check}, {"staffId", waiter}})["waiter_staff_id"],
            waiter);
  // Null takes the waiter off the check. Zero, tried next, is not read as null but looked up as an
  // id and refused.
  EXPECT_EQ(value("pos_assign_session_waiter", Json{{"sessionId", check}, {"staffId", nullptr}})["waiter_staff_id"],
            nullptr);
  EXPECT_EQ(error("pos_assign_session_waiter", Json{{"sessionId", check}, {"staffId", 0}}), "kasiyer bulunamadı: 0");
  sql("UPDATE sessions SET status = 'closed'");
  EXPECT_EQ(error("pos_assign_session_waiter", Json{{"sessionId", check}, {"staffId", waiter}}),
            fmt::format("açık adisyon bulunamadı: {}", check));
  // The last accepted call cleared the waiter, so a value here could only have come from one of
  // the refused calls.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE waiter_staff_id IS NOT NULL"), 0);
}

// The allowance is summed over the menus on the check, then set against what was sold of each
// included item.
TEST_F(SessionCommands, BoxMenusCoverTheirIncludedItemsUpToTheirLimits) {
  for (auto [id, name] : {std::pair{10, "Kahvaltı Menü"}, std::pair{11, "Öğle Menü"}, std::pair{12, "Çay Menü"}})
    pos.menu_item({.id = id, .name = name, .price = 100, .is_box_menu = true});
  pos.menu_item({.id = 20, .name = "Ayran", .price = 15});
  pos.menu_item({.id = 21, .name = "Çay", .price = 10});
  // Menus 10 and 11 each include 2 of item 20, so together they cover 4. Five were sold: 4 are
  // included and 1 is extra.
  pos.bundle(10, 20, 2);
  pos.bundle(11, 20, 2);
  // No limit means that however many are sold are covered: all 3 are included and none is extra.
  pos.bundle(12, 21, std::nullopt);
  std::int64_t check = pos.open_check(3);
  pos.insert_order(check, {.lines = {pos.line(10), pos.line(11), pos.line(20, 5), pos.line(12), pos.line(21, 3)}});
  EXPECT_EQ(call("pos_bundle_consumption", Json{{"sessionId", check}}),
            R"([{"included_item_id":20,"name":"Ayran","limit":4,"sold_qty":5,"included_qty":4,"extra_qty":1},)"
            R"({"included_item_id":21,"name":"Çay","limit":null,"sold_qty":3,"included_qty":3,"extra_qty":0}])");
  // A check that does not exist gives an empty list here, not the error that reading the check
  // itself gives.
  EXPECT_EQ(call("pos_bundle_consumption", Json{{"sessionId", 99}}), "[]");
}

TEST_F(SessionCommands, ClosedChecksOfADayWithWhatCanStillBeRefunded) {
  pos.open_day();
  std::int64_t a = closed_check(1, "2025-03-07", "2025-03-07T10:00:00+00:00", 100);
  // Closed in the same second as the check before it. The expected list puts the later check
  // first, so ties are broken by falling id.
  std::int64_t b = closed_check(2, "2025-03-07", "2025-03-07T10:00:00+00:00", 30);
  std::int64_t later = closed_check(3, "2025-03-07", "2025-03-07T12:00:00+00:00", 0);
  closed_check(4, "2025-03-06", "2025-03-07T09:00:00+00:00", 10);  // settled in yesterday's day after midnight
  pos.open_check(5);
  // Settled on the day being listed, but written off and not closed, so it must not appear.
  sql("UPDATE sessions SET status = 'written_off', settled_day = '2025-03-07' WHERE table_id = 5");

  std::int64_t refunded = pos.insert_order(a, {.lines = {pos.free_line("Kebap", 60)}});
  std::int64_t kept = pos.insert_order(a, {.lines = {pos.free_line("Ayran", 40)}});
  pos.insert_order(a, {.lines = {pos.free_line("Çorba", 40)}, .status = "void"});
  // Refunded in full, 6000 hundredths against 60, so this order no longer counts as refundable.
  // The void one does not either, which leaves one order for the check.
  refund(refunded, 6000);
  // Orders from these two sources are never refundable, so this check shows zero although nothing
  // on it has been refunded.
  pos.insert_order(b, {.lines = {pos.free_line("Yemek", 15)}, .source = "personel"});
  pos.insert_order(b, {.lines = {pos.free_line("Tatlı", 15)}, .source = "bedelsiz"});

  EXPECT_EQ(call("pos_closed_sessions"),
            fmt::format(R"([{{"session_local_id":{},"table_no":"3","table_label":"Masa 3","total":0.0,)"
                        R"("closed_at":"2025-03-07T12:00:00+00:00","payment_method":"nakit","refunded_total":0.0,)"
                        R"("refundable_order_count":0}},)"
                        R"({{"session_local_id":{},"table_no":"2","table_label":"Masa 2","total":30.0,)"
                        R"("closed_at":"2025-03-07T10:00:00+00:00","payment_method":"nakit","refunded_total":0.0,)"
                        R"("refundable_order_count":0}},)"
                        R"({{"session_local_id":{},"table_no":"1","table_label":"Masa 1","total":100.0,)"
                        R"("closed_at":"2025-03-07T10:00:00+00:00","payment_method":"nakit","refunded_total":60.0,)"
                        R"("refundable_order_count":1}}])",
                        later, b, a));
  // The list goes by the settled day: this check was closed on the 7th but is found under the 6th.
  EXPECT_EQ(value("pos_closed_sessions", Json{{"day", "2025-03-06"}}).size(), 1u);
  EXPECT_TRUE(call("pos_closed_sessions", Json{{"day", "dün"}}).starts_with("err gecersiz gun anahtari: dün"))
      << "a day that is no day is refused, not answered as a day without checks";
  // A null day behaves like one left out and gives the current business day.
  EXPECT_EQ(value("pos_closed_sessions", Json{{"day", nullptr}}).size(), 3u);

  Json orders = value("pos_closed_session_orders", Json{{"sessionId", a}});
  // The void order is left out, while the fully refunded one stays with its refunded sum.
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0]["local_id"], refunded);
  EXPECT_EQ(orders[0]["refunded_total"], 60.0);
  EXPECT_EQ(orders[1]["local_id"], kept);
  // Its orders are the two that cannot be refunded, so the list is empty, the same answer as for
  // an unknown check.
  EXPECT_EQ(call("pos_closed_session_orders", Json{{"sessionId", b}}), "[]");
  EXPECT_EQ(call("pos_closed_session_orders", Json{{"sessionId", 999}}), "[]");
}

// A table open is a write: it starts a background sync; a refused open and the details of a check do not.
TEST(TableServiceSync, OpeningATableStartsOneSyncAndCheckDetailsNone) {
  testing::PosFixture pos;
  testing::TempHome home;
  FakeCloud cloud;
  const CommandTable table = build_command_table();
  pos.open_day();
  pos.table(1, "1");
  pos.table(2, "2");
  std::int64_t held = pos.open_check(3);
  // Refuses table 2 alone, which gives the case below an open that fails at the claim.
  cloud.on("POST", std::string(kClaimPath), [](const RecordedRequest& req) {
    return req.body == R"({"table_id":2})" ? CannedResponse{409, ""} : CannedResponse{200, "{}"};
  });

  // The cases run in order and share one store. The second open of table 1 therefore finds the
  // check made by the first, and it still starts a sync.
  struct Case {
    std::string command;
    Json args;
    int syncs;
  } cases[] = {
      {"pos_open_session", Json{{"tableId", 1}, {"guestCount", 2}}, 1},
      {"pos_open_session", Json{{"tableId", 1}, {"guestCount", 2}}, 1},
      {"pos_open_session", Json{{"tableId", 2}, {"guestCount", 2}}, 0},
      {"pos_list_tables", Json::object(), 0},
      {"pos_set_session_note", Json{{"sessionId", held}, {"note", "x"}}, 0},
      {"pos_update_session_guests", Json{{"sessionId", held}, {"guestCount", 3}}, 0},
      {"pos_assign_session_waiter", Json{{"sessionId", held}, {"staffId", 1}}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::syncs_started_by(table, pos.store().shared(), cloud.base_url(), c.command, c.args), c.syncs)
        << c.command << " " << c.args;
  }
}

}  // namespace
}  // namespace morvika::app
