// An evening of a till whose cloud first sends every write elsewhere (a captive portal redirecting to its own
// host, which answers 200 with JSON), then answers with JSON that is no object, then answers as the cloud: a
// counter sale onto a customer account, a pay-later sale collected by card, its refund and the day's close
// are kept through both, and once the cloud answers every row reaches it exactly once, the account sale's own
// order included.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "counter_fixture.hpp"
#include "fakes/fake_cloud.hpp"

namespace morvika::app {
namespace {

enum class Answering { elsewhere, json_list, cloud };

// The cloud's address on 127.0.0.1. Reads and the exchanges of menu, stock and businesses are no concern
// here: the cloud answers them 404. What it takes as the cloud is recorded by its idempotency key (the outbox
// push) or its uid (the account exchange).
class CloudThatSendsElsewhere {
 public:
  CloudThatSendsElsewhere() {
    for (const char* method : {"GET", "POST"}) {
      portal_.on_match(method, ".*", [](const testing::RecordedRequest&) {
        return testing::CannedResponse{200, R"({"id":4242,"ok":true,"data":{"id":4242}})"};
      });
      cloud_.on_match(method, ".*", [this](const testing::RecordedRequest& r) { return answer(r); });
    }
  }

  std::string base_url() const { return cloud_.base_url(); }
  void answer_as(Answering answering) {
    std::lock_guard lock(mutex_);
    answering_ = answering;
  }
  std::map<std::string, int> taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
  }
  std::size_t portal_requests() const { return portal_.requests().size(); }

 private:
  static constexpr std::string_view kAccountPath = "/api/v1/pos/ar/sync";

  testing::CannedResponse answer(const testing::RecordedRequest& r) {
    std::lock_guard lock(mutex_);
    const bool pushed = r.method == "POST" && !r.path.ends_with("/sync");
    const bool account = r.method == "POST" && r.path == kAccountPath;
    switch (answering_) {
      case Answering::elsewhere:
        if (r.method == "POST") return {302, "", "text/html", {{"Location", portal_.base_url() + r.path}}};
        return {404, "{}"};
      case Answering::json_list: return {200, "[1,2,3]"};
      case Answering::cloud: break;
    }
    const Json body = Json::parse(r.body.empty() ? "{}" : r.body);
    if (account) {
      Json applied = Json::array();
      for (const Json& change : body["changes"]) {
        ++taken_["ar:" + change["uid"].get<std::string>()];
        applied.push_back(Json{{"uid", change["uid"]}, {"accepted", true}});
      }
      return {200, to_text(Json{{"applied", applied}, {"changes", Json::array()}, {"next_cursor", 1}})};
    }
    if (!pushed) return {404, "{}"};
    ++taken_[body.value("idempotency_key", "(no key) " + r.path)];
    if (r.path == "/api/v1/pos/orders" || r.path == "/api/v1/pos/sessions")
      return {201, fmt::format(R"({{"data":{{"id":{}}}}})", next_id_++)};
    return {200, R"({"ok":true})"};
  }

  mutable std::mutex mutex_;
  Answering answering_ = Answering::elsewhere;
  std::map<std::string, int> taken_;
  std::int64_t next_id_ = 900;
  testing::FakeCloud portal_;
  testing::FakeCloud cloud_;  // last: it stops answering before what its handler uses goes
};

class EveryRowOnce : public testing::CounterFixture {
 protected:
  EveryRowOnce() {
    set_meta("counter_pay_mode", "pay_later");
    connect(cloud.base_url());
  }
  std::int64_t rows(std::string_view where) {
    return count(fmt::format("SELECT COUNT(*) FROM sync_queue WHERE {}", where));
  }
  // Every row the evening queued, as the cloud is to record it: the push's by key, the accounts' by uid.
  std::map<std::string, int> queued() {
    std::map<std::string, int> out;
    auto db = lock();
    auto st = testing::must(db->query("SELECT operation, json_extract(payload_json, '$.idempotency_key'), "
                                      "json_extract(payload_json, '$.uid') FROM sync_queue WHERE operation NOT IN "
                                      "('menu.upsert', 'stock.upsert')"),
                            "rows");
    while (testing::must(st.step(), "rows")) {
      const std::string operation = st.get<std::string>(0);
      const auto key = st.get<std::optional<std::string>>(1);
      // The day's close names its day in its address and body, not in a key of its own.
      out[operation == "ar.upsert" ? "ar:" + st.get<std::string>(2)
          : key                    ? *key
                                   : "(no key) /api/v1/pos/days"] = 1;
    }
    return out;
  }
  void expect_nothing_taken(const Json& state) {
    EXPECT_FALSE(state["online"].get<bool>()) << state.dump();
    EXPECT_EQ(rows("synced_at IS NOT NULL"), 0);
    EXPECT_EQ(rows("attempts > 0"), 0) << "an answer that is not the cloud's is no refusal either";
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_acks"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE server_id IS NOT NULL"), 0);
    for (const char* stamp : {"last_sync_at", "menu_synced_at", "ar_synced_at"})
      EXPECT_EQ(pos::meta_get(*lock(), stamp).value_or(""), "") << stamp;
    EXPECT_TRUE(cloud.taken().empty());
  }

  CloudThatSendsElsewhere cloud;
};

