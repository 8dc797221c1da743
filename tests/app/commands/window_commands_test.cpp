/*
 * Drives the window commands against a fake shell and checks both their answers and the shell
 * calls they make. The fixture registers the commands in its own table and shares one fake with
 * the context, so a test can script windows and failures, send a command by name with JSON
 * arguments, and compare the answer as text.
 */
#include "commands/window.hpp"

#include <gtest/gtest.h>

#include "dispatch/dispatcher.hpp"
#include "fakes/fake_shell.hpp"

namespace morvika::app {
namespace {

using testing::FakeShell;

// Folds success and failure into one string, so a single comparison checks both the outcome and
// its content: a null result reads "ok null", a refusal "err " and its message.
std::string show(const CommandAnswer& a) {
  return a ? "ok " + to_text(*a) : "err " + a.error();
}

class WindowCommands : public ::testing::Test {
 protected:
  WindowCommands() {
    register_window_commands(table);
    ctx.shell = shell;
  }
  // Blocks in get() until the slot is answered, so `args` must be valid JSON and the command must
  // answer.
  std::string call(std::string name, std::string_view args = "{}") {
    auto [slot, future] = answer_future();
    invoke_command(table, ctx, CommandCall{std::move(name), parse_json(args).value(), std::move(slot)});
    return show(future.get());
  }

  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  AppContext ctx;
  CommandTable table;
};

TEST_F(WindowCommands, CloseSplashscreenShowsAndFocusesTheMainWindow) {
  EXPECT_EQ(call("close_splashscreen"), "ok null");
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"close splashscreen", "show main", "focus main"}));
  EXPECT_FALSE(shell->window("splashscreen").has_value());
  EXPECT_TRUE(shell->window("main")->visible);

  // Again, with the splash window gone: shows and focuses the main window again.
  shell->clear_calls();
  EXPECT_EQ(call("close_splashscreen"), "ok null");
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"show main", "focus main"}));

  // Failing to close the splash or to focus does not fail the command; failing to show does.
  shell->set("splashscreen", {true, false});
  shell->fail_on("close");
  shell->fail_on("focus");
  EXPECT_EQ(call("close_splashscreen"), "ok null");
  shell->fail_on("show");
  EXPECT_EQ(call("close_splashscreen"), "err show reddedildi");
}

TEST_F(WindowCommands, FullScreenOfTheMainWindow) {
  EXPECT_EQ(call("is_fullscreen"), "ok true");
  EXPECT_EQ(call("set_fullscreen", R"({"on":false})"), "ok null");
  EXPECT_EQ(call("is_fullscreen"), "ok false");
  // Repeating the same value leaves the window as it is: the command sets the state and does not
  // toggle it.
  EXPECT_EQ(call("set_fullscreen", R"({"on":false})"), "ok null");
  EXPECT_EQ(call("is_fullscreen"), "ok false");
  EXPECT_EQ(call("set_fullscreen", R"({"on":1})"),
            "err `set_fullscreen` komutunun `on` değeri geçersiz: true ya da false bekleniyordu, tam sayı 1 geldi");
  EXPECT_EQ(call("set_fullscreen", "{}"),
            "err `set_fullscreen` komutunun `on` değeri geçersiz: zorunlu değer verilmedi");
  shell->fail_on("set_fullscreen true");
  EXPECT_EQ(call("set_fullscreen", R"({"on":true})"), "err set_fullscreen true reddedildi");
}

TEST_F(WindowCommands, WithoutAMainWindow) {
  shell->remove("main");
  // The first entry spells out std::pair because the type of the braced list is deduced from it.
  // `set_fullscreen` gets a valid `on`, so that the missing window is what it reports.
  for (auto [name, args] : {std::pair{"close_splashscreen", "{}"}, {"is_fullscreen", "{}"},
                            {"set_fullscreen", R"({"on":true})"}}) {
    EXPECT_EQ(call(name, args), "err ana pencere bulunamadi") << name;
  }
  // Drops only the context's pointer; the fixture still holds the fake.
  ctx.shell.reset();  // the test bridge: no windows at all
  EXPECT_EQ(call("close_splashscreen"), "err ana pencere bulunamadi");
}

TEST_F(WindowCommands, UpdaterActiveAnswersBeforeTheDispatcherReturns) {
  auto [slot, future] = answer_future();
  // Goes through the dispatcher rather than call(), whose blocking get() would also accept an
  // answer that came later.
  ASSERT_TRUE(dispatch_command(table, ctx, CommandCall{"updater_active", Json::object(), std::move(slot)}));
  // A wait of zero is ready only if the answer is already there; the assertion also keeps the
  // get() below from blocking.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(show(future.get()), "ok true");
}

}  // namespace
}  // namespace morvika::app
