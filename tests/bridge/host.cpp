/*
 * Runs the page's commands under a test's control, given over HTTP. A page call enters call(),
 * which takes at most one steering rule, logs the call, and either answers from the rule or routes
 * the command with a slot that logs the answer before passing it on. Held answers park in a shared
 * record until release() lets them through. Rules, held calls and the log share one mutex, which
 * is let go before a command is routed or an answer slot completed. The recording dialogs and
 * autostart keep their own locks and call lists, which the routes read and clear.
 */
#include "bridge/host.hpp"

#include <httplib.h>

#include "app_config/app_config.hpp"
#include "bridge/store_seed.hpp"
#include "ipc.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/store/meta.hpp"
#include "shell_services/program_file.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace morvika::bridge {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

// Converts by writing the value as text and parsing that again; text that does not parse gives
// null, not an error.
OJson ordered(const Json& j) {
  return parse_json_document(to_text(j)).value_or(OJson(nullptr));
}

// Gives {"ok": true, "value": …} or {"ok": false, "error": …}. Just one of the two keys is
// present, so a null value can be told from a failure.
OJson envelope_json(const app::CommandAnswer& answer) {
  OJson e = OJson::object();
  e["ok"] = answer.has_value();
  if (answer) {
    e["value"] = *answer;
  } else {
    e["error"] = answer.error();
  }
  return e;
}

// An unset title or default path is written as null, so recorded requests have the same keys
// whatever the page asked for.
OJson file_request_json(std::string_view kind, std::string_view parent, const app::FileDialogRequest& r) {
  OJson filters = OJson::array();
  for (const auto& f : r.filters) {
    OJson extensions = OJson::array();
    for (const auto& e : f.extensions) extensions.push_back(e);
    filters.push_back(OJson{{"name", f.name}, {"extensions", extensions}});
  }
  OJson call = OJson::object();
  call["kind"] = kind;
  call["parent"] = parent;
  call["title"] = r.title ? OJson(*r.title) : OJson(nullptr);
  call["filters"] = filters;
  call["defaultPath"] = r.default_path ? OJson(*r.default_path) : OJson(nullptr);
  return call;
}

// Binary arguments are logged by size alone: a payload of 2048 bytes becomes {"bytes": 2048}.
OJson args_json(const app::CallArgs& args) {
  if (const auto* bytes = std::get_if<app::BytesPayload>(&args))
    return OJson{{"bytes", static_cast<std::int64_t>(bytes->bytes.size())}};
  return ordered(std::get<Json>(args));
}

// A failure becomes status 400 with the whole error chain as the envelope's text; a success leaves
// the status alone.
void reply(httplib::Response& res, const Result<OJson>& r) {
  if (!r) res.status = 400;
  res.set_content(to_text(envelope_json(r ? app::CommandAnswer(*r) : std::unexpected(r.error().chain()))), kJson);
}

// No body reads as {}, so a control called without one fails on its missing member, not on the
// parse.
Result<Json> body_json(const httplib::Request& req) {
  if (req.body.empty()) return Json::object();
  return parse_request_json(req.body);
}

// The command a control's body names: {"command": "…"}.
Result<std::string> named_command(const httplib::Request& req) {
  const Json& b = TRY(body_json(req));
  // A body that is no object takes the same path as a missing member. The end check has to stay
  // first below, since the later ones dereference the iterator.
  auto command = b.is_object() ? b.find("command") : b.end();
  if (command == b.end() || !command->is_string() || command->get<std::string>().empty())
    return fail("`command` gerekli");
  return command->get<std::string>();
}

}  // namespace

// --- Dialogs ---------------------------------------------------------------------------------------------------

