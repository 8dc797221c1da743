/*
 * Checks how queued operations are sent to the cloud, one POST for each row, and what the answers
 * do to the device's records. A test queues rows, gives a fake cloud its answers, calls
 * outbox_push and compares the row's attempts, last error and synced flag, often along with
 * acknowledgements, stored cloud ids and meta values. Rows of one entity depend on each other:
 * while an earlier one is unsettled, later ones are held, but other entities go on. A refusal by
 * the cloud is recorded on the row, whereas a lost connection or a refused token ends the push
 * with an error.
 */
#include "pos/sync/outbox_push.hpp"

#include <gtest/gtest.h>

#include "core/pos/sync/sync_fixture.hpp"
#include "pos/sync/outbox_marks.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;
using testing::OutboxState;

class OutboxPush : public testing::SyncFixture {
 protected:
  // The result has three forms. An error means that the connection or the token failed, a text
  // means that the cloud answered but put something off, as with 503, and an empty optional means
  // that there is nothing to report, even if a row was refused for good.
  Result<std::optional<std::string>> push() { return outbox_push(shared(), config); }
};

// Row 2 is the day.open. The first push takes row 1 and rows 3 to 51, which makes 50, so row 52 is
// left out. The second sends rows 52 to 60 and then row 2, ten more, with the day.open last
// although it is among the oldest.
TEST_F(OutboxPush, SendsTheFiftyOldestWithDayOpenAfterEveryOtherRow) {
  cloud.serve_push_endpoints();
  std::vector<std::string> first, second;
  // The row ids in a fresh store match the loop counter, so row(51) below is the row queued with i
  // equal to 51.
  for (int i = 1; i <= 60; ++i) queue("day", i, i == 2 ? "day.open" : "pos.audit_alert");

  ASSERT_TRUE(push().has_value());
  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 50u);
  for (const auto& r : requests) EXPECT_EQ(r.path, "/api/v1/pos/audit-alert");
  EXPECT_TRUE(row(51).synced);
  EXPECT_FALSE(row(52).synced);

  ASSERT_TRUE(push().has_value());
  requests = cloud.requests();
  ASSERT_EQ(requests.size(), 60u);
  EXPECT_EQ(requests.back().path, "/api/v1/pos/days/open");
  EXPECT_TRUE(row(2).synced);
  EXPECT_EQ(meta("sync_online"), "1");
}

// The 7 and 9 in the paths are the cloud ids given to the check and the order here, not their
// local ids.
TEST_F(OutboxPush, EveryOperationGoesToItsAddressWithItsCloudId) {
  cloud.serve_push_endpoints();
  const auto check = add_check(7);
  const auto order = add_order(9);
  struct Case {
    std::string entity;
    std::string operation;
    std::string path;
  } cases[] = {
      {"session", "session.close", "/api/v1/pos/sessions/7/close"},
      {"session", "session.write_off", "/api/v1/pos/sessions/7/write-off"},
      {"session", "session.merge", "/api/v1/pos/sessions/7/merge"},
      {"session", "session.reopen", "/api/v1/pos/sessions/7/reopen"},
      {"session", "session.transfer", "/api/v1/pos/sessions/7/transfer"},
      {"order", "order.status", "/api/v1/pos/orders/9/status"},
      {"order", "order.update", "/api/v1/pos/orders/9/update"},
      {"order", "order.mark_paid", "/api/v1/pos/orders/9/mark-paid"},
      {"refund", "refund.create", "/api/v1/pos/refunds"},
      {"loyalty", "loyalty.stamp", "/api/v1/pos/loyalty/stamp"},
      {"alert", "pos.audit_alert", "/api/v1/pos/audit-alert"},
      {"day", "day.close", "/api/v1/pos/days"},
      {"day", "day.open", "/api/v1/pos/days/open"},
      // Creates last: the ids they bring back replace the ones above.
      {"session", "session.create", "/api/v1/pos/sessions"},
      {"order", "order.create", "/api/v1/pos/orders"},
      {"order", "order.counter.create", "/api/v1/pos/orders"},
      {"order", "order.personnel.create", "/api/v1/pos/orders"},
      {"order", "order.bedelsiz.create", "/api/v1/pos/orders"},
  };
  // One push per row: every row of an entity in one batch would be held behind the first.
  for (const auto& c : cases) {
    // Entities other than checks and orders have no cloud id in their path, so any local id will
    // do for them.
    std::int64_t id = c.entity == "session" ? check : c.entity == "order" ? order : 1;
    auto row_id = queue(c.entity, id, c.operation);
    ASSERT_TRUE(push().has_value()) << c.operation;
    EXPECT_EQ(sent().back(), "POST " + c.path) << c.operation;
    EXPECT_TRUE(row(row_id).synced) << c.operation;
  }
  // Exactly one request for each case rules out that a row was sent twice or sent again by a later
  // push.
  EXPECT_EQ(cloud.requests().size(), std::size(cases));
}

