/*
 * Runs the page's plugin commands through the real command table and access list, with fakes
 * behind them for the shell, the dialogs, autostart and the event emitter. The fixture turns each
 * answer into a line beginning with "ok" or "err", so a test can compare results and refusals as
 * text. The fakes keep what reached them, which lets a test also show that a refused command had
 * no effect. State lasts through one test, so the order of its calls matters.
 */
#include "plugins/plugin_commands.hpp"

#include <gtest/gtest.h>

#include "dispatch/registry.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/recording_emitter.hpp"
#include "ipc.hpp"

namespace morvika::app {
namespace {

using testing::FakeShell;

// Dialogs that answer from a script and keep what they were asked.
class ScriptedDialogs final : public DialogService {
 public:
  Result<std::optional<std::string>> open_file(std::string_view parent, const FileDialogRequest& r) override {
    asked.push_back(fmt::format("open {} {} {}", parent, r.title.value_or("-"), describe(r)));
    return next_path();
  }
  Result<std::optional<std::string>> save_file(std::string_view parent, const FileDialogRequest& r) override {
    asked.push_back(fmt::format("save {} {} {}", parent, r.title.value_or("-"), r.default_path.value_or("-")));
    return next_path();
  }
  Result<bool> message(std::string_view parent, const MessageDialogRequest& r) override {
    asked.push_back(fmt::format("message {} {} {} {}|{}", parent, r.kind, r.message, r.ok_label.value_or("-"),
                                r.cancel_label.value_or("-")));
    return confirm;
  }
  // Filters are joined with nothing between them, which stays readable for the single filter used
  // here: CSV with csv and txt gives "CSV:csv,txt".
  static std::string describe(const FileDialogRequest& r) {
    std::string out;
    for (const auto& f : r.filters) out += f.name + ":" + fmt::format("{}", fmt::join(f.extensions, ","));
    return out;
  }
  // Answers are taken from the front, one per dialog. An empty script and a nullopt entry both
  // give a result without a path, which is a success and not an error.
  Result<std::optional<std::string>> next_path() {
    if (paths.empty()) return std::optional<std::string>();
    auto p = paths.front();
    paths.erase(paths.begin());
    return p;
  }
  std::vector<std::optional<std::string>> paths;
  bool confirm = false;
  std::vector<std::string> asked;
};

// Keeps the autostart setting as a flag, so a test can follow it through several commands without
// touching the file system.
class MemoryAutostart final : public AutostartService {
 public:
  // The comma operator sets the flag first and then returns the default Status as success.
  Status enable() override { return on = true, Status(); }
  Status disable() override { return on = false, Status(); }
  Result<bool> is_enabled() override { return on; }
  bool on = false;
};

// Keeps its own pointers to the fakes it puts into the context, so tests can script them and read
// them back after a call.
class PluginCalls : public ::testing::Test {
 protected:
  // The members below have their initial values before this body runs, so the fakes it hands over
  // already exist.
  PluginCalls() {
    ctx.shell = shell;
    ctx.events = events;
    ctx.plugins = std::make_shared<PluginServices>(PluginServices{dialogs, autostart, std::make_shared<NoUpdater>()});
  }
  // Sends one command as the given window and waits for its answer. The slot goes to route_call
  // and the future stays here; get() blocks until the slot is answered, so a command that never
  // answers would hang the test. The arguments must be valid JSON, because the parse result is
  // unwrapped without a check.
  std::string call(std::string_view window, std::string cmd, std::string_view args = "{}") {
    auto [slot, future] = answer_future();
    route_call(table, acl, ctx, {window, true}, std::move(cmd), parse_json(args).value(), std::move(slot));
    auto a = future.get();
    return a ? "ok " + to_text(*a) : "err " + a.error();
  }
  std::string main(std::string cmd, std::string_view args = "{}") { return call("main", std::move(cmd), args); }

  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<testing::RecordingEmitter> events = std::make_shared<testing::RecordingEmitter>();
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<MemoryAutostart> autostart = std::make_shared<MemoryAutostart>();
  AppContext ctx;
  CommandTable table = build_command_table();
  Acl acl = compiled_acl().value();
};

TEST_F(PluginCalls, WindowCommandsActOnTheNamedWindowOrTheCaller) {
  // The rows run in order against one shell and build on each other: minimize makes is_minimized
  // true, and once the splash window is closed, showing it gives the not found error. Rows with
  // "{}" act on the caller, main.
  struct Case {
    std::string cmd, args, answer;
  } cases[] = {
      {"plugin:window|is_visible", R"({"label":"splashscreen"})", "ok true"},
      {"plugin:window|is_fullscreen", "{}", "ok true"},
      {"plugin:window|set_fullscreen", R"({"label":"main","value":false})", "ok null"},
      {"plugin:window|is_fullscreen", R"({"label":"main"})", "ok false"},
      {"plugin:window|show", "{}", "ok null"},
      {"plugin:window|minimize", "{}", "ok null"},
      {"plugin:window|is_minimized", "{}", "ok true"},
      {"plugin:window|unminimize", "{}", "ok null"},
      {"plugin:window|is_focused", "{}", "ok true"},
      {"plugin:window|is_always_on_top", R"({"label":"splashscreen"})", "ok true"},
      {"plugin:window|is_resizable", "{}", "ok true"},
      {"plugin:window|hide", R"({"label":"splashscreen"})", "ok null"},
      {"plugin:window|close", R"({"label":"splashscreen"})", "ok null"},
      {"plugin:window|show", R"({"label":"splashscreen"})", "err pencere bulunamadi: splashscreen"},
      {"plugin:window|set_fullscreen", "{}",
       "err `plugin:window|set_fullscreen` komutunun `value` değeri geçersiz: zorunlu değer verilmedi"},
  };
  for (const auto& c : cases) EXPECT_EQ(main(c.cmd, c.args), c.answer) << c.cmd << " " << c.args;
  // The label in the arguments, not the caller's, is what reaches the shell.
  EXPECT_EQ(shell->calls().front(), "is_visible splashscreen");
  EXPECT_FALSE(shell->window("splashscreen").has_value());
}

// A name or label the page sends comes back escaped and cut after 200 characters, as every command echoes
// outside text: neither a control character nor 100 kB reaches the page or the log raw.
TEST_F(PluginCalls, RefusedNamesAndLabelsAreEchoedEscapedAndCut) {
  // The control character stands after 100000 letters, far behind the cut at 200, so the expected
  // text ends in the ellipsis with no escape. The short names below test the escaping itself.
  const std::string huge = std::string(100000, 'A') + "\u0001";
  const std::string cut = std::string(200, 'A') + "…";
  struct Case {
    std::string cmd;
    Json args;
    std::string answer;
  } cases[] = {
      {"plugin:event|emit", Json{{"event", huge}}, "err gecersiz olay adi: " + cut},
      {"plugin:event|emit", Json{{"event", "durum\u0001\n"}}, R"(err gecersiz olay adi: durum\u0001\n)"},
      {"plugin:window|show", Json{{"label", huge}}, "err pencere bulunamadi: " + cut},
      {"plugin:window|is_visible", Json{{"label", huge}}, "err pencere bulunamadi: " + cut},
      {"plugin:window|is_visible", Json{{"label", "main\u001b[2J\r"}}, R"(err pencere bulunamadi: main\u001b[2J\r)"},
      {"plugin:window|set_fullscreen", Json{{"label", "yok\u2028"}, {"value", true}},
       R"(err pencere bulunamadi: yok\u2028)"},
  };
  for (const auto& c : cases) EXPECT_EQ(main(c.cmd, to_text(c.args)), c.answer) << c.cmd << " " << c.answer;
  // Both emits above were refused for their names, so nothing may have reached the emitter.
  EXPECT_TRUE(events->events().empty());
}

TEST_F(PluginCalls, ArgumentsThatAreNoObjectRunNoShellCommand) {
  for (std::string_view body : {"1", "[]", R"("s")", "null", "true"}) {
    for (std::string cmd : {"plugin:window|show", "plugin:window|hide", "plugin:process|restart"}) {
      std::string got = main(cmd, body);
      // Only the start is compared; the end of the message may differ with the kind of JSON value
      // sent.
      EXPECT_TRUE(got.starts_with("err `" + cmd + "` komutu çalıştırılmadı: komut bilgileri bir JSON nesnesi olmalı, "))
          << got;
    }
  }
  EXPECT_TRUE(shell->calls().empty());
  // A valid object is recorded by the same shell, which shows that the empty list above comes from
  // the refusals and not from a fake that records nothing.
  EXPECT_EQ(main("plugin:window|show", "{}"), "ok null");
  EXPECT_EQ(shell->calls().size(), 1u);
}

TEST_F(PluginCalls, DialogsAnswerAPathOrNullAndAreAskedForTheMainWindow) {
  // The first open takes the path and the second the nullopt. The save then finds the script empty
  // and also answers null.
  dialogs->paths = {std::string("/ev/kasa/stok.csv"), std::nullopt};
  const std::string options =
      R"({"options":{"title":"Stok dosyası","filters":[{"name":"CSV","extensions":["csv","txt"]}]}})";
  EXPECT_EQ(main("plugin:dialog|open", options), R"(ok "/ev/kasa/stok.csv")");
  EXPECT_EQ(main("plugin:dialog|open", options), "ok null");
  EXPECT_EQ(main("plugin:dialog|save", R"({"options":{"defaultPath":"/ev/z.pdf"}})"), "ok null");
  dialogs->confirm = true;
  // The two raw strings join into one JSON object; the first ends just after the comma.
  EXPECT_EQ(main("plugin:dialog|message", R"({"message":"Emin misiniz?","kind":"warning","yesButtonLabel":"Evet",)"
                                          R"("noButtonLabel":"Hayır"})"),
            "ok true");
  EXPECT_EQ(dialogs->asked,
            (std::vector<std::string>{"open main Stok dosyası CSV:csv,txt", "open main Stok dosyası CSV:csv,txt",
                                      "save main - /ev/z.pdf", "message main warning Emin misiniz? Evet|Hayır"}));

  for (auto [args, error] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {R"({"options":{"multiple":true}})", "bu pencere yalnizca tek bir dosya secer"},
           {R"({"options":{"filters":[{"name":"CSV"}]}})", "her suzgecin `name` ve `extensions` alanlari olmali"},
           {R"({"options":[]})", "bir nesne bekleniyordu"}}) {
    EXPECT_EQ(main("plugin:dialog|open", args),
              fmt::format("err `plugin:dialog|open` komutunun `options` değeri geçersiz: {}", error));
  }
  // Still the two opens, one save and one message from above: options that fail their checks never
  // open a dialog.
  EXPECT_EQ(dialogs->asked.size(), 4u);
}

TEST_F(PluginCalls, AutostartProcessUpdaterEventsAndResources) {
  EXPECT_EQ(main("plugin:autostart|is_enabled"), "ok false");
  EXPECT_EQ(main("plugin:autostart|enable"), "ok null");
  EXPECT_EQ(main("plugin:autostart|is_enabled"), "ok true");
  EXPECT_EQ(main("plugin:autostart|disable"), "ok null");
  EXPECT_EQ(main("plugin:autostart|is_enabled"), "ok false");

  EXPECT_EQ(main("plugin:process|restart"), "ok null");
  EXPECT_EQ(main("plugin:process|exit", R"({"code":3})"), "ok null");
  // Compares the whole list, so the autostart commands before must have left the shell alone, and
  // the exit code must arrive as 3.
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"restart", "exit 3"}));

  EXPECT_EQ(main("plugin:updater|check"), "ok null");
  EXPECT_EQ(main("plugin:updater|download_and_install"), "err kurulacak güncelleme yok");

  EXPECT_EQ(main("plugin:event|emit", R"({"event":"agent:status-changed","payload":{"a":1}})"), "ok null");
  EXPECT_EQ(main("plugin:event|emit", R"({"event":"kötü ad"})"), "err gecersiz olay adi: kötü ad");
  // Of the two emits only the one with a valid name is recorded.
  EXPECT_EQ(events->events().size(), 1u);
  EXPECT_EQ(main("plugin:resources|close", R"({"rid":7})"), "ok null");
}

