/*
 * Answers the shell's plugin commands: the command's name picks an entry from one table, and the
 * entry's handler runs in place or on the blocking pool. A handler reads its arguments, takes the
 * window shell or a plugin service from the context, calls it and turns the outcome into an
 * answer, JSON on success and text on failure. Many handlers do the failing steps in an inner
 * lambda, because TRY leaves its function with an `Error` while an answer carries text; the lambda
 * gives TRY a fitting return type and the handler converts once at the end.
 */
#include "plugins/plugin_commands.hpp"

#include <map>

#include "app_config/app_config.hpp"
#include "dispatch/dispatcher.hpp"
#include "plugins/plugin_services.hpp"
#include "shell_services/opener.hpp"

namespace morvika::app {
namespace {

using Handler =
    std::function<CommandAnswer(AppContext&, std::string_view window, const std::string& cmd, const CallArgs& args)>;

// The page gets the whole chain of causes as one text, since an answer has no place for an `Error`
// object.
CommandAnswer refused(const Error& e) {
  return std::unexpected(e.chain());
}

template <class T>
Result<T> arg(const CallArgs& args, const std::string& cmd, std::string_view key) {
  return read_required_argument<T>(args, cmd, key);
}
// Two layers to tell apart: the outer one fails when the argument cannot be read, the inner one is
// empty when the call simply did not give it.
template <class T>
Result<std::optional<T>> opt_arg(const CallArgs& args, const std::string& cmd, std::string_view key) {
  return read_optional_argument<T>(args, cmd, key);
}

// The framework's window commands name their window; a call without a label means the calling window.
Result<std::string> window_label(const CallArgs& args, const std::string& cmd, std::string_view caller) {
  // A label that cannot be read is an error and does not fall back to the caller: only an absent
  // one does. A call from the window "main" without a label acts on "main".
  auto label = TRY(opt_arg<std::string>(args, cmd, "label"));
  return label.value_or(std::string(caller));
}

// The pointer is borrowed: the context keeps the shell, so use it within the call and do not store
// it.
Result<ShellControl*> shell(AppContext& ctx) {
  if (!ctx.shell) return fail("pencere kabugu yok");
  return ctx.shell.get();
}

// For commands that have nothing to tell: success reaches the page as JSON null.
CommandAnswer unit(const Status& s) {
  if (!s) return refused(s.error());
  return OJson(nullptr);
}

CommandAnswer flag(const Result<bool>& r) {
  if (!r) return refused(r.error());
  return OJson(*r);
}

// A window command without result: show, hide, close, minimize, unminimize.
Handler window_action(Status (ShellControl::*action)(std::string_view)) {
  // The member pointer is bound once, when the table is built, so one lambda serves each of these
  // commands. The label is read before the shell is asked for, so a bad label is reported even
  // where there is no shell.
  return [action](AppContext& ctx, std::string_view caller, const std::string& cmd, const CallArgs& args) {
    auto run = [&]() -> Status {
      std::string label = TRY(window_label(args, cmd, caller));
      return (TRY(shell(ctx))->*action)(label);
    };
    return unit(run());
  };
}

Handler window_flag(std::string_view what) {
  // The handler lives in the table long after this call returns, so it owns a copy of the name,
  // not a view of the caller's.
  return [what = std::string(what)](AppContext& ctx, std::string_view caller, const std::string& cmd,
                                    const CallArgs& args) {
    auto run = [&]() -> Result<bool> {
      std::string label = TRY(window_label(args, cmd, caller));
      ShellControl* s = TRY(shell(ctx));
      // Visibility and fullscreen have methods of their own on the shell and are absent from
      // `window_query_named`, so they must be caught before the lookup below.
      if (what == "visible") return s->is_visible(label);
      if (what == "fullscreen") return s->is_fullscreen(label);
      auto query = window_query_named(what);
      // Ties two lists together: a name added to the flag loop in `handlers` needs an entry in
      // `window_query_named` or a branch above. A forgotten one is noticed when its command is
      // called, not when the table is built.
      MORVIKA_VERIFY(query.has_value(), "every window flag in the table has a query");
      return s->query(label, *query);
    };
    return flag(run());
  };
}

CommandAnswer set_fullscreen(AppContext& ctx, std::string_view caller, const std::string& cmd, const CallArgs& args) {
  auto run = [&]() -> Status {
    std::string label = TRY(window_label(args, cmd, caller));
    bool on = TRY(arg<bool>(args, cmd, "value"));
    return TRY(shell(ctx))->set_fullscreen(label, on);
  };
  return unit(run());
}

CommandAnswer emit_event(AppContext& ctx, std::string_view, const std::string& cmd, const CallArgs& args) {
  auto run = [&]() -> Status {
    std::string event = TRY(arg<std::string>(args, cmd, "event"));
    // The name is checked before the emitter is looked at, so a bad name is refused even when
    // nothing would be emitted.
    if (!is_valid_event_name(event)) return fail(invalid_event_name_text(event));
    auto payload = TRY(opt_arg<Json>(args, cmd, "payload"));
    // Without an emitter the event is dropped and the page still gets success.
    if (!ctx.events) return {};
    // An event without a payload goes out with JSON null as its payload.
    return ctx.events->emit(event, to_text(payload.value_or(Json(nullptr))));
  };
  return unit(run());
}

// The page releases a resource of the framework it no longer needs; this shell lends the page none, so
// there is never anything to free.
CommandAnswer close_resource(AppContext&, std::string_view, const std::string& cmd, const CallArgs& args) {
  // The id is read just so that an unreadable one is refused; its value is not used.
  auto rid = opt_arg<std::int64_t>(args, cmd, "rid");
  if (!rid) return refused(rid.error());
  return OJson(nullptr);
}

CommandAnswer process_exit(AppContext& ctx, std::string_view, const std::string& cmd, const CallArgs& args) {
  auto run = [&]() -> Status {
    auto code = TRY(opt_arg<std::int64_t>(args, cmd, "code"));
    // A call without a code exits with 0.
    TRY(shell(ctx))->exit(static_cast<int>(code.value_or(0)));
    return {};
  };
  return unit(run());
}

CommandAnswer process_restart(AppContext& ctx, std::string_view, const std::string&, const CallArgs&) {
  auto run = [&]() -> Status {
    TRY(shell(ctx))->restart();
    return {};
  };
  return unit(run());
}

CommandAnswer open_path(AppContext& ctx, std::string_view, const std::string& cmd, const CallArgs& args) {
  auto run = [&]() -> Status { return opener_open_path(ctx, TRY(arg<std::string>(args, cmd, "path"))); };
  return unit(run());
}

CommandAnswer open_url(AppContext& ctx, std::string_view, const std::string& cmd, const CallArgs& args) {
  auto run = [&]() -> Status { return opener_open_url(ctx, TRY(arg<std::string>(args, cmd, "url"))); };
  return unit(run());
}

// A missing key and an explicit null both mean "not given"; any other value that is not a string
// fails with the key in the text, so {"title": 5} complains about `title`. The caller has made
// sure that `o` is an object.
Result<std::optional<std::string>> optional_text(const Json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail("`{}` bir metin olmali", key);
  return std::optional<std::string>(it->get<std::string>());
}

// The dialog plugin's options object: its title, its type filters and where it starts. This shell chooses
// one file at a time.
Result<FileDialogRequest> file_dialog_request(const CallArgs& args, const std::string& cmd) {
  // A call without options is a valid one: it gives a request with no title, no filters and no
  // starting place.
  auto options = TRY(opt_arg<Json>(args, cmd, "options")).value_or(Json::object());
  if (!options.is_object()) return fail(invalid_args_text("options", cmd, "bir nesne bekleniyordu"));
  FileDialogRequest r;
  // The failures in here are short and name just the field; the command and the argument are added
  // in one place after the lambda has run.
  auto read = [&]() -> Status {
    r.title = TRY(optional_text(options, "title"));
    r.default_path = TRY(optional_text(options, "defaultPath"));
    if (auto f = options.find("filters"); f != options.end() && !f->is_null()) {
      if (!f->is_array()) return fail("`filters` bir liste olmali");
      for (const Json& entry : *f) {
        // An entry that is not an object gets its own end iterator for both fields, so the single
        // test below refuses it together with one that lacks a field. That test compares with the
        // end before it looks at the value, and the order must stay so.
        auto name = entry.is_object() ? entry.find("name") : entry.end();
        auto ext = entry.is_object() ? entry.find("extensions") : entry.end();
        if (name == entry.end() || !name->is_string() || ext == entry.end() || !ext->is_array())
          return fail("her suzgecin `name` ve `extensions` alanlari olmali");
        DialogFilter filter{name->get<std::string>(), {}};
        for (const Json& e : *ext) {
          if (!e.is_string()) return fail("`extensions` metinlerden olusmali");
          filter.extensions.push_back(e.get<std::string>());
        }
        r.filters.push_back(std::move(filter));
      }
    }
    // The answer has room for one path, so a true value here is refused rather than quietly
    // narrowed to one file. {"multiple": false} passes.
    for (std::string_view many : {"multiple", "directory"}) {
      if (auto m = options.find(many); m != options.end() && m->is_boolean() && m->get<bool>())
        return fail("bu pencere yalnizca tek bir dosya secer");
    }
    return {};
  };
  if (auto s = read(); !s) return fail(invalid_args_text("options", cmd, s.error().message()));
  return r;
}

Result<MessageDialogRequest> message_request(const CallArgs& args, const std::string& cmd) {
  MessageDialogRequest r;
  r.message = TRY(arg<std::string>(args, cmd, "message"));
  r.title = TRY(opt_arg<std::string>(args, cmd, "title"));
  // When no kind is given, the request keeps its default, "info".
  if (auto kind = TRY(opt_arg<std::string>(args, cmd, "kind"))) {
    if (*kind != "info" && *kind != "warning" && *kind != "error")
      return fail(invalid_args_text("kind", cmd, "info, warning ya da error olmali"));
    r.kind = *kind;
  }
  // The plugin's ask and confirm come here too, with their own names for the two buttons.
  for (std::string_view key : {"okButtonLabel", "yesButtonLabel"}) {
    // A label is overwritten only by one that was given, so the later key wins when both are
    // there: "OK" as okButtonLabel with "Evet" as yesButtonLabel shows "Evet". With neither, the
    // label stays empty.
    if (auto label = TRY(opt_arg<std::string>(args, cmd, key))) r.ok_label = label;
  }
  // Same rule for the declining button; leaving both keys out gives a box without one.
  for (std::string_view key : {"cancelButtonLabel", "noButtonLabel"}) {
    if (auto label = TRY(opt_arg<std::string>(args, cmd, key))) r.cancel_label = label;
  }
  return r;
}

// Both the set of services and the single service may be missing, and either gives the same
// refusal. The pointer is borrowed from the context's shared one, as in the two functions below.
Result<DialogService*> dialogs(AppContext& ctx) {
  if (!ctx.plugins || !ctx.plugins->dialogs) return fail("pencere iletisim kutulari yok");
  return ctx.plugins->dialogs.get();
}

Result<AutostartService*> autostart(AppContext& ctx) {
  if (!ctx.plugins || !ctx.plugins->autostart) return fail("baslangicta calistirma yok");
  return ctx.plugins->autostart.get();
}

Result<UpdaterService*> updater(AppContext& ctx) {
  if (!ctx.plugins || !ctx.plugins->updater) return fail("guncelleyici yok");
  return ctx.plugins->updater.get();
}

// Cancelling is not a failure: the page gets the chosen path as a string, null when the person
// chose none, and an error just when the dialog itself failed.
CommandAnswer path_answer(const Result<std::optional<std::string>>& r) {
  if (!r) return refused(r.error());
  return *r ? OJson(**r) : OJson(nullptr);
}

CommandAnswer dialog_open(AppContext& ctx, std::string_view, const std::string& cmd, const CallArgs& args) {
  auto run = [&]() -> Result<std::optional<std::string>> {
    FileDialogRequest request = TRY(file_dialog_request(args, cmd));
    // The dialog belongs to the main window, whichever window made the call.
    return TRY(dialogs(ctx))->open_file(kMainWindow, request);
  };
  return path_answer(run());
}

CommandAnswer dialog_save(AppContext& ctx, std::string_view, const std::string& cmd, const CallArgs& args) {
  auto run = [&]() -> Result<std::optional<std::string>> {
    FileDialogRequest request = TRY(file_dialog_request(args, cmd));
    return TRY(dialogs(ctx))->save_file(kMainWindow, request);
  };
  return path_answer(run());
}

CommandAnswer dialog_message(AppContext& ctx, std::string_view, const std::string& cmd, const CallArgs& args) {
  auto run = [&]() -> Result<bool> {
    MessageDialogRequest request = TRY(message_request(args, cmd));
    return TRY(dialogs(ctx))->message(kMainWindow, request);
  };
  return flag(run());
}

CommandAnswer autostart_enable(AppContext& ctx, std::string_view, const std::string&, const CallArgs&) {
  auto s = autostart(ctx);
  // Both branches of the conditional need one type, so the error is rebuilt as a `Status` by hand.
  return unit(s ? (*s)->enable() : Status(std::unexpected(s.error())));
}

CommandAnswer autostart_disable(AppContext& ctx, std::string_view, const std::string&, const CallArgs&) {
  auto s = autostart(ctx);
  return unit(s ? (*s)->disable() : Status(std::unexpected(s.error())));
}

CommandAnswer autostart_is_enabled(AppContext& ctx, std::string_view, const std::string&, const CallArgs&) {
  auto s = autostart(ctx);
  return flag(s ? (*s)->is_enabled() : Result<bool>(std::unexpected(s.error())));
}

CommandAnswer updater_check(AppContext& ctx, std::string_view, const std::string&, const CallArgs&) {
  auto run = [&]() -> Result<std::optional<OJson>> { return TRY(updater(ctx))->check(); };
  auto r = run();
  if (!r) return refused(r.error());
  // Null tells the page that there is no update; otherwise the offer is moved out of the local
  // result and passed on as the service built it.
  return *r ? std::move(**r) : OJson(nullptr);
}

CommandAnswer updater_download(AppContext& ctx, std::string_view, const std::string&, const CallArgs&) {
  auto run = [&]() -> Status { return TRY(updater(ctx))->download(); };
  return unit(run());
}

CommandAnswer updater_install(AppContext& ctx, std::string_view, const std::string&, const CallArgs&) {
  auto run = [&]() -> Status { return TRY(updater(ctx))->install(); };
  return unit(run());
}

CommandAnswer updater_download_and_install(AppContext& ctx, std::string_view, const std::string&, const CallArgs&) {
  auto run = [&]() -> Status {
    UpdaterService* u = TRY(updater(ctx));
    // A failed download ends the command here, so `install` runs only after a download that
    // succeeded.
    TRY(u->download());
    return u->install();
  };
  return unit(run());
}

CommandAnswer identity(std::string value) {
  return OJson(std::move(value));
}

// `slow` decides the thread a handler runs on. Set it for a handler that may wait, since the
// others run on the caller's thread and hold it up until they return.
struct Entry {
  Handler handler;
  bool slow = false;  // answered from the blocking pool
};

// Built at the first call and not changed afterwards, so threads can read it without a lock. It is
// never freed on purpose: tasks in the blocking pool hold references to its entries, and these
// stay valid even while the program ends.
const std::map<std::string, Entry, std::less<>>& handlers() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, Entry, std::less<>>();
    auto& m = *t;
    const AppConfig& config = compiled_app_config();
    // The three identity handlers copy their value from the configuration now and ignore whatever
    // arguments they are called with.
    m["plugin:app|version"] = {[v = config.version](auto&&...) { return identity(v); }};
    m["plugin:app|name"] = {[v = config.product_name](auto&&...) { return identity(v); }};
    m["plugin:app|identifier"] = {[v = config.identifier](auto&&...) { return identity(v); }};
    m["plugin:window|show"] = {window_action(&ShellControl::show)};
    m["plugin:window|hide"] = {window_action(&ShellControl::hide)};
    m["plugin:window|close"] = {window_action(&ShellControl::close)};
    m["plugin:window|minimize"] = {window_action(&ShellControl::minimize)};
    m["plugin:window|unminimize"] = {window_action(&ShellControl::unminimize)};
    m["plugin:window|set_fullscreen"] = {set_fullscreen};
    // Each name makes one command: "maximized" becomes "plugin:window|is_maximized", and the same
    // word is kept by the handler to choose its question.
    for (std::string_view what : {"always_on_top", "closable", "decorated", "enabled", "focused", "fullscreen",
                                  "maximizable", "maximized", "minimizable", "minimized", "resizable", "visible"})
      m[fmt::format("plugin:window|is_{}", what)] = {window_flag(what)};
    m["plugin:resources|close"] = {close_resource};
    m["plugin:event|emit"] = {emit_event};
    m["plugin:dialog|open"] = {dialog_open, true};
    m["plugin:dialog|save"] = {dialog_save, true};
    m["plugin:dialog|message"] = {dialog_message, true};
    m["plugin:autostart|enable"] = {autostart_enable, true};
    m["plugin:autostart|disable"] = {autostart_disable, true};
    m["plugin:autostart|is_enabled"] = {autostart_is_enabled, true};
    m[std::string(kOpenPathCommand)] = {open_path, true};
    m[std::string(kOpenUrlCommand)] = {open_url, true};
    m["plugin:process|exit"] = {process_exit};
    m["plugin:process|restart"] = {process_restart};
    m["plugin:updater|check"] = {updater_check, true};
    m["plugin:updater|download"] = {updater_download, true};
    m["plugin:updater|install"] = {updater_install, true};
    m["plugin:updater|download_and_install"] = {updater_download_and_install, true};
    return t;
  }();
  return *table;
}

}  // namespace