void RecordingDialogs::push_answer(Json answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

// Null stands both for an empty queue and for a queued null; the callers read either as cancelled
// or declined.
Json RecordingDialogs::next() {
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return Json(nullptr);
  Json a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

void RecordingDialogs::record(OJson call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

OJson RecordingDialogs::calls() const {
  std::lock_guard lock(mutex_);
  OJson out = OJson::array();
  for (const auto& c : calls_) out.push_back(c);
  return out;
}

// Unused answers go too, so they cannot reach a dialog of a later test.
void RecordingDialogs::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  answers_.clear();
}

Result<std::optional<std::string>> RecordingDialogs::open_file(std::string_view parent,
                                                               const app::FileDialogRequest& r) {
  return choose("open", parent, r);
}

Result<std::optional<std::string>> RecordingDialogs::save_file(std::string_view parent,
                                                               const app::FileDialogRequest& r) {
  return choose("save", parent, r);
}

// File dialogs and message boxes draw on one queue, so a test sets answers in the order the
// dialogs will open. An answer is used up even when it is of the wrong type: a queued true makes a
// file dialog read as cancelled.
Result<std::optional<std::string>> RecordingDialogs::choose(std::string_view kind, std::string_view parent,
                                                            const app::FileDialogRequest& r) {
  record(file_request_json(kind, parent, r));
  Json a = next();
  if (a.is_string()) return std::optional<std::string>(a.get<std::string>());
  return std::optional<std::string>();
}

Result<bool> RecordingDialogs::message(std::string_view parent, const app::MessageDialogRequest& r) {
  OJson call = OJson::object();
  call["kind"] = "message";
  call["parent"] = parent;
  call["message"] = r.message;
  call["title"] = r.title ? OJson(*r.title) : OJson(nullptr);
  call["level"] = r.kind;
  record(std::move(call));
  Json a = next();
  // The type is checked before the value is read; a text or null counts as declined.
  return a.is_boolean() && a.get<bool>();
}

// --- Start at login --------------------------------------------------------------------------------------------

RecordingAutostart::RecordingAutostart(std::string product_name, std::string file_name)
    : product_name_(std::move(product_name)), file_name_(std::move(file_name)), program_(app::running_program_path()) {}

// The DesktopAutostart is built for each call, so it uses the path set_program() gave last. The
// call is recorded before it runs, so one that fails is listed as well.
Status RecordingAutostart::enable() {
  std::lock_guard lock(mutex_);
  calls_.push_back("enable");
  return app::DesktopAutostart(product_name_, program_, file_name_).enable();
}

Status RecordingAutostart::disable() {
  std::lock_guard lock(mutex_);
  calls_.push_back("disable");
  return app::DesktopAutostart(product_name_, program_, file_name_).disable();
}

// Questions are recorded like changes, so calls() shows how often the state was asked for.
Result<bool> RecordingAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  calls_.push_back("is_enabled");
  return app::DesktopAutostart(product_name_, program_, file_name_).is_enabled();
}

// Counts from the next call on; an entry enabled earlier is not rewritten here.
void RecordingAutostart::set_program(std::filesystem::path program) {
  std::lock_guard lock(mutex_);
  program_ = std::move(program);
}

std::vector<std::string> RecordingAutostart::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Forgets the record only: the program path and an enabled entry stay.
void RecordingAutostart::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// --- The host --------------------------------------------------------------------------------------------------

TestHost::TestHost(app::AppContext& ctx, const app::CommandTable& table, const app::Acl& acl,
                   std::optional<std::string> cloud_server)
    : ctx_(ctx), table_(table), acl_(acl), cloud_server_(std::move(cloud_server)) {
  const app::AppConfig& config = app::compiled_app_config();
  autostart_ = std::make_shared<RecordingAutostart>(config.product_name, config.package_name + ".desktop");
  // The hook holds its own share of the counter and not the host, so it can still run after the
  // host is gone.
  pos::set_pin_verify_hook_for_testing([count = pin_verifications_](std::int64_t) { count->fetch_add(1); });
}

// The context gets the same objects the host keeps, which is how shell_json() can show what the
// commands did with them.
void TestHost::install_services(std::shared_ptr<app::UpdaterService> updater) {
  ctx_.shell = shell_;
  auto plugins = std::make_shared<app::PluginServices>();
  plugins->dialogs = dialogs_;
  plugins->autostart = autostart_;
  plugins->updater = std::move(updater);
  ctx_.plugins = std::move(plugins);
}

// Takes one use off the oldest rule of the command. With a fail rule of `times` 2 and then an
// answer rule, calls one and two fail, the third gets the answer and the fourth finds no rule. A
// used-up queue stays in the map, hence the check for an empty one.
std::optional<TestHost::Rule> TestHost::take_rule(const std::string& cmd) {
  std::lock_guard lock(mutex_);
  auto it = rules_.find(cmd);
  if (it == rules_.end() || it->second.empty()) return std::nullopt;
  // Copied, because the next line may remove the rule from the queue.
  Rule rule = it->second.front();
  if (--it->second.front().remaining <= 0) it->second.pop_front();
  return rule;
}

// The rule is taken first, so a call uses it up whatever the command then answers. Rules of kind
// fail and answer never reach the dispatcher; lose and hold let the command run.
void TestHost::call(std::string_view window, std::string cmd, app::CallArgs args, app::AnswerSlot answer) {
  // Indexed by the value of Rule::Kind, so the order must match the enum: fail 0, lose 1, answer
  // 2, hold 3.
  static constexpr const char* kSteered[] = {"fail", "lose", "answer", "hold"};
  std::optional<Rule> rule = take_rule(cmd);
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    // The position of the entry pushed below. Both happen under one lock, or two calls could take
    // the same index.
    index = log_.size();
    std::optional<std::string> steered;
    if (rule) steered = kSteered[static_cast<int>(rule->kind)];
    // The sequence number runs on when the log is cleared, so numbers are not used twice.
    log_.push_back(LoggedCall{next_seq_++, std::string(window), cmd, args_json(args), steered, std::nullopt});
  }
  if (rule && (rule->kind == Rule::Kind::fail || rule->kind == Rule::Kind::answer)) {
    app::CommandAnswer steered =
        rule->kind == Rule::Kind::fail ? app::CommandAnswer(std::unexpected(rule->error)) : rule->value;
    // Logged before the page hears it, so a test that reacts to the page finds the answer in the
    // log.
    finish(index, steered);
    answer.complete(std::move(steered));
    return;
  }
  if (rule && rule->kind == Rule::Kind::hold) {
    // Shared by held_ and the callback below, so it lives until both have let go of it.
    auto held = std::make_shared<Held>();
    held->index = index;
    held->slot = std::move(answer);
    {
      std::lock_guard lock(mutex_);
      // Queued before the command is routed: it may answer at once, and release() and wait_held()
      // find a call only through held_.
      held_[cmd].push_back(held);
    }
    app::AnswerSlot parked([this, held](app::CommandAnswer a) {
      {
        std::lock_guard lock(mutex_);
        // `released` and `answer` are both set under mutex_, so exactly one side completes the
        // slot: release() when the answer came first, this callback when the release did.
        if (!held->released) {
          held->answer = std::move(a);
          held_ran_.notify_all();
          return;
        }
      }
      // The lock is gone by here, as finish() takes mutex_ itself and std::mutex is not recursive.
      finish(held->index, a);
      held->slot.complete(std::move(a));
    });
    app::route_call(table_, acl_, ctx_, {window, true}, std::move(cmd), std::move(args), std::move(parked));
    return;
  }
  std::optional<std::string> lost_with;
  // Only a lose rule can still be set here; the other kinds have returned above.
  if (rule) lost_with = rule->error;
  app::AnswerSlot logged([this, index, lost_with, inner = std::move(answer)](app::CommandAnswer a) mutable {
    // A lost answer: the command ran and did its work, and the page hears only the error.
    if (lost_with) a = std::unexpected(*lost_with);
    // For a lost answer the log shows the error the page gets, not what the command answered.
    finish(index, a);
    inner.complete(std::move(a));
  });
  app::route_call(table_, acl_, ctx_, {window, true}, std::move(cmd), std::move(args), std::move(logged));
}

