// The real program's window, driven through its test hook: the page's calls go through the window's
// script-message bridge and come back as the page expects them, and the window takes the desktop sizes the
// interface is laid out for.
#include <gtest/gtest.h>

#include <algorithm>

#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

// The member names of a JSON object as the text writes them, in order.
std::vector<std::string> member_order(const std::string& json_text) {
  std::vector<std::string> names;
  const Json object = Json::parse(json_text);
  for (const auto& [name, _] : object.items()) names.push_back(name);
  return names;
}

TEST(WindowBridge, AnswersReachThePageWholeAndInTheOrderTheCommandWroteThem) {
  WindowDriver window;
  EXPECT_TRUE(window.main().shown);

  Json state = window.invoke("pos_sync_state");
  ASSERT_TRUE(state.value("ok", false)) << state.dump();
  // The shell's own record of the answer, as the dispatcher wrote it, against what the page parsed.
  const std::vector<std::string> report = window.report();
  auto reported = std::ranges::find_if(report, [](const std::string& line) {
    return line.starts_with("ipc pos_sync_state ok {");
  });
  ASSERT_NE(reported, report.end());
  std::vector<std::string> page_order;
  for (const auto& [name, _] : state["value"].items()) page_order.push_back(name);
  EXPECT_EQ(page_order, member_order(reported->substr(std::string("ipc pos_sync_state ok ").size())));
  EXPECT_GE(page_order.size(), 5u);

  // Refusals come back as the command's text, for a name of no command and for a shell command the page has
  // no right to.
  Json unknown = window.invoke("pos_no_such_command");
  EXPECT_EQ(unknown, Json({{"ok", false}, {"error", "Command pos_no_such_command not found"}}));
  Json wrong_args = window.invoke("pos_staff_login", {{"staffId", "bir"}});
  ASSERT_FALSE(wrong_args.value("ok", true));
  EXPECT_TRUE(wrong_args["error"].get<std::string>().starts_with("`pos_staff_login` komutunun `staffId` değeri geçersiz: ")) << wrong_args.dump();

  EXPECT_EQ(window.stop(), 0);
}

TEST(WindowBridge, TheWindowTakesEachDesktopSizeAndThePageFollows) {
  WindowDriver window;
  window.wait_until("document.querySelector('main, h1, h2') !== null");
  for (auto [width, height] : {std::pair{1100, 720}, {1024, 768}, {1366, 768}}) {
    window.resize(width, height);
    EXPECT_EQ(window.eval("[innerWidth, innerHeight]"), Json({width, height}));
    const auto png = WindowDriver::artifact("onboarding-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    window.screenshot(png);
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    MainWindow main = window.main();
    EXPECT_EQ(main.width, width);
    EXPECT_EQ(main.height, height);
  }
  EXPECT_EQ(window.stop(), 0);
}

}  // namespace
}  // namespace morvika::testing
