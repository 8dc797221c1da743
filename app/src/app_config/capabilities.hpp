// What the page may call of the window shell itself: the shell's own commands and its plugins' commands
// are addressed as "plugin:<module>|<command>" and each is checked against the capability list compiled
// in from app/config/capabilities/. The application's own commands never come here: they are not named in
// the list and are never tested against it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::app {

// One allowed or denied entry of a scope: a file path pattern or a URL pattern.
struct ScopeEntry {
  std::optional<std::string> path;  // "$CONFIG/**"
  std::optional<std::string> url;   // "https://*"
  friend bool operator==(const ScopeEntry&, const ScopeEntry&) = default;
};

struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct ResolvedCommand {
  std::vector<std::string> windows;  // window label patterns
  bool local = true;                 // pages of the embedded interface only
  Scope scope;                       // the command's own scope (the opener's open_path)
};

// Where the scope variables point.
struct ScopeDirs {
  std::filesystem::path config;     // $CONFIG: the user's configuration directory
  std::filesystem::path app_cache;  // $APPCACHE
  std::filesystem::path home;       // $HOME
};

class Acl {
 public:
  // Allowed when the command is in the table for a window whose label matches and for the page's origin.
  // Refused: "Command {} not allowed by ACL" with the name as sent, escaped (quote_for_log).
  Status check(std::string_view command, std::string_view window, bool local_page) const;

  // Whether a path may be handed to the command, by its command scope and its plugin's global scope; a
  // deny entry wins over every allow entry. A path with "." or ".." components is never allowed.
  bool path_allowed(std::string_view command, const std::filesystem::path& path, const ScopeDirs& dirs) const;
  // Whether a URL may be handed to the command, by the same rules.
  bool url_allowed(std::string_view command, std::string_view url) const;

  const std::map<std::string, ResolvedCommand, std::less<>>& commands() const { return commands_; }
  const Scope* global_scope(std::string_view plugin) const;

 private:
  friend Result<Acl> resolve_capabilities(const std::vector<Json>& capabilities);
  Scope combined_scope(std::string_view command) const;
  std::map<std::string, ResolvedCommand, std::less<>> commands_;
  std::map<std::string, Scope, std::less<>> global_scopes_;
};

// "Command {} not allowed by ACL".
std::string not_allowed_text(std::string_view command);

// Expands every permission of the capabilities into the commands it allows, keyed by their plugin-qualified
// names. An unknown permission fails.
Result<Acl> resolve_capabilities(const std::vector<Json>& capabilities);

// The capability list compiled into this program, resolved.
Result<Acl> compiled_acl();

// Glob matching of scope patterns: "*" matches within one path segment, "**" across segments.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace morvika::app