std::size_t TestHost::release(const std::string& command) {
  // Gathered under the lock and completed after it, because finish() locks mutex_ again.
  std::vector<std::shared_ptr<Held>> ready;
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    // Unused hold rules go in the same locked step, so a call that takes its rule later is not
    // held. Other rules of the command stay.
    if (auto it = rules_.find(command); it != rules_.end()) {
      std::erase_if(it->second, [](const Rule& r) { return r.kind == Rule::Kind::hold; });
    }
    if (auto it = held_.find(command); it != held_.end()) {
      // Counts calls that have not run yet too. With three held and two of them answered, the
      // result is 3: two are completed below and the third by its own callback.
      count = it->second.size();
      for (auto& h : it->second) {
        h->released = true;
        if (h->answer) ready.push_back(h);
      }
      held_.erase(it);
    }
  }
  for (auto& h : ready) {
    finish(h->index, *h->answer);
    h->slot.complete(std::move(*h->answer));
  }
  return count;
}

// Answers 0 when the limit passes with nothing run, and also when a release empties the command's
// list meanwhile.
std::size_t TestHost::wait_held(const std::string& command, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Looks the command up afresh each time, since the wait gives up the lock and release() may
  // erase the entry. Calls that ran before the wait began count, so it can return at once.
  auto ran = [&] {
    auto it = held_.find(command);
    if (it == held_.end()) return std::size_t{0};
    return static_cast<std::size_t>(
        std::ranges::count_if(it->second, [](const auto& h) { return h->answer.has_value(); }));
  };
  held_ran_.wait_for(lock, limit, [&] { return ran() > 0; });
  return ran();
}

