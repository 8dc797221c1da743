/*
 * Decides which shell commands a page may call, and with which paths and URLs. Capabilities are
 * expanded through a built-in permission catalog into a table keyed by
 * "plugin:<module>|<command>", with the window patterns and scope of each command, plus one global
 * scope per plugin. Queries then read only those tables. Whether a command is granted and whether
 * its argument is in scope are separate questions: the path and URL tests do not look at the
 * window or the page, so a caller needs the command check as well.
 */
#include "app_config/capabilities.hpp"

#include <set>
#include <variant>

#include "app_config/app_config.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

// A permission of the shell's catalog: it names other permissions (a set), allows commands of its module,
// or only adds URL entries to its plugin's global scope.
struct Permission {
  // Full catalog names; each must have its own entry, or resolving a set that includes it fails.
  std::vector<std::string_view> includes;
  // Bare names: resolve_capabilities puts the module in front, taken from the name of the
  // permission itself.
  std::vector<std::string_view> commands;
  // These go to the whole plugin, not to one command.
  std::vector<std::string_view> global_urls;
};

using Catalog = std::map<std::string_view, Permission, std::less<>>;

// The catalog of the shell's permissions: the default set of each core module and plugin, and the single
// permissions the capability list uses.
const Catalog& catalog() {
  // Keys and values are views of string literals, which live as long as the program; a view of a
  // temporary string here would dangle. The key also fixes the address of the commands: "show"
  // under "core:window:allow-show" becomes "plugin:window|show", so renaming a key's module moves
  // its commands.
  static const Catalog c = {
      {"core:default",
       {{"core:app:default", "core:event:default", "core:image:default", "core:menu:default", "core:path:default",
         "core:resources:default", "core:tray:default", "core:webview:default", "core:window:default"},
        {},
        {}}},
      {"core:app:default",
       {{},
        {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener"},
        {}}},
      {"core:event:default", {{}, {"listen", "unlisten", "emit", "emit_to"}, {}}},
      {"core:image:default", {{}, {"new", "from_bytes", "from_path", "rgba", "size"}, {}}},
      {"core:menu:default",
       {{},
        {"new",
         "append",
         "prepend",
         "insert",
         "remove",
         "remove_at",
         "items",
         "get",
         "popup",
         "create_default",
         "set_as_app_menu",
         "set_as_window_menu",
         "text",
         "set_text",
         "is_enabled",
         "set_enabled",
         "set_accelerator",
         "set_as_windows_menu_for_nsapp",
         "set_as_help_menu_for_nsapp",
         "is_checked",
         "set_checked",
         "set_icon"},
        {}}},
      {"core:path:default",
       {{}, {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}, {}}},
      {"core:resources:default", {{}, {"close"}, {}}},
      {"core:tray:default",
       {{},
        {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
         "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
        {}}},
      {"core:webview:default",
       {{}, {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}, {}}},
      {"core:window:default",
       {{},
        {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
         "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
         "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
         "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
         "is_always_on_top", "internal_toggle_maximize"},
        {}}},
      {"core:window:allow-set-fullscreen", {{}, {"set_fullscreen"}, {}}},
      {"core:window:allow-show", {{}, {"show"}, {}}},
      {"core:window:allow-hide", {{}, {"hide"}, {}}},
      {"core:window:allow-close", {{}, {"close"}, {}}},
      {"core:window:allow-minimize", {{}, {"minimize"}, {}}},
      {"core:window:allow-unminimize", {{}, {"unminimize"}, {}}},
      {"autostart:default", {{"autostart:allow-enable", "autostart:allow-disable", "autostart:allow-is-enabled"}, {}, {}}},
      {"autostart:allow-enable", {{}, {"enable"}, {}}},
      {"autostart:allow-disable", {{}, {"disable"}, {}}},
      {"autostart:allow-is-enabled", {{}, {"is_enabled"}, {}}},
      // Asking, confirming and messaging all travel as the one message command.
      {"dialog:default",
       {{"dialog:allow-ask", "dialog:allow-confirm", "dialog:allow-message", "dialog:allow-save", "dialog:allow-open"},
        {},
        {}}},
      {"dialog:allow-ask", {{}, {"message"}, {}}},
      {"dialog:allow-confirm", {{}, {"message"}, {}}},
      {"dialog:allow-message", {{}, {"message"}, {}}},
      {"dialog:allow-save", {{}, {"save"}, {}}},
      {"dialog:allow-open", {{}, {"open"}, {}}},
      {"opener:default", {{"opener:allow-open-url", "opener:allow-reveal-item-in-dir", "opener:allow-default-urls"}, {}, {}}},
      {"opener:allow-open-url", {{}, {"open_url"}, {}}},
      {"opener:allow-reveal-item-in-dir", {{}, {"reveal_item_in_dir"}, {}}},
      {"opener:allow-open-path", {{}, {"open_path"}, {}}},
      {"opener:allow-default-urls", {{}, {}, {"mailto:*", "tel:*", "http://*", "https://*"}}},
      {"process:default", {{"process:allow-exit", "process:allow-restart"}, {}, {}}},
      {"process:allow-exit", {{}, {"exit"}, {}}},
      {"process:allow-restart", {{}, {"restart"}, {}}},
      {"updater:default",
       {{"updater:allow-check", "updater:allow-download", "updater:allow-install",
         "updater:allow-download-and-install"},
        {},
        {}}},
      {"updater:allow-check", {{}, {"check"}, {}}},
      {"updater:allow-download", {{}, {"download"}, {}}},
      {"updater:allow-install", {{}, {"install"}, {}}},
      {"updater:allow-download-and-install", {{}, {"download_and_install"}, {}}},
  };
  return c;
}

// "core:window:allow-show" -> "window"; "opener:default" -> "opener".
std::string_view module_of(std::string_view permission) {
  std::string_view rest = permission;
  if (rest.starts_with("core:")) rest.remove_prefix(5);
  // Without a colon find gives npos, and the whole remainder is the module.
  return rest.substr(0, rest.find(':'));
}

// The command must start with "plugin:": the prefix is cut by length without a test, and substr
// throws on a shorter text. combined_scope tests it first.
std::string_view plugin_of(std::string_view command) {
  // "plugin:opener|open_path" -> "opener"
  std::string_view rest = command.substr(std::string_view("plugin:").size());
  return rest.substr(0, rest.find('|'));
}

Result<std::vector<ScopeEntry>> read_scope_entries(const Json& list, std::string_view what) {
  std::vector<ScopeEntry> out;
  // read_grants passes null for an absent `allow` or `deny`, which means no entries.
  if (list.is_null()) return out;
  if (!list.is_array()) return fail("`{}` must be a list", what);
  for (const auto& e : list) {
    ScopeEntry entry;
    if (e.contains("path") && e["path"].is_string()) entry.path = e["path"].get<std::string>();
    if (e.contains("url") && e["url"].is_string()) entry.url = e["url"].get<std::string>();
    // One entry may carry both a path and a url; the path and URL tests each look at their own
    // half. A value that is not a string counts as absent here.
    if (!entry.path && !entry.url) return fail("`{}` entries need a path or a url", what);
    out.push_back(std::move(entry));
  }
  return out;
}

// One item of a capability's `permissions`, with the name not yet looked up in the catalog.
struct Grant {
  std::string permission;
  Scope scope;
};

// A plain string is a grant with an empty scope; the object form adds `allow` and `deny` lists to
// the name.
Result<std::vector<Grant>> read_grants(const Json& list) {
  if (!list.is_array()) return fail("`permissions` must be a list");
  std::vector<Grant> grants;
  for (const auto& p : list) {
    if (p.is_string()) {
      grants.push_back({p.get<std::string>(), {}});
      continue;
    }
    if (!p.is_object() || !p.contains("identifier") || !p["identifier"].is_string())
      return fail("a permission must be a name or an object with an identifier");
    Grant g{p["identifier"].get<std::string>(), {}};
    g.scope.allow = TRY(read_scope_entries(p.value("allow", Json()), "allow"));
    g.scope.deny = TRY(read_scope_entries(p.value("deny", Json()), "deny"));
    grants.push_back(std::move(g));
  }
  return grants;
}

std::string expand(std::string_view pattern, const ScopeDirs& dirs) {
  struct Var {
    std::string_view name;
    const std::filesystem::path& dir;
  } vars[] = {{"$CONFIG", dirs.config}, {"$APPCACHE", dirs.app_cache}, {"$HOME", dirs.home}};
  for (const auto& v : vars) {
    if (pattern.starts_with(v.name) && (pattern.size() == v.name.size() || pattern[v.name.size()] == '/'))
      return v.dir.string() + std::string(pattern.substr(v.name.size()));
  }
  return std::string(pattern);
}

// '*' matches any text here: a URL pattern names a scheme and leaves the rest open.
bool url_match(std::string_view pattern, std::string_view text) {
  auto star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  if (!text.starts_with(pattern.substr(0, star))) return false;
  std::string_view rest = pattern.substr(star + 1);
  // The prefix test has shown that the text holds at least `star` characters, so substr stays in
  // range; i reaches size() so that the star can take everything.
  for (std::size_t i = star; i <= text.size(); ++i) {
    if (url_match(rest, text.substr(i))) return true;
  }
  return false;
}

// Consumes both views from the front, and recurses only at a star, once for each length the star
// could take. The whole text must be used up: a pattern that matches just a beginning fails.
bool glob_from(std::string_view p, std::string_view t) {
  while (!p.empty()) {
    // Tested before the single star, which would otherwise take the first half of "**" and stop at
    // a slash.
    if (p.starts_with("**")) {
      std::string_view rest = p.substr(2);
      for (std::size_t i = 0; i <= t.size(); ++i) {
        if (glob_from(rest, t.substr(i))) return true;
      }
      return false;
    }
    if (p.front() == '*') {
      std::string_view rest = p.substr(1);
      for (std::size_t i = 0; i <= t.size(); ++i) {
        if (glob_from(rest, t.substr(i))) return true;
        if (i < t.size() && t[i] == '/') break;
      }
      return false;
    }
    // '?' takes exactly one character and, like the single star, never a slash.
    if (t.empty() || (p.front() != '?' && p.front() != t.front()) || (p.front() == '?' && t.front() == '/'))
      return false;
    p.remove_prefix(1);
    t.remove_prefix(1);
  }
  return t.empty();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return glob_from(pattern, text);
}

std::string not_allowed_text(std::string_view command) {
  // The name is whatever the page sent: escaped and cut like every echoed value.
  return fmt::format("Command {} not allowed by ACL", quote_for_log(command));
}

// An unknown command, a foreign page and a window without a matching pattern all give the same
// refusal text.
Status Acl::check(std::string_view command, std::string_view window, bool local_page) const {
  auto it = commands_.find(command);
  // An entry marked local needs a page of the embedded interface; one that is not accepts either
  // kind of page.
  if (it != commands_.end() && (it->second.local ? local_page : true)) {
    for (const auto& pattern : it->second.windows) {
      if (glob_match(pattern, window)) return {};
    }
  }
  return fail(not_allowed_text(command));
}

// Null when no granted permission added entries for this plugin. The pointer refers into the table
// and is valid while the Acl lives unchanged.
const Scope* Acl::global_scope(std::string_view plugin) const {
  auto it = global_scopes_.find(plugin);
  return it == global_scopes_.end() ? nullptr : &it->second;
}

// Builds a fresh copy, the command's own entries followed by those of its plugin. A command
// missing from the table still gets the plugin's entries.
Scope Acl::combined_scope(std::string_view command) const {
  Scope scope;
  if (auto it = commands_.find(command); it != commands_.end()) scope = it->second.scope;
  if (command.starts_with("plugin:")) {
    if (const Scope* global = global_scope(plugin_of(command))) {
      scope.allow.insert(scope.allow.end(), global->allow.begin(), global->allow.end());
      scope.deny.insert(scope.deny.end(), global->deny.begin(), global->deny.end());
    }
  }
  return scope;
}

bool Acl::path_allowed(std::string_view command, const std::filesystem::path& path, const ScopeDirs& dirs) const {
  if (!path.is_absolute()) return false;
  for (const auto& part : path) {
    if (part == "." || part == "..") return false;
  }
  Scope scope = combined_scope(command);
  std::string text = path.string();
  // Entries that hold only a URL are passed over, for deny as for allow.
  auto matches = [&](const ScopeEntry& e) { return e.path && glob_match(expand(*e.path, dirs), text); };
  if (std::ranges::any_of(scope.deny, matches)) return false;
  // With no allow entry nothing is allowed: an empty scope refuses every path.
  return std::ranges::any_of(scope.allow, matches);
}

bool Acl::url_allowed(std::string_view command, std::string_view url) const {
  Scope scope = combined_scope(command);
  // URLs are compared as sent, case included, and scope variables are not expanded in these
  // patterns.
  auto matches = [&](const ScopeEntry& e) { return e.url && url_match(*e.url, url); };
  if (std::ranges::any_of(scope.deny, matches)) return false;
  return std::ranges::any_of(scope.allow, matches);
}

Result<Acl> resolve_capabilities(const std::vector<Json>& capabilities) {
  Acl acl;
  for (const auto& cap : capabilities) {
    if (!cap.is_object()) return fail("a capability must be an object");
    std::string id = cap.value("identifier", std::string("?"));
    // A capability without `windows` gets an empty list: it adds its commands to the table but no
    // window that may call them.
    auto windows = TRY(JsonValue<std::vector<std::string>>::read(cap.value("windows", Json::array()))
                           .context(fmt::format("capability {}: `windows`", id)));
    bool local = cap.value("local", true);
    auto grants = TRY(read_grants(cap.value("permissions", Json::array())).context(fmt::format("capability {}", id)));

    // Expand each granted permission, sets recursively; the scope given with a grant belongs to every
    // command that grant allows.
    for (const auto& grant : grants) {
      // Names still to expand. The first is a view into `grant`, which outlives the walk; the
      // others point into the catalog.
      std::vector<std::string_view> stack{grant.permission};
      // Starts anew with each grant, so a permission reached twice through sets counts once per
      // grant, and sets that included each other could not loop.
      std::set<std::string_view> seen;
      while (!stack.empty()) {
        std::string_view name = stack.back();
        stack.pop_back();
        if (!seen.insert(name).second) continue;
        auto it = catalog().find(name);
        if (it == catalog().end()) return fail("capability {}: unknown permission `{}`", id, name);
        const Permission& p = it->second;
        for (auto inc : p.includes) stack.push_back(inc);
        std::string_view module = module_of(name);
        for (auto cmd : p.commands) {
          // Creates the entry on first sight and otherwise adds to it: dialog's ask, confirm and
          // message permissions all lead to "plugin:dialog|message". Windows and scopes are kept
          // per command, not per grant, so a scope given in one capability also counts for windows
          // named in another.
          auto& entry = acl.commands_[fmt::format("plugin:{}|{}", module, cmd)];
          for (const auto& w : windows) {
            if (std::ranges::find(entry.windows, w) == entry.windows.end()) entry.windows.push_back(w);
          }
          entry.local = local;
          auto& s = entry.scope;
          // A scope given with a set reaches every command below it: one on "opener:default"
          // applies to both open_url and reveal_item_in_dir.
          s.allow.insert(s.allow.end(), grant.scope.allow.begin(), grant.scope.allow.end());
          s.deny.insert(s.deny.end(), grant.scope.deny.begin(), grant.scope.deny.end());
        }
        for (auto url : p.global_urls) {
          acl.global_scopes_[std::string(module)].allow.push_back({std::nullopt, std::string(url)});
        }
      }
    }
  }
  return acl;
}

// Picks the embedded files by their folder and resolves them together. If none is selected the
// table is empty and every command is refused.
Result<Acl> compiled_acl() {
  const AppConfig& config = compiled_app_config();
  std::vector<Json> capabilities;
  for (const auto& file : compiled_config_files()) {
    if (!file.name.starts_with("capabilities/")) continue;
    Json cap = TRY(parse_json(file.bytes).context(fmt::format("{} okunamadi", file.name)));
    // An empty list of capabilities to use means every compiled-in capability applies.
    std::string id = cap.is_object() ? cap.value("identifier", std::string()) : std::string();
    // The configuration lists capabilities by their `identifier`, not by file name. An unselected
    // file is skipped before its permissions are looked at, though it must still parse.
    if (!config.capability_files.empty() && std::ranges::find(config.capability_files, id) == config.capability_files.end())
      continue;
    capabilities.push_back(std::move(cap));
  }
  return resolve_capabilities(capabilities);
}

}  // namespace morvika::app
