/*
 * Checks the menu, stock and account delta steps together: their place in the sync cycle, and what
 * a run leaves in the stored state when one step fails or no cloud is configured.
 */
#include <gtest/gtest.h>

#include "core/pos/sync/delta_fixture.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

class DeltaSteps : public testing::DeltaFixture {};

TEST_F(DeltaSteps, TheCycleRunsMenuStockAndAccountsInOrderAndAFailureTakesTheDeviceOffline) {
  std::vector<std::string_view> names;
  for (const SyncStep& step : sync_steps()) names.push_back(step.name);
  // The position is looked up, not fixed, so other steps may be added before or after; only these
  // three must stay adjacent and in this order.
  const auto menu = std::ranges::find(names, "menu_delta");
  ASSERT_NE(menu, names.end());
  ASSERT_LE(menu + 3, names.end());
  EXPECT_EQ(std::vector<std::string_view>(menu, menu + 3),
            (std::vector<std::string_view>{"menu_delta", "stock_delta", "account_delta"}));

  // Only the menu exchange fails. The later steps must still run and store their cursors, 4 and 6,
  // and the run itself returns a value; the failure shows in last_error and sync_online.
  cloud.on("POST", "/api/v1/pos/menu/sync", CannedResponse{500, "{}"});
  cloud.on("POST", "/api/v1/pos/stock/sync", CannedResponse{200, R"({"next_cursor":4})"});
  cloud.on("POST", "/api/v1/pos/ar/sync", CannedResponse{200, R"({"next_cursor":6})"});
  const std::vector<SyncStep> steps{menu_delta_step(), stock_delta_step(), account_delta_step()};
  ASSERT_TRUE(run_sync_steps(shared(), config, steps).has_value());
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/v1/pos/menu/sync", "POST /api/v1/pos/stock/sync",
                                              "POST /api/v1/pos/ar/sync"}));
  EXPECT_EQ(meta("last_error"), "menu sync hatasi: HTTP 500");
  EXPECT_EQ(meta("sync_online"), "0");
  EXPECT_EQ(meta("stock_cursor"), "4");
  EXPECT_EQ(meta("ar_cursor"), "6");

  // Without a cloud configuration the steps send nothing and fail nothing; the run says nothing was sent.
  config.api_base.clear();
  // The request count stays at the three of the first run, and last_error now holds the new
  // reason.
  auto unsent = run_sync_steps(shared(), config, steps);
  ASSERT_FALSE(unsent.has_value());
  EXPECT_EQ(unsent.error().chain(), kSyncNotConfigured);
  EXPECT_EQ(cloud.requests().size(), 3u);
  EXPECT_EQ(meta("last_error"), kSyncNotConfigured);
}

}  // namespace
}  // namespace morvika::pos