TEST_F(PluginCalls, EveryPluginCommandIsRefusedFromTheSplashWindow) {
  // Takes the names from the access list itself, so a command added there is covered without a
  // change here. The arguments are "{}" throughout, yet set_fullscreen, which needs a value, gives
  // the access error: permission is checked before arguments.
  for (const auto& [name, _] : acl.commands()) {
    EXPECT_EQ(call("splashscreen", name), fmt::format("err Command {} not allowed by ACL", name));
  }
  EXPECT_TRUE(shell->calls().empty());
  EXPECT_TRUE(dialogs->asked.empty());
}

TEST_F(PluginCalls, WithoutItsServiceAPluginRefusesAndTheRestIsNotFound) {
  // Empties only the context's pointer; the fixture still holds its dialogs and autostart. The
  // commands stay registered and must answer with an error when their service is absent.
  ctx.plugins.reset();
  EXPECT_EQ(main("plugin:dialog|open"), "err pencere iletisim kutulari yok");
  EXPECT_EQ(main("plugin:autostart|enable"), "err baslangicta calistirma yok");
  EXPECT_EQ(main("plugin:updater|download_and_install"), "err guncelleyici yok");
  // Even from the main window these names give "not found", a different answer from the "not
  // allowed" that the splash window gets.
  EXPECT_EQ(main("plugin:menu|new"), "err Command plugin:menu|new not found");
  EXPECT_EQ(main("plugin:opener|reveal_item_in_dir"), "err Command plugin:opener|reveal_item_in_dir not found");
}

}  // namespace
}  // namespace morvika::app
