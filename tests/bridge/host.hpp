// The test host: what the test bridge adds for the interface's end-to-end suite, all of it test tooling.
// It stands in for the window shell (a recording "splashscreen" and "main", the opener and the process
// service recorded instead of run, recording dialogs, start at login in the test's own home, the updater a
// test names at start or none),
// steers calls (fail the next n, lose the next answer, answer the next with a given value, hold the next
// answers until the test releases them, and wait until a held call has run), keeps the request log, seeds the
// store and moves the process clock.
// Every control lives under kHostPrefix.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_config/capabilities.hpp"
#include "app_context.hpp"
#include "dispatch/command_table.hpp"
#include "fakes/fake_shell.hpp"
#include "plugins/desktop_autostart.hpp"
#include "plugins/plugin_services.hpp"

namespace httplib {
class Server;
}

namespace morvika::bridge {

inline constexpr std::string_view kHostPrefix = "/test-host";

// Dialogs that answer what the test set beforehand, in order, and record every request. With nothing set a
// file dialog is cancelled and a message box declined.
class RecordingDialogs final : public app::DialogService {
 public:
  Result<std::optional<std::string>> open_file(std::string_view parent, const app::FileDialogRequest& r) override;
  Result<std::optional<std::string>> save_file(std::string_view parent, const app::FileDialogRequest& r) override;
  Result<bool> message(std::string_view parent, const app::MessageDialogRequest& r) override;

  void push_answer(Json answer);
  OJson calls() const;
  void clear();

 private:
  Result<std::optional<std::string>> choose(std::string_view kind, std::string_view parent,
                                            const app::FileDialogRequest& r);
  Json next();
  void record(OJson call);
  mutable std::mutex mutex_;
  std::deque<Json> answers_;
  std::vector<OJson> calls_;
};

// Start at login for real, in the test's home, with each call recorded; the program path can be set.
class RecordingAutostart final : public app::AutostartService {
 public:
  RecordingAutostart(std::string product_name, std::string file_name);
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  void set_program(std::filesystem::path program);
  std::vector<std::string> calls() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::string product_name_;
  std::string file_name_;
  std::filesystem::path program_;
  std::vector<std::string> calls_;
};

class TestHost {
 public:
  TestHost(app::AppContext& ctx, const app::CommandTable& table, const app::Acl& acl,
           std::optional<std::string> cloud_server);

  // Puts the recording shell and plugin services into the context, with `updater` behind the updater's
  // commands (updater_from_environment).
  void install_services(std::shared_ptr<app::UpdaterService> updater);
  // Every page call goes through here: the steering rules, the dispatcher or the shell, the request log.
  void call(std::string_view window, std::string cmd, app::CallArgs args, app::AnswerSlot answer);
  // The control endpoints, and the page's GET /cloud-server.
  void add_routes(httplib::Server& server);
  // Drops every rule and lets every held answer through.
  void release_all();

 private:
  struct Rule {
    enum class Kind { fail, lose, answer, hold } kind;
    std::string error;
    OJson value;
    std::int64_t remaining = 1;
  };
  struct LoggedCall {
    std::int64_t seq = 0;
    std::string window;
    std::string command;
    OJson args;
    std::optional<std::string> steered;  // "fail", "lose", "answer", "hold"
    std::optional<OJson> answer;         // the envelope the page received, once answered
  };

  std::optional<Rule> take_rule(const std::string& cmd);
  void finish(std::size_t index, const app::CommandAnswer& answer);
  OJson log_json() const;
  OJson shell_json() const;
  Result<OJson> add_rule(Rule::Kind kind, const Json& body);
  // Hands the held answers of `command` to the page, oldest first, and drops its hold rules not yet used;
  // answers how many were held.
  std::size_t release(const std::string& command);
  // Waits until a held call of `command` has run (at most `limit`); answers how many of them have.
  std::size_t wait_held(const std::string& command, std::chrono::milliseconds limit);
  Result<OJson> seed(const std::string& what, const Json& body);

  app::AppContext& ctx_;
  const app::CommandTable& table_;
  const app::Acl& acl_;
  std::optional<std::string> cloud_server_;
  std::shared_ptr<testing::FakeShell> shell_ = std::make_shared<testing::FakeShell>();
  std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
  std::shared_ptr<RecordingAutostart> autostart_;

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Rule>, std::less<>> rules_;
  // A call whose answer is held back: the command runs, and its answer waits here until the test releases it.
  struct Held {
    std::size_t index = 0;                      // in the log
    app::AnswerSlot slot;                       // hands the answer to the page
    std::optional<app::CommandAnswer> answer;  // once the command has answered
    bool released = false;                      // a release came first: the answer goes through on arrival
  };
  std::map<std::string, std::vector<std::shared_ptr<Held>>, std::less<>> held_;
  std::condition_variable held_ran_;  // rung when a held call has run
  std::vector<LoggedCall> log_;
  std::int64_t next_seq_ = 1;
  std::shared_ptr<std::atomic<std::int64_t>> pin_verifications_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

// Refuses a home whose configuration could reach anything but this machine: a cloud address or a network
// printer that is not on loopback, or a USB printer. A home without a configuration passes.
Status ensure_loopback_only_home();

// Whether an address's host is this machine's loopback (127.0.0.0/8, localhost, ::1).
bool is_loopback_host(std::string_view host);

// Whether a request's Origin is the bridge's own page, served on `port` of 127.0.0.1 (as "127.0.0.1" or
// "localhost"); any other page, "null" included, is foreign.
bool is_own_origin(std::string_view origin, int port);

// The start options of a test that updates through the host: the feed address (http on loopback, with the
// updater's {{…}} placeholders), the minisign public key (base64 of the key file, as the compiled-in one)
// and the file an update replaces in the test's place of the installed program. The program itself never
// reads these: it updates only from its compiled-in configuration.
inline constexpr std::string_view kUpdaterEndpointVariable = "MORVIKA_TEST_UPDATER_ENDPOINT";
inline constexpr std::string_view kUpdaterPubkeyVariable = "MORVIKA_TEST_UPDATER_PUBKEY";
inline constexpr std::string_view kUpdaterProgramVariable = "MORVIKA_TEST_UPDATER_PROGRAM";

// The updater those options name, its progress sent through `events`; without an endpoint the one that
// finds no update and asks nobody. Fails on an endpoint off this machine, a missing or unreadable key, or a
// program file that is not an absolute path or is the bridge itself.
Result<std::shared_ptr<app::UpdaterService>> updater_from_environment(std::weak_ptr<app::EventEmitter> events);

}  // namespace morvika::bridge
