/*
 * Drives the tray's handlers directly and checks what they do to a fake shell, which records each
 * call as text such as "show main", so both the calls and their order can be compared. Icon
 * events, menu ids and a second launch all go in through the same context and act on the window
 * named "main". The print items go to an agent instead, whose state is polled. The last test needs
 * no fixture, as it only works out a printer name from a configuration.
 */
#include "tray.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_shell.hpp"
#include "fakes/null_sink.hpp"
#include "support/temp_dir.hpp"

namespace morvika::app {
namespace {

using testing::FakeShell;
using Kind = TrayIconEvent::Kind;
using Button = TrayIconEvent::Button;

class Tray : public ::testing::Test {
 protected:
  Tray() { ctx.shell = shell; }
  testing::TempHome home;
  // Initialised before the constructor body runs, so the context shares this same fake and the
  // tests can read back what the handlers did.
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  AppContext ctx;
};

TEST_F(Tray, TheMenu) {
  std::vector<std::string> rows;
  // Separators have an empty id and are written as "---", so the comparison fixes their places
  // too.
  for (const auto& e : kTrayMenu) rows.push_back(e.id.empty() ? "---" : fmt::format("{}={}", e.id, e.label));
  EXPECT_EQ(rows, (std::vector<std::string>{"show=Goster", "hide=Gizle", "---", "pause=Duraklat", "resume=Devam Et",
                                            "test_print=Test Fisi Bas", "open_logs=Loglari Ac", "---", "quit=Cikis"}));
}

TEST_F(Tray, ALeftClickTogglesTheMainWindowAndNothingElseDoesAnything) {
  on_tray_icon_event(ctx, {Kind::click, Button::left, true});
  EXPECT_TRUE(shell->window("main")->visible);
  on_tray_icon_event(ctx, {Kind::click, Button::left, true});
  EXPECT_FALSE(shell->window("main")->visible);
  on_tray_icon_event(ctx, {Kind::click, Button::left, true});
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"is_visible main", "show main", "focus main", "is_visible main",
                                                      "hide main", "is_visible main", "show main", "focus main"}));
  shell->clear_calls();
  // Each event differs from the acting one, a left click with true, in exactly one field.
  for (TrayIconEvent e : {TrayIconEvent{Kind::click, Button::left, false}, {Kind::click, Button::right, true},
                          {Kind::click, Button::middle, true}, {Kind::double_click, Button::left, true},
                          {Kind::enter, Button::left, true}, {Kind::move, Button::left, true},
                          {Kind::leave, Button::left, true}}) {
    on_tray_icon_event(ctx, e);
  }
  EXPECT_TRUE(shell->calls().empty());

  // Visibility that cannot be read counts as hidden.
  shell->fail_on("is_visible");
  // The window is really visible here, so a successful read would lead to "hide main"; getting
  // show and focus proves the fallback.
  shell->set("main", {true, true});
  on_tray_icon_event(ctx, {Kind::click, Button::left, true});
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"is_visible main", "show main", "focus main"}));
}

TEST_F(Tray, MenuItems) {
  on_tray_menu_event(ctx, "show");
  on_tray_menu_event(ctx, "hide");
  on_tray_menu_event(ctx, "open_logs");
  // Matches no menu id, and must add no call between the open and the exit.
  on_tray_menu_event(ctx, "yok");
  on_tray_menu_event(ctx, "quit");
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"show main", "focus main", "hide main",
                                                      "open " + (home.data_dir() / "logs").string(), "exit 0"}));
  EXPECT_TRUE(std::filesystem::is_directory(home.data_dir() / "logs"));
}

TEST_F(Tray, TestReceiptPauseAndResumeReachThePrintAgent) {
  ctx.agent = std::make_shared<agent::AgentHandle>(std::make_shared<testing::NullSink>());
  config::Config c;
  c.printers = {{"kasa", std::nullopt, true, {"dryrun", std::nullopt, 9100, std::nullopt, std::nullopt}}};
  ctx.agent->replace_config(c);
  // The agent may act after the handler has returned, so this polls at 1 ms steps, up to 10000
  // times, before giving up.
  auto eventually = [](const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  on_tray_menu_event(ctx, "test_print");
  EXPECT_TRUE(eventually([&] { return ctx.agent->printer_cache().holds("kasa"); }));
  on_tray_menu_event(ctx, "pause");
  EXPECT_TRUE(eventually([&] { return ctx.agent->control().paused(); }));
  // Must follow the confirmed pause: an agent that was never paused would pass the next check at
  // once.
  on_tray_menu_event(ctx, "resume");
  EXPECT_TRUE(eventually([&] { return !ctx.agent->control().paused(); }));
}

TEST_F(Tray, WithoutAMainWindowNothingHappens) {
  shell->remove("main");
  on_tray_icon_event(ctx, {Kind::click, Button::left, true});
  on_tray_menu_event(ctx, "show");
  on_tray_menu_event(ctx, "hide");
  on_second_launch(ctx);
  EXPECT_TRUE(shell->calls().empty());
}

TEST_F(Tray, ASecondLaunchBringsTheHiddenMainWindowBack) {
  on_second_launch(ctx);
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"show main", "focus main"}));
  EXPECT_TRUE(shell->window("main")->visible);
  shell->fail_on("show");
  on_second_launch(ctx);  // errors are dropped
}

TEST(TrayPrintTarget, DefaultEntryThenOwnTarget) {
  config::Config c;
  c.target = "mutfak";
  EXPECT_EQ(tray_print_target(c), "mutfak");
  // Two entries are marked default, and the first in list order wins: "kasa", not "salon".
  c.printers = {{"bar", "Bar", false, {}}, {"kasa", "Kasa", true, {}}, {"salon", "Salon", true, {}}};
  EXPECT_EQ(tray_print_target(c), "kasa");
  // With no default left, the first entry "bar" is not picked; the configuration's own target is
  // used.
  c.printers[1].is_default = false;
  c.printers[2].is_default = false;
  EXPECT_EQ(tray_print_target(c), "mutfak");
  EXPECT_EQ(tray_print_target(std::nullopt), "default");
}

}  // namespace
}  // namespace morvika::app
