// A cloud, a captive portal or a proxy that answers 200 with a page of its own, or a body cut off on the way:
// the sync state, the sync run and the cloud's staff list say in Turkish that the answer could not be read;
// the JSON parser's own English is in the log only. What was sent stays unsent until the cloud itself
// answers, and then reaches it once.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "counter_fixture.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/sync/outbox_push.hpp"
#include "support/log_capture.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kUnreadable = "bulut yanıtı okunamadı (geçerli JSON değil)";
constexpr std::string_view kPortalPage = "<html><head><title>Wi-Fi</title></head><body>Giriş yapın</body></html>";
constexpr std::string_view kCutOff = R"({"data":{"staff":[{"id":5,"name":"Ay)";

class CloudAnswerNotJson : public testing::CommandFixture {
 protected:
  // Every request to the cloud, whatever its path, gets `body` with status 200.
  void pair_with_cloud_answering(std::string body) {
    cloud = std::make_unique<testing::FakeCloud>();
    for (const char* method : {"GET", "POST"}) {
      cloud->on_match(method, ".*", [body](const testing::RecordedRequest&) {
        return testing::CannedResponse{200, body, "text/html"};
      });
    }
    config::Config c = default_agent_config();
    c.api_base = cloud->base_url();
    c.device_token = "cihaz-anahtari";
    ctx.agent->replace_config(c);
  }

  std::unique_ptr<testing::FakeCloud> cloud;
};

TEST_F(CloudAnswerNotJson, TheSyncAndTheStaffListSayTheAnswerCouldNotBeRead) {
  struct Case {
    const char* what;
    std::string_view body;
  } cases[] = {
      {"a captive portal's page", kPortalPage},
      {"JSON cut off", kCutOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedLogCapture logs;
    pair_with_cloud_answering(std::string(c.body));

    Json synced = value("pos_sync_now");
    EXPECT_EQ(synced["last_error"], kUnreadable) << synced.dump();
    EXPECT_EQ(value("pos_sync_state")["last_error"], kUnreadable);
    EXPECT_EQ(call("pos_cloud_staff_list"), fmt::format("err {}", kUnreadable));
    EXPECT_GT(cloud->requests().size(), 0u);
    // What went wrong in the parser's words, for whoever reads the log.
    EXPECT_GT(logs.count_containing("yanit JSON degil"), 0u);
    EXPECT_GT(logs.count_containing("parse error"), 0u);
  }
}

// What answers the device's requests: the cloud itself, or in its place a captive portal's page, a body cut
// off on the way, or nothing but a 200.
enum class Answering { cloud, portal_page, cut_off, empty_body };

// A stand-in for the cloud on 127.0.0.1. As the cloud it takes what is sent: a create gets an id, the expense
// exchange refuses nothing, the pushed changes are accepted, and what the test is not about answers 404. An
// empty 200 is the cloud taking it without a word. A page or a cut-off body in its place took nothing.
class CloudOrPortal {
 public:
  CloudOrPortal() {
    for (const char* method : {"GET", "POST"})
      cloud_.on_match(method, ".*", [this](const testing::RecordedRequest& r) { return answer(r); });
  }

  std::string base_url() const { return cloud_.base_url(); }
  void answer_as(Answering answering) {
    std::lock_guard lock(mutex_);
    answering_ = answering;
  }
  // How often each path was taken by the cloud.
  std::map<std::string, int> taken_paths() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, int> out;
    for (const auto& r : taken_) ++out[r.path];
    return out;
  }
  // How often each expense reached the cloud, by its uid.
  std::map<std::string, int> taken_expenses() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, int> out;
    for (const auto& r : taken_) {
      if (r.path != kExpensePath) continue;
      const Json body = Json::parse(r.body);
      for (const Json& e : body["expenses"]) ++out[e["uid"].get<std::string>()];
    }
    return out;
  }

 private:
  static constexpr std::string_view kExpensePath = "/api/v1/pos/expenses/sync";

  testing::CannedResponse answer(const testing::RecordedRequest& r) {
    std::lock_guard lock(mutex_);
    // Only what is sent to be kept counts: reads and the exchanges of menu, stock, accounts and businesses
    // are no concern here.
    const bool kept = r.method == "POST" && (!r.path.ends_with("/sync") || r.path == kExpensePath);
    switch (answering_) {
      case Answering::portal_page: return {200, std::string(kPortalPage), "text/html"};
      case Answering::cut_off: return {200, R"({"data":{"id":7)"};
      case Answering::empty_body:
        if (kept) taken_.push_back(r);
        return {200, ""};
      case Answering::cloud: break;
    }
    if (!kept) return {404, "{}"};
    taken_.push_back(r);
    if (r.path == "/api/v1/pos/orders" || r.path == "/api/v1/pos/sessions")
      return {201, fmt::format(R"({{"data":{{"id":{}}}}})", next_id_++)};
    if (r.path == kExpensePath) return {200, R"({"skipped":[]})"};
    return {200, R"({"ok":true})"};
  }

  mutable std::mutex mutex_;
  Answering answering_ = Answering::cloud;
  std::vector<testing::RecordedRequest> taken_;
  std::int64_t next_id_ = 900;
  testing::FakeCloud cloud_;  // last: it stops answering before what its handler uses goes
};

