// Calls to the cloud have threads of their own: with a cloud that takes connections and never answers, a pile
// of customer-card lookups fills only those, and a cashier's login, a sale and a close still answer while
// every lookup is waiting.
#include <gtest/gtest.h>

#include <future>

#include "checkout_fixture.hpp"
#include "worker_pool.hpp"

namespace morvika::app {
namespace {

using namespace std::chrono_literals;

class CloudLane : public testing::CheckoutFixture {
 protected:
  std::future<CommandAnswer> start(std::string name, Json args) {
    auto [slot, future] = answer_future();
    invoke_command(table, ctx, CommandCall{std::move(name), std::move(args), std::move(slot)});
    return std::move(future);
  }
  static bool waiting(const std::future<CommandAnswer>& f) { return f.wait_for(0s) != std::future_status::ready; }
};

TEST_F(CloudLane, SilentCustomerLookupsHoldUpNoLoginSaleOrClose) {
  std::int64_t manager = cashier_at_till();
  auto cloud = std::make_unique<testing::TcpPrinterListener>(testing::TcpPrinterListener::Mode::never_read);
  config::Config paired = ctx.agent->config().value();  // the printers stay
  paired.api_base = "http://127.0.0.1:" + std::to_string(cloud->port());
  paired.device_token = "cihaz-anahtari";
  ctx.agent->replace_config(paired);

  std::vector<std::future<CommandAnswer>> lookups;
  for (int i = 0; i < 20; ++i)
    lookups.push_back(start("pos_customer_lookup", Json{{"phone", "0555 000 00 " + std::to_string(10 + i)}}));
  // Every thread the cloud calls have is taken by a lookup the cloud never answers; the rest wait for one.
  ASSERT_TRUE(cloud->await_accepted(kCloudThreads));

  ok("pos_staff_login", Json{{"staffId", manager}, {"pin", "9999"}});
  EXPECT_EQ(ok("pos_staff_active", Json::object())["id"], manager);
  ok("pos_send_order", send_args(check, Json::array({tea(2)})));
  ok("pos_close_session", Json{{"sessionId", check}, {"serviceCharge", 0}, {"paymentMethod", "nakit"}});
  EXPECT_EQ(check_state(check), "closed nakit 36.35");
  for (const auto& lookup : lookups) EXPECT_TRUE(waiting(lookup));

  // The cloud hangs up: each lookup ends with its error, none with an answer it never got.
  cloud.reset();
  for (auto& lookup : lookups) EXPECT_FALSE(lookup.get().has_value());
}

}  // namespace
}  // namespace morvika::app