void TestHost::release_all() {
  std::vector<std::string> holding;
  {
    std::lock_guard lock(mutex_);
    // Rules go first, so that calls taking their rule from now on are not held.
    rules_.clear();
    // Only the names are collected here: release() locks mutex_ itself and erases from held_,
    // which would break this loop.
    for (const auto& [command, calls] : held_) holding.push_back(command);
  }
  // No call is left waiting for ever.
  for (const auto& command : holding) release(command);
}

void TestHost::finish(std::size_t index, const app::CommandAnswer& answer) {
  std::lock_guard lock(mutex_);
  if (index < log_.size()) log_[index].answer = envelope_json(answer);
}

// An answer of null marks a call not yet answered, a held one included; an answered call has its
// envelope there.
OJson TestHost::log_json() const {
  std::lock_guard lock(mutex_);
  OJson out = OJson::array();
  for (const auto& c : log_) {
    OJson e = OJson::object();
    e["seq"] = c.seq;
    e["window"] = c.window;
    e["command"] = c.command;
    e["args"] = c.args;
    e["steered"] = c.steered ? OJson(*c.steered) : OJson(nullptr);
    e["answer"] = c.answer ? *c.answer : OJson(nullptr);
    out.push_back(std::move(e));
  }
  return out;
}

OJson TestHost::shell_json() const {
  OJson out = OJson::object();
  OJson shell_calls = OJson::array();
  OJson opener = OJson::array();
  OJson process = OJson::array();
  // The shell keeps one flat list, split here by prefix: "open /tmp/a.pdf" goes to the opener list
  // as "/tmp/a.pdf", while "exit 0" is kept whole under process.
  for (const auto& c : shell_->calls()) {
    if (c.starts_with("open ")) {
      opener.push_back(c.substr(5));
    } else if (c == "restart" || c.starts_with("exit ")) {
      process.push_back(c);
    } else {
      shell_calls.push_back(c);
    }
  }
  OJson windows = OJson::object();
  for (const char* label : {"splashscreen", "main"}) {
    // A window the shell does not have is listed as null.
    auto w = shell_->window(label);
    windows[label] =
        w ? OJson{{"visible", w->visible}, {"fullscreen", w->fullscreen}, {"minimized", w->minimized}} : OJson(nullptr);
  }
  OJson autostart = OJson::array();
  for (const auto& c : autostart_->calls()) autostart.push_back(c);
  out["windows"] = windows;
  out["window_calls"] = shell_calls;
  out["opener"] = opener;
  out["process"] = process;
  out["autostart"] = autostart;
  out["dialogs"] = dialogs_->calls();
  return out;
}

