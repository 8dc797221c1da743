// The real window's bridge and a call whose arguments nest far deeper than any page call does: it is
// refused where it enters, with the refusal the page can show, and the window goes on answering.
#include <gtest/gtest.h>

#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

// Builds the arguments in the page, level by level, and calls through the page object as the interface does.
std::string call_with_depth(int levels) {
  return "let args = 1;\n"
         "for (let i = 0; i < " +
         std::to_string(levels) +
         "; ++i) args = {a: args};\n"
         "try {\n"
         "  return {ok: true, value: await window.__MORVIKA__.invoke('updater_active', args)};\n"
         "} catch (e) {\n"
         "  return {ok: false, error: String(e)};\n"
         "}";
}

TEST(WindowRequests, ArgumentsNestedTooDeepAreRefusedWhereTheyEnter) {
  WindowDriver window;
  const Json refused = {{"ok", false}, {"error", "istek çok derin iç içe (en fazla 64 düzey)"}};
  EXPECT_EQ(window.run(call_with_depth(20'000)), refused);
  EXPECT_EQ(window.run(call_with_depth(65)), refused);
  EXPECT_EQ(window.run(call_with_depth(64)), Json({{"ok", true}, {"value", true}}));
  EXPECT_EQ(window.invoke("updater_active"), Json({{"ok", true}, {"value", true}}));
  EXPECT_EQ(window.stop(), 0);
}

}  // namespace
}  // namespace morvika::testing
