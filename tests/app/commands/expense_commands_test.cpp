#include <gtest/gtest.h>

#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"

namespace morvika::app {
namespace {

TEST(ExpenseCommands, MetaAnswersTheFixedListsBeforeDispatchReturns) {
  AppContext ctx;
  CommandTable table = build_command_table();
  auto [slot, future] = answer_future();
  ASSERT_TRUE(dispatch_command(table, ctx, CommandCall{"pos_expense_meta", BytesPayload{}, std::move(slot)}));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto answer = future.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(to_text(*answer),
            R"([["tedarik","fatura","kira","personel","bakim","vergi","diger"],["nakit","kart","banka","veresiye"]])");
}

}  // namespace
}  // namespace morvika::app