// Keys are sorted at every depth, while lists keep their order and 45.0 stays a fraction. A
// payload that cannot be parsed goes out as an empty object instead of blocking the queue.
TEST_F(OutboxPush, BodiesGoOutSortedWithTheTokenOnlyInTheBearerHeader) {
  cloud.serve_push_endpoints();
  queue("alert", 1, "pos.audit_alert", R"({"z":1,"a":{"y":[2,{"d":1,"c":2}],"b":45.0}})");
  queue("alert", 2, "pos.audit_alert", "not json");
  ASSERT_TRUE(push().has_value());
  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"a":{"b":45.0,"y":[2,{"c":2,"d":1}]},"z":1})");
  EXPECT_EQ(requests[1].body, "{}");
  // Its own writes skip the wait for the disk; everyone else's still wait.
  EXPECT_EQ(store.lock()->query_value<std::int64_t>("PRAGMA synchronous").value(), 2);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(testing::kDeviceToken));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // A token in the address or body could end up in logs along the way, so both are searched for
    // it.
    EXPECT_EQ(r.query.find(testing::kDeviceToken), std::string::npos);
    EXPECT_EQ(r.body.find(testing::kDeviceToken), std::string::npos);
    // Joining the base address and the path must not leave a double slash.
    EXPECT_EQ(r.path.find("//"), std::string::npos);
  }
}