// Gives none for a name it does not know, which includes "visible" and "fullscreen", as
// `window_flag` answers those itself. The keys are views of string literals, so they stay valid
// for the life of the map.
std::optional<WindowQuery> window_query_named(std::string_view what) {
  static const std::map<std::string_view, WindowQuery> names{
      {"always_on_top", WindowQuery::always_on_top},
      {"closable", WindowQuery::closable},
      {"decorated", WindowQuery::decorated},
      {"enabled", WindowQuery::enabled},
      {"focused", WindowQuery::focused},
      {"maximizable", WindowQuery::maximizable},
      {"maximized", WindowQuery::maximized},
      {"minimizable", WindowQuery::minimizable},
      {"minimized", WindowQuery::minimized},
      {"resizable", WindowQuery::resizable},
  };
  auto it = names.find(what);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Checks the name first, then the shape of the arguments, and only then runs a handler, so an
// unknown command is reported as such whatever its arguments are. Each path must complete the slot
// once, either here or in the posted task.
void answer_plugin_call(AppContext& ctx, std::string_view window, const std::string& cmd, const CallArgs& args,
                        AnswerSlot answer) {
  auto it = handlers().find(cmd);
  if (it == handlers().end()) {
    answer.complete(std::unexpected(command_not_found_text(cmd)));
    return;
  }
  if (auto refusal = non_object_arguments_refusal(cmd, args)) {
    answer.complete(std::unexpected(std::move(*refusal)));
    return;
  }
  const Entry& entry = it->second;
  if (!entry.slow) {
    answer.complete(entry.handler(ctx, window, cmd, args));
    return;
  }
  // The task may run after this function has returned, so the window's name, the command and the
  // arguments are copied and the answer slot is moved in. The table entry can be held by reference
  // because the table is never freed; the context is held by reference too and must outlive the
  // tasks in the pool.
  ctx.blocking.post([&ctx, &entry, window = std::string(window), cmd, args, answer = std::move(answer)]() mutable {
    answer.complete(entry.handler(ctx, window, cmd, args));
  });
}

}  // namespace morvika::app