struct PortalCase {
  const char* name;
  Answering answering;
  bool taken_at_once;  // the cloud itself answered, with an empty body
};
void PrintTo(const PortalCase& c, std::ostream* os) {
  *os << c.name;
}

class SentBehindAPortal : public testing::CounterFixture, public ::testing::WithParamInterface<PortalCase> {
 protected:
  SentBehindAPortal() {
    set_meta("counter_pay_mode", "pay_later");
    connect(cloud.base_url());
  }
  std::int64_t unsent() { return count("SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NULL"); }
  std::string meta_or_none(std::string_view key) { return pos::meta_get(*lock(), key).value_or("(none)"); }
  std::vector<std::string> expense_uids() {
    std::vector<std::string> uids;
    auto db = lock();
    auto st = testing::must(db->query("SELECT uid FROM expenses ORDER BY local_id"), "expenses");
    while (testing::must(st.step(), "expenses")) uids.push_back(st.get<std::string>(0));
    return uids;
  }

  CloudOrPortal cloud;
};

// A pay-later sale reaches the cloud; its collection by another method, its refund and two expenses are then
// sent behind a portal (or answered by the cloud with an empty body), and again once the cloud answers.
TEST_P(SentBehindAPortal, WhatWasSentIsKeptUntilTheCloudAnswersAndReachesItOnce) {
  const PortalCase& c = GetParam();
  const std::int64_t order = sold(cart("nakit"))["local_id"].get<std::int64_t>();
  ASSERT_EQ(value("pos_sync_now")["pending"], 0);
  ASSERT_EQ(text(fmt::format("SELECT server_id FROM orders WHERE local_id = {}", order)), "900");

  ASSERT_EQ(call("pos_mark_counter_paid", Json{{"orderLocalId", order}, {"paymentMethod", "kart"}}), "true");
  pos.login("Mert", "yonetici");  // refunds and expenses are a manager's
  value("pos_refund_order",
        Json{{"input", Json{{"order_local_id", order}, {"method", "kart"}, {"reason", "iade"}, {"full", true}}}});
  for (const char* supplier : {"Manav", "Kasap"}) {
    value("pos_expense_create", Json{{"input", Json{{"supplier", supplier},
                                                    {"category", "tedarik"},
                                                    {"amount_cents", 15000},
                                                    {"payment_method", "kart"}}}});
  }
  ASSERT_EQ(unsent(), 3) << "the collection, the new method and the refund";
  const auto taken_before = cloud.taken_paths();

  cloud.answer_as(c.answering);
  Json behind = value("pos_sync_now");
  if (c.taken_at_once) {
    EXPECT_EQ(unsent(), 0);
    EXPECT_EQ(meta_or_none("expenses_pushed_id"), "2");
  } else {
    EXPECT_FALSE(behind["online"].get<bool>()) << behind.dump();
    EXPECT_EQ(behind["last_error"], kUnreadable);
    EXPECT_EQ(behind["pending"], 3);
    // Nothing was spent on the rows: a page is no refusal.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE attempts > 0"), 0);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM sync_queue WHERE last_error = '{}'", kUnreadable)), 2)
        << "the collection and the refund were sent; the new method waited behind the collection";
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_acks WHERE operation IN ('order.mark_paid', 'order.update', "
                    "'refund.create')"),
              0);
    EXPECT_EQ(meta_or_none("expenses_pushed_id"), "(none)");
    EXPECT_EQ(cloud.taken_paths(), taken_before);
  }

  cloud.answer_as(Answering::cloud);
  Json after = value("pos_sync_now");
  EXPECT_TRUE(after["online"].get<bool>()) << after.dump();
  EXPECT_EQ(after["pending"], 0);
  EXPECT_EQ(cloud.taken_paths(), (std::map<std::string, int>{{"/api/v1/pos/orders", 1},
                                                             {"/api/v1/pos/orders/900/mark-paid", 1},
                                                             {"/api/v1/pos/orders/900/update", 1},
                                                             {"/api/v1/pos/refunds", 1},
                                                             {"/api/v1/pos/expenses/sync", 1}}));
  std::map<std::string, int> once;
  for (const std::string& uid : expense_uids()) once[uid] = 1;
  EXPECT_EQ(once.size(), 2u);
  EXPECT_EQ(cloud.taken_expenses(), once);
}

INSTANTIATE_TEST_SUITE_P(Answers, SentBehindAPortal,
                         ::testing::Values(PortalCase{"PortalPage", Answering::portal_page, false},
                                           PortalCase{"CutOffJson", Answering::cut_off, false},
                                           PortalCase{"EmptyBody", Answering::empty_body, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvika::app