// Everything is checked before the rule is queued, so a refused body leaves the rules as they
// were.
Result<OJson> TestHost::add_rule(Rule::Kind kind, const Json& body) {
  if (!body.is_object()) return fail("govde bir nesne olmali");
  auto command = body.find("command");
  if (command == body.end() || !command->is_string() || command->get<std::string>().empty())
    return fail("`command` gerekli");
  Rule rule{kind, {}, OJson(nullptr), 1};
  if (auto times = body.find("times"); times != body.end()) {
    if (!times->is_number_integer() || times->get<std::int64_t>() < 1) return fail("`times` 1 ya da daha buyuk olmali");
    rule.remaining = times->get<std::int64_t>();
  }
  if (kind == Rule::Kind::answer) {
    // The key must be there, but its value may be null: that is a valid answer to steer with.
    auto value = body.find("value");
    if (value == body.end()) return fail("`value` gerekli");
    rule.value = ordered(*value);
  } else if (kind == Rule::Kind::hold) {
    // Nothing more: the command runs as asked and only its answer waits.
  } else {
    // Both fail and lose come here, as each needs the text the page will be told.
    auto error = body.find("error");
    if (error == body.end() || !error->is_string()) return fail("`error` gerekli");
    rule.error = error->get<std::string>();
  }
  std::lock_guard lock(mutex_);
  // Goes behind the command's earlier rules, which are used up first.
  rules_[command->get<std::string>()].push_back(std::move(rule));
  return OJson(nullptr);
}

Result<OJson> TestHost::seed(const std::string& what, const Json& body) {
  return seed_store(ctx_, what, body);
}