TEST_F(EveryRowOnce, EveryRowReachesTheCloudOnceAndNoneIsTakenBefore) {
  const std::int64_t ayse =
      value("pos_ar_create_account", Json{{"input", Json{{"name", "Ayşe"}}}})["local_id"].get<std::int64_t>();
  Json on_account = cart("account");
  on_account["account_id"] = ayse;
  const std::int64_t account_sale = sold(on_account)["local_id"].get<std::int64_t>();
  const std::int64_t later = sold(cart("nakit"))["local_id"].get<std::int64_t>();
  ASSERT_EQ(call("pos_mark_counter_paid", Json{{"orderLocalId", later}, {"paymentMethod", "kart"}}), "true");
  pos.login("Mert", "yonetici");  // refunds and the close are a manager's
  value("pos_refund_order",
        Json{{"input", Json{{"order_local_id", later}, {"method", "kart"}, {"reason", "iade"}, {"full", true}}}});
  value("pos_day_close", Json{{"countedCash", 0}, {"countedCard", 0}, {"varianceReason", "sayım"}});

  const std::map<std::string, int> evening = queued();
  const std::string sale_key =
      text(fmt::format("SELECT create_idem_key FROM orders WHERE local_id = {}", account_sale));
  ASSERT_EQ(rows(fmt::format("operation = 'order.counter.create' AND entity_local_id = {}", account_sale)), 1);
  ASSERT_EQ(evening.count(sale_key), 1u) << "the account sale's order is queued under its own key";
  for (const char* operation : {"ar.upsert", "order.mark_paid", "refund.create", "day.close"})
    ASSERT_GE(rows(fmt::format("operation = '{}'", operation)), 1) << operation;

  // Every write is redirected to a host answering 200 with JSON: nothing is followed, nothing taken.
  cloud.answer_as(Answering::elsewhere);
  Json redirected = value("pos_sync_now");
  EXPECT_GT(rows("last_error = 'bulut yazma isteğini başka bir adrese yönlendirdi (HTTP 302)'"), 0);
  expect_nothing_taken(redirected);
  EXPECT_EQ(cloud.portal_requests(), 0u);

  // Every answer is a JSON list: no answer of the cloud's.
  cloud.answer_as(Answering::json_list);
  Json listed = value("pos_sync_now");
  EXPECT_TRUE(listed["last_error"].get<std::string>().find("bulut yanıtı okunamadı") != std::string::npos)
      << listed.dump();
  EXPECT_GT(rows("last_error = 'bulut yanıtı okunamadı (JSON nesnesi değil)'"), 0);
  expect_nothing_taken(listed);

  // The cloud itself: every row once.
  cloud.answer_as(Answering::cloud);
  Json state = value("pos_sync_now");
  for (int run = 0; run < 3 && state["pending"].get<std::int64_t>() > 0; ++run) state = value("pos_sync_now");
  EXPECT_TRUE(state["online"].get<bool>()) << state.dump();
  EXPECT_EQ(state["pending"], 0) << state.dump();
  EXPECT_EQ(cloud.taken(), evening);
  EXPECT_NE(text(fmt::format("SELECT server_id FROM orders WHERE local_id = {}", account_sale)), "<null>");
}

}  // namespace
}  // namespace morvika::app
