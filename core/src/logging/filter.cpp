/*
 * Turns a filter text into level rules and answers whether an event of a given level and target is
 * logged. Parsing is all or nothing: one bad directive rejects the whole text, and a rejected
 * environment value gives way to the built-in default. Parsed paths are sorted longest first, and
 * the lookup relies on that order because it stops at the first path that matches. The bare level
 * serves the targets that no path matched.
 */
#include "logging/filter.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace morvika::log {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<int> parse_level(std::string_view text) {
  std::string lower;
  for (char c : trim(text)) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "trace") return static_cast<int>(Level::trace);
  if (lower == "debug") return static_cast<int>(Level::debug);
  if (lower == "info") return static_cast<int>(Level::info);
  if (lower == "warn" || lower == "warning") return static_cast<int>(Level::warn);
  if (lower == "error") return static_cast<int>(Level::error);
  if (lower == "off") return 5;
  return std::nullopt;
}

// The match must end at a module boundary: for the path "a::b", the targets "a::b" and "a::b::c"
// are inside, while "a::bc" is not.
bool inside(std::string_view target, std::string_view path) {
  if (target.size() < path.size() || target.substr(0, path.size()) != path) return false;
  return target.size() == path.size() || target.substr(path.size(), 2) == "::";
}

}  // namespace

Result<Filter> Filter::parse(std::string_view text) {
  Filter f;
  bool any = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view part =
        trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(part);
      if (!level) return fail("gecersiz log seviyesi: {}", part);
      f.everything_ = *level;
    } else {
      std::string_view target = trim(part.substr(0, eq));
      auto level = parse_level(part.substr(eq + 1));
      if (target.empty() || !level) return fail("gecersiz log filtresi yonergesi: {}", part);
      auto same =
          std::find_if(f.targets_.begin(), f.targets_.end(), [&](const Directive& d) { return d.target == target; });
      // A repeated path keeps its last level: "a=info,a=debug" leaves one directive, at debug.
      if (same != f.targets_.end()) {
        same->level = *level;
      } else {
        f.targets_.push_back({std::string(target), *level});
      }
    }
    any = true;
  }
  if (!any) return fail("bos log filtresi");
  // Paths that match the same target are prefixes of one another, so the longer one is the more
  // specific and has to come first for enabled().
  std::stable_sort(f.targets_.begin(), f.targets_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return f;
}

Filter Filter::from_environment() {
  if (const char* value = std::getenv(kLogFilterEnvVar)) {
    if (auto f = parse(value)) return std::move(*f);
  }
  auto f = parse(kDefaultLogFilter);
  MORVIKA_VERIFY(f.has_value(), "varsayilan log filtresi gecersiz");
  return std::move(*f);
}

bool Filter::enabled(Level level, std::string_view target) const {
  int wanted = static_cast<int>(level);
  // The first match decides even when it refuses: with "info,a=error", a warn event (3) in "a::b"
  // is held against 4 and dropped, although the bare info (2) would pass it.
  for (const auto& d : targets_)
    if (inside(target, d.target)) return d.level != kOff && wanted >= d.level;
  return everything_ && *everything_ != kOff && wanted >= *everything_;
}

}  // namespace morvika::log