// The handlers keep a pointer to this host, so it must outlive the server's use of them.
void TestHost::add_routes(httplib::Server& server) {
  const std::string p(kHostPrefix);

  // The page's own question: which cloud it pairs with when the host was started with one.
  server.Get("/cloud-server", [this](const httplib::Request&, httplib::Response& res) {
    // Sent as a plain object, without the envelope the controls answer with.
    res.set_content(to_text(OJson{{"url", cloud_server_ ? OJson(*cloud_server_) : OJson(nullptr)}}), kJson);
  });

  auto rule_route = [this](Rule::Kind kind) {
    // The kind is copied into the handler, which runs long after rule_route has returned.
    return [this, kind](const httplib::Request& req, httplib::Response& res) {
      auto body = body_json(req);
      reply(res, body ? add_rule(kind, *body) : Result<OJson>(std::unexpected(body.error())));
    };
  };
  server.Post(p + "/fail-next", rule_route(Rule::Kind::fail));
  server.Post(p + "/lose-answer", rule_route(Rule::Kind::lose));
  server.Post(p + "/answer-next", rule_route(Rule::Kind::answer));
  server.Post(p + "/hold-next", rule_route(Rule::Kind::hold));
  server.Post(p + "/release", [this](const httplib::Request& req, httplib::Response& res) {
    // The inner lambda returns a Result, so a missing command ends in reply() as a 400.
    auto run = [&]() -> Result<OJson> { return OJson(static_cast<std::int64_t>(release(TRY(named_command(req))))); };
    reply(res, run());
  });
  // Until a held call of the command has run, its answer still held (the test's bound: 30 s); how many have.
  server.Post(p + "/wait-held", [this](const httplib::Request& req, httplib::Response& res) {
    auto run = [&]() -> Result<OJson> {
      // A wait that runs out is no error: the reply is ok with the value 0.
      return OJson(static_cast<std::int64_t>(wait_held(TRY(named_command(req)), std::chrono::seconds(30))));
    };
    reply(res, run());
  });
  server.Delete(p + "/rules", [this](const httplib::Request&, httplib::Response& res) {
    release_all();
    res.status = 204;
  });

  server.Get(p + "/log", [this](const httplib::Request&, httplib::Response& res) { reply(res, OJson(log_json())); });
  server.Delete(p + "/log", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    log_.clear();
    res.status = 204;
  });

  // A call as another window's page would make it (the splash window's, say).
  server.Post(p + R"(/invoke-as/([^/]+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = body_json(req);
    if (!body) return reply(res, std::unexpected(body.error()));
    auto [slot, answer] = app::answer_future();
    // The first path segment is the window and the rest the command, slashes included:
    // "/invoke-as/main/a/b" calls "a/b" as "main". Rules and log apply as for the page.
    call(req.matches[1].str(), req.matches[2].str(), std::move(*body), std::move(slot));
    // Waits for the answer, so under a hold rule this request stays open until the release.
    res.set_content(app::answer_envelope(answer.get()), kJson);
  });

  server.Post(p + "/dialog/next", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = body_json(req);
    auto run = [&]() -> Result<OJson> {
      const Json& b = TRY(std::move(body));
      auto answer = b.is_object() ? b.find("answer") : b.end();
      // An explicit null is an answer, a missing key is not. The type is not matched to a dialog
      // here, since which one opens next is not known yet.
      if (answer == b.end() || !(answer->is_string() || answer->is_null() || answer->is_boolean()))
        return fail("`answer` bir yol, null (vazgecildi) ya da true/false olmali");
      dialogs_->push_answer(*answer);
      return OJson(nullptr);
    };
    reply(res, run());
  });

  server.Post(p + "/autostart/program", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = body_json(req);
    auto run = [&]() -> Result<OJson> {
      const Json& b = TRY(std::move(body));
      auto path = b.is_object() ? b.find("path") : b.end();
      if (path == b.end() || !path->is_string() || path->get<std::string>().empty()) return fail("`path` gerekli");
      autostart_->set_program(path->get<std::string>());
      return OJson(nullptr);
    };
    reply(res, run());
  });

  // Moves the process clock to an instant, from where it runs on: a test walks the till across midnight.
  server.Post(p + "/clock", [](const httplib::Request& req, httplib::Response& res) {
    auto body = body_json(req);
    auto run = [&]() -> Result<OJson> {
      const Json& b = TRY(std::move(body));
      auto at = b.is_object() ? b.find("at") : b.end();
      if (at == b.end() || !at->is_string()) return fail("`at` bir RFC 3339 zamani olmali");
      SysTime t = TRY(parse_rfc3339(at->get<std::string>()));
      // Swaps the clock for the whole process, not just this host. The reply is read back from the
      // new clock, so it can be slightly past `at`.
      set_clock(std::make_shared<OffsetClock>(t));
      return OJson(format_store(now()));
    };
    reply(res, run());
  });

  // How many times a PIN was verified against a stored hash so far, and the approval lane's count of wrong PINs
  // in a row: what a check of a PIN costs and whether it was counted, read without timing anything.
  server.Get(p + "/pin-checks", [this](const httplib::Request&, httplib::Response& res) {
    auto run = [&]() -> Result<OJson> {
      if (!ctx_.db) return fail("veritabani acik degil");
      auto db = ctx_.db->lock();
      auto fails = pos::meta_get(*db, pos::pin_lane_approval().fails_key);
      // A counter that has no stored value yet reads as 0.
      return OJson{{"verifications", pin_verifications_->load()}, {"approvalFails", std::stoll(fails.value_or("0"))}};
    };
    reply(res, run());
  });

  server.Get(p + "/shell", [this](const httplib::Request&, httplib::Response& res) { reply(res, shell_json()); });
  server.Delete(p + "/shell", [this](const httplib::Request&, httplib::Response& res) {
    shell_->clear_calls();
    autostart_->clear();
    // Also drops answers queued for dialogs, so a test sets its answers after this call, not
    // before.
    dialogs_->clear();
    res.status = 204;
  });

  server.Post(p + "/seed/([a-z_]+)", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = body_json(req);
    // The path's last part names the seed, as in "/seed/closed_day"; seed_store() refuses a name
    // it does not know, which arrives as a 400.
    reply(res, body ? seed(req.matches[1].str(), *body) : Result<OJson>(std::unexpected(body.error())));
  });
}

}  // namespace morvika::bridge