// A create is settled only when the cloud's id is stored locally, because later operations need it
// for their path. Without an id in the answer, or without a local record to hold it, the row stays
// unsent with a note, no attempt is counted and nothing is acknowledged.
TEST_F(OutboxPush, AcceptedAnswersStoreTheCloudIdAndAcknowledge) {
  constexpr std::string_view kNoIdNote = "sunucu zaten-var dedi ama id döndürmedi — tekrar denenecek";
  constexpr std::string_view kNotWrittenNote = "sunucu id döndürdü ama yerel kayda yazılamadı — tekrar denenecek";
  // The id may stand in data or at the top, as a number or as text, and members that cannot be
  // read as one are passed over: with id x and order_id 5, the 5 is stored. A 409 on a create
  // counts as accepted, since it too brings the id.
  struct Case {
    std::string name;
    std::string entity;
    std::string operation;
    std::string payload;
    std::optional<std::int64_t> known_id;  // the check's or order's cloud id before the push
    CannedResponse answer;
    std::optional<std::int64_t> stored_id;  // afterwards
    OutboxState row;
    // The acknowledged name can carry a detail from the payload: a whole rev of 3 gives
    // order.update.rev3 and the status void gives order.status.void. A rev of 2.5 is not whole, so
    // the plain operation name is used.
    std::optional<std::string> ack;
    bool entity_missing = false;
  } cases[] = {
      {"id in data", "order", "order.create", "{}", {}, {200, R"({"data":{"id":41}})"}, 41, {0, {}, true},
       "order.create"},
      {"conflict, id as text", "session", "session.create", "{}", {}, {409, R"({"session_id":"77"})"}, 77,
       {0, {}, true}, "session.create"},
      {"first readable id member", "order", "order.create", "{}", {}, {200, R"({"id":"x","order_id":5})"}, 5,
       {0, {}, true}, "order.create"},
      {"create without id", "order", "order.create", "{}", {}, {201, "{}"}, {}, {0, std::string(kNoIdNote), false},
       {}},
      {"update with revision", "order", "order.update", R"({"rev":3})", 9, {200, "{}"}, 9, {0, {}, true},
       "order.update.rev3"},
      {"fractional revision", "order", "order.update", R"({"rev":2.5})", 9, {200, "{}"}, 9, {0, {}, true},
       "order.update"},
      {"void status", "order", "order.status", R"({"status":"void"})", 9, {200, "{}"}, 9, {0, {}, true},
       "order.status.void"},
      {"id for an order that is gone", "order", "order.create", "{}", {}, {200, R"({"server_id":12})"}, {},
       {0, std::string(kNotWrittenNote), false}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Acknowledgements and last_error are compared as a whole below, so nothing from the case
    // before may be left.
    ASSERT_TRUE(store.lock()->exec("DELETE FROM sync_queue; DELETE FROM sync_acks; DELETE FROM sessions; "
                                   "DELETE FROM orders; DELETE FROM meta WHERE key = 'last_error'"));
    const bool check = c.entity == "session";
    // No order has the local id 999, so the id in the answer finds no record to be written to.
    const std::int64_t entity = c.entity_missing ? 999 : check ? add_check(c.known_id) : add_order(c.known_id);
    // Create paths contain no cloud id, so the 0 given for an unknown one does not show in them.
    cloud.on("POST", push_path(*push_endpoint(c.operation), c.known_id.value_or(0)), c.answer);
    const auto id = queue(c.entity, entity, c.operation, c.payload);

    ASSERT_TRUE(push().has_value());
    EXPECT_EQ(row(id), c.row);
    if (!c.entity_missing) {
      EXPECT_EQ(server_id(check ? "sessions" : "orders", entity), c.stored_id);
    }
    EXPECT_EQ(acks(), c.ack ? std::vector<std::string>{fmt::format("{}/{}/{}", c.entity, entity, *c.ack)}
                            : std::vector<std::string>{});
    // The device-wide error is the same for both ways a create can stay open. Only the note on the
    // row tells them apart.
    EXPECT_EQ(meta("last_error"), c.row.synced ? "(none)"
                                               : "oluşturma sunucuda var ama id döndürülmedi — bekleyen kayıt için "
                                                 "manuel kontrol gerekebilir");
  }
}

// A 2xx or 409 is the cloud's when its body is a JSON object or empty. A captive portal answers every request
// with its page or a redirect to it, a body may be cut off on the way, and JSON of another kind is no answer of
// the cloud's: none of them took the row, which waits for a real connection as after no answer, its attempts
// untouched.
TEST_F(OutboxPush, AnAnswerThatIsNotTheCloudsTakesNothing) {
  const std::string unreadable = "bulut yanıtı okunamadı (geçerli JSON değil)";
  const std::string not_object = "bulut yanıtı okunamadı (JSON nesnesi değil)";
  // The two error texts keep apart what is not JSON at all and what is valid JSON but no object. A
  // redirect is reported with its status, even when it leads to the same address, and is not
  // followed.
  struct Case {
    std::string name;
    std::string operation;
    CannedResponse answer;
    std::string error;  // empty: taken
  } cases[] = {
      {"a captive portal's page",
       "day.open",
       {200, "<html><head><title>Wi-Fi</title></head><body>Giriş yapın</body></html>", "text/html"},
       unreadable},
      {"JSON cut off", "refund.create", {201, R"({"data":{"id":4)"}, unreadable},
      {"a create answered with a page", "session.create", {200, "<html>"}, unreadable},
      {"a conflict answered with a page", "session.create", {409, "<html>"}, unreadable},
      {"a list", "refund.create", {200, "[1,2,3]"}, not_object},
      {"a number", "day.close", {200, "42"}, not_object},
      {"null", "day.open", {200, "null"}, not_object},
      {"a text for a create", "session.create", {201, R"("merhaba")"}, not_object},
      {"a redirect to a portal",
       "day.close",
       {302, "", "text/plain", {{"Location", "http://127.0.0.1:9/portal"}}},
       "bulut yazma isteğini başka bir adrese yönlendirdi (HTTP 302)"},
      {"a redirect on the same address", "refund.create", {307, "", "text/plain", {{"Location", "/api/v1/pos/x"}}},
       "bulut yazma isteğini başka bir adrese yönlendirdi (HTTP 307)"},
      {"an empty body", "day.open", {200, ""}, ""},
      {"no content", "refund.create", {204, ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With sync_online removed, the value checked below can only come from this push.
    ASSERT_TRUE(
        store.lock()->exec("DELETE FROM sync_queue; DELETE FROM sync_acks; DELETE FROM sessions; "
                           "DELETE FROM meta WHERE key IN ('last_error', 'sync_online')"));
    // Only the create needs a real check, as its answer would have to be written to one. For the
    // other operations the part before the dot serves as the entity type, such as refund for
    // refund.create.
    const bool check = c.operation == "session.create";
    const std::int64_t entity = check ? add_check() : 1;
    const std::string entity_type = check ? "session" : c.operation.substr(0, c.operation.find('.'));
    cloud.on("POST", push_path(*push_endpoint(c.operation), 0), c.answer);
    const auto id = queue(entity_type, entity, c.operation);

    auto pushed = push();
    if (c.error.empty()) {
      ASSERT_TRUE(pushed.has_value()) << pushed.error().chain();
      // An empty body is enough to settle these two operations, as neither has a cloud id to bring
      // back.
      EXPECT_EQ(row(id), (OutboxState{0, {}, true}));
      EXPECT_EQ(acks(), std::vector<std::string>{fmt::format("{}/{}/{}", entity_type, entity, c.operation)});
      EXPECT_EQ(meta("sync_online"), "1");
      continue;
    }
    ASSERT_FALSE(pushed.has_value());
    EXPECT_EQ(pushed.error().message(), fmt::format("senkron baglanti hatasi: {}", c.error));
    // The row keeps the error text for display but no attempt is counted, so a long stay behind a
    // portal cannot use the row up.
    EXPECT_EQ(row(id), (OutboxState{0, c.error, false}));
    EXPECT_TRUE(acks().empty());
    if (check) {
      EXPECT_EQ(server_id("sessions", entity), std::nullopt);
    }
    EXPECT_EQ(meta("sync_online"), "0");
    EXPECT_EQ(meta("last_error"), c.error);
  }
}

// How much a refusal costs depends on status and operation. A 422 on an order, or a 400 or 404 on
// a loyalty stamp, jumps to 50 attempts, which ends the row at once. A 429 or 503 costs nothing,
// because the row is not at fault. A 404 on day.open or refund.create is read as a cloud that does
// not know the address yet and costs nothing either, while on order.status it counts one attempt.
TEST_F(OutboxPush, RefusalsAreRecordedOnTheRowAndTheDevice) {
  struct Case {
    std::string operation;
    int status;
    OutboxState row;
    std::string meta_error;
    std::string meta_code;  // "(none)": not written
    // Only refusals that may pass by themselves come back as a message. One that lies with the row
    // is left on the row and in meta.
    std::optional<std::string> message;
  } cases[] = {
      {"order.update", 422, {50, "is-kurali reddi HTTP 422 (order.update)", false}, "sunucu reddi (422)", "rejected",
       {}},
      {"day.open", 404, {0, "sunucu henüz güncel değil (404, day.open)", false},
       "sunucu henüz güncel değil (404, day.open)", "(none)", "sunucu henüz güncel değil (404, day.open)"},
      {"refund.create", 404, {0, "sunucu henüz güncel değil (404, refund.create)", false},
       "sunucu henüz güncel değil (404, refund.create)", "(none)", "sunucu henüz güncel değil (404, refund.create)"},
      {"order.status", 404, {1, "HTTP 404", false}, "HTTP 404", "(none)", {}},
      {"loyalty.stamp", 400, {50, "sadakat kalici red HTTP 400", false}, "HTTP 400", "(none)", {}},
      {"loyalty.stamp", 404, {50, "sadakat kalici red HTTP 404", false}, "HTTP 404", "(none)", {}},
      {"loyalty.stamp", 503, {0, "HTTP 503", false}, "HTTP 503", "(none)", "HTTP 503"},
      {"order.update", 503, {0, "HTTP 503", false}, "HTTP 503", "(none)", "HTTP 503"},
      {"order.update", 429, {0, "HTTP 429", false}, "HTTP 429", "(none)", "HTTP 429"},
      {"order.mark_paid", 400, {1, "HTTP 400", false}, "HTTP 400", "(none)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.operation, c.status));
    ASSERT_TRUE(store.lock()->exec("DELETE FROM sync_queue; DELETE FROM orders; DELETE FROM meta WHERE key IN "
                                   "('last_error', 'last_error_code')"));
    const std::int64_t order = add_order(9);
    cloud.on("POST", push_path(*push_endpoint(c.operation), 9), CannedResponse{c.status, R"({"error":"hayir"})"});
    // Each row is queued under the order, whatever its operation, so that the second row below
    // belongs to the same entity.
    const auto id = queue("order", order, c.operation);
    queue("order", order, c.operation);  // held behind the refused row

    auto pushed = push();
    ASSERT_TRUE(pushed.has_value()) << pushed.error().chain();
    EXPECT_EQ(*pushed, c.message);
    EXPECT_EQ(row(id), c.row);
    EXPECT_EQ(meta("last_error"), c.meta_error);
    EXPECT_EQ(meta("last_error_code"), c.meta_code);
    // Any of these answers proves that the cloud was reached, so the device counts as online.
    EXPECT_EQ(meta("sync_online"), "1");
  }
  // One request for each case shows that the second row was not sent while the first stood
  // refused.
  EXPECT_EQ(cloud.requests().size(), std::size(cases));
}

// The order matters here: sending the update for order 9 after its status failed would let the
// cloud see them the wrong way round, whereas order 10 has no part in that.
TEST_F(OutboxPush, AServerErrorHoldsOnlyItsOwnEntity) {
  cloud.serve_push_endpoints();
  const auto busy = add_order(9);
  const auto other = add_order(10);
  // Registered after the general endpoints, so it takes the place of the accepting answer for this
  // one path.
  cloud.on("POST", "/api/v1/pos/orders/9/status", CannedResponse{503, ""});
  const auto refused = queue("order", busy, "order.status");
  const auto held = queue("order", busy, "order.update");
  const auto sent_row = queue("order", other, "order.status");
  auto pushed = push();
  ASSERT_TRUE(pushed.has_value());
  EXPECT_EQ(*pushed, "HTTP 503");
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/v1/pos/orders/9/status", "POST /api/v1/pos/orders/10/status"}));
  EXPECT_EQ(row(refused), (OutboxState{0, "HTTP 503", false}));
  // A held row is not touched at all, neither its attempts nor its error.
  EXPECT_EQ(row(held), (OutboxState{0, {}, false}));
  EXPECT_TRUE(row(sent_row).synced);
}

// Without a cloud id there is no path to send to. The outcome depends on the create: while it is
// unsynced, the rows behind it wait silently, and once it is synced without an id, the waiting row
// gets a note.
TEST_F(OutboxPush, ARowWithoutItsCloudIdIsNeverSent) {
  cloud.serve_push_endpoints();
  constexpr std::string_view kWaiting =
      "sunucu-id henüz bilinmiyor — oluşturma satırı id döndürmeden onaylandı, bu işlem güvenlik için beklemede";
  // The create still waits (here: given up on), so the status row waits untouched, and so does the next row.
  const auto pending = add_order();
  // At 50 attempts the create itself is no longer sent, which is why no request goes out for it
  // either.
  queue("order", pending, "order.create", "{}", 50);
  const auto status = queue("order", pending, "order.status");
  const auto later = queue("order", pending, "order.mark_paid");
  // The create was acknowledged without an id: the status row waits with a note, and never dies.
  const auto orphan = add_order();
  const auto create = queue("order", orphan, "order.create");
  // Marks the create as synced by hand while the order still has no cloud id, the state the note
  // describes.
  ASSERT_TRUE(store.lock()->run("UPDATE sync_queue SET synced_at = '2026-03-07T09:00:00+00:00' WHERE id = ?1", create));
  const auto waiting = queue("order", orphan, "order.status");

  // Three rounds show that waiting adds no attempts, so the row cannot reach the limit of 50 by
  // waiting.
  for (int cycle = 0; cycle < 3; ++cycle) ASSERT_TRUE(push().has_value());
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(row(status), (OutboxState{0, {}, false}));
  EXPECT_EQ(row(later), (OutboxState{0, {}, false}));
  EXPECT_EQ(row(waiting), (OutboxState{0, std::string(kWaiting), false}));
}

// An operation with no known address can never succeed, so unlike a lost connection it does use up
// attempts. Starting from 49, this one reaches the limit of 50 and drops out of the queue.
TEST_F(OutboxPush, AnUnknownOperationCountsAnAttempt) {
  const auto order = add_order(9);
  const auto id = queue("order", order, "order.bogus", "{}", 49);
  ASSERT_TRUE(push().has_value());
  EXPECT_EQ(row(id), (OutboxState{50, "bilinmeyen operasyon: order.bogus", false}));
  EXPECT_TRUE(cloud.requests().empty());
}

// A single lost request does not stop the batch, three in a row do: of four rows only three are
// tried. In the second case the third request is answered, so the fourth row is sent too, yet the
// push still ends with an error and the device counts as offline.
TEST_F(OutboxPush, UnansweredRequestsEndThePushOffline) {
  struct Case {
    std::string name;
    std::vector<CannedResponse> answers;
    size_t requests;
    bool last_synced;
  } cases[] = {
      {"three in a row stop the batch", {testing::dropped_connection()}, 3, false},
      {"two, then an answer", {testing::dropped_connection(), testing::dropped_connection(), CannedResponse{200, "{}"}},
       4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A cloud of its own for each case starts the request count at zero, and api_base has to be
    // pointed at it before the push.
    testing::FakeCloud fresh;
    config.api_base = fresh.base_url();
    fresh.on_sequence("POST", "/api/v1/pos/audit-alert", c.answers);
    ASSERT_TRUE(store.lock()->exec("DELETE FROM sync_queue"));
    std::vector<std::int64_t> ids;
    // Four different entities, so that no row is held back by the failure of another and only the
    // run of lost requests can stop the batch.
    for (int i = 1; i <= 4; ++i) ids.push_back(queue("alert", i, "pos.audit_alert"));

    auto pushed = push();
    ASSERT_FALSE(pushed.has_value());
    EXPECT_TRUE(pushed.error().message().starts_with("senkron baglanti hatasi: ")) << pushed.error().message();
    EXPECT_EQ(fresh.requests().size(), c.requests);
    EXPECT_EQ(meta("sync_online"), "0");
    const OutboxState first = row(ids[0]);
    EXPECT_EQ(first.attempts, 0);
    // The error returned is the one noted on the first row behind a fixed prefix, even when later
    // rows got through.
    EXPECT_EQ(pushed.error().message(), "senkron baglanti hatasi: " + first.last_error.value_or(""));
    EXPECT_EQ(row(ids[3]).synced, c.last_synced);
  }
}

// A refused token would fail for each row alike, so the push stops after one request. The row is
// not to blame and keeps no error or attempt, only the device's state records it.
TEST_F(OutboxPush, ARefusedTokenStopsAtTheFirstRow) {
  cloud.on("POST", "/api/v1/pos/audit-alert", CannedResponse{401, ""});
  const auto first = queue("alert", 1, "pos.audit_alert");
  queue("alert", 2, "pos.audit_alert");
  auto pushed = push();
  ASSERT_FALSE(pushed.has_value());
  EXPECT_EQ(pushed.error().chain(), "senkron yetki hatasi (401)");
  EXPECT_EQ(cloud.requests().size(), 1u);
  EXPECT_EQ(row(first), (OutboxState{0, {}, false}));
  EXPECT_EQ(meta("sync_online"), "0");
  EXPECT_EQ(meta("last_error"), "yetki hatasi (401)");
  // The code lets a reader of meta recognise this state without parsing the text.
  EXPECT_EQ(meta("last_error_code"), "unauthorized");
}

// A token made of blanks counts as none. That is a state of the device rather than a failure, so
// the push succeeds without sending.
TEST_F(OutboxPush, WithoutTheCloudNothingIsSentAndTheDeviceIsOffline) {
  queue("alert", 1, "pos.audit_alert");
  config.device_token = "  ";
  ASSERT_TRUE(push().has_value());
  EXPECT_EQ(meta("sync_online"), "0");
  EXPECT_TRUE(cloud.requests().empty());
}

// A mark applies only when row id and key both match and the row is still unsent. A row that
// changed after it was sent would carry another key, and must not be settled by an answer to its
// older content.
TEST_F(OutboxPush, BulkMarksTouchOnlyUnsentRowsWithTheirKey) {
  const auto a = queue("stock", 1, "stock.upsert");  // key k-1
  const auto b = queue("stock", 2, "stock.upsert");  // k-2
  const auto c = queue("stock", 3, "stock.upsert");  // k-3
  {
    auto db = store.lock();
    ASSERT_TRUE(db->run("UPDATE sync_queue SET synced_at = '2026-03-07T09:30:00+00:00' WHERE id = ?1", c));
    // Of the three only the first is marked: the second has a different key, and the third was
    // synced before.
    ASSERT_TRUE(outbox_mark_rejected(*db, {{a, "k-1"}, {b, "another key"}, {c, "k-3"}},
                                     permission_denied_message("cap_stock_denied")));
    // The second row matches now, while the first keeps its rejection because its key is wrong
    // here.
    ASSERT_TRUE(outbox_mark_synced(*db, {{b, "k-2"}, {a, "another key"}}));
    // An empty list is valid and must not fail, as a batch may bring no rows to mark.
    ASSERT_TRUE(outbox_mark_synced(*db, {}));
  }
  EXPECT_EQ(row(a), (OutboxState{0, "yetki:stok yetkisi kapalı — işletme panelinden açın", false}));
  EXPECT_EQ(row(b), (OutboxState{0, {}, true}));
  // No error on this row shows that the rejection passed over it, since it was already synced.
  EXPECT_EQ(row(c), (OutboxState{0, {}, true}));
}

// Codes are matched exactly, including case, so the upper-case form gets the same general text as
// an empty code.
TEST(PermissionDeniedMessage, NamesTheCapabilityTheCloudRefused) {
  struct Case {
    std::string_view code, message;
  } cases[] = {
      {"cap_stock_denied", "stok yetkisi kapalı — işletme panelinden açın"},
      {"cap_menu_edit_denied", "menü düzenleme yetkisi kapalı — işletme panelinden açın"},
      {"CAP_STOCK_DENIED", "sunucu bu değişikliği yetki nedeniyle reddetti"},
      {"", "sunucu bu değişikliği yetki nedeniyle reddetti"},
  };
  for (const auto& c : cases) EXPECT_EQ(permission_denied_message(c.code), c.message) << c.code;
}

}  // namespace
}  // namespace morvika::pos
