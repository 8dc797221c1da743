// Which events are logged: a list of directives in the SPDLOG_LEVEL syntax, "info,durnavi_agent_core=debug".
// A bare level applies to every target; "target=level" applies to targets inside that module path (the
// path itself or anything below it at a "::" boundary), and the most specific matching path wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.hpp"
#include "util/result.hpp"

namespace morvika::log {

inline constexpr std::string_view kDefaultLogFilter = "info,durnavi_agent_core=debug,zelvano_morvika=debug";
inline constexpr const char* kLogFilterEnvVar = "SPDLOG_LEVEL";

class Filter {
 public:
  // Level names: trace, debug, info, warn (or warning), error, off; any case. Blank directives are skipped;
  // a text without any directive is not a filter.
  static Result<Filter> parse(std::string_view text);
  // The environment variable's filter when it holds a valid one, else the default.
  static Filter from_environment();

  bool enabled(Level level, std::string_view target) const;

 private:
  static constexpr int kOff = 5;
  struct Directive {
    std::string target;
    int level;
  };
  std::optional<int> everything_;
  std::vector<Directive> targets_;  // longest path first, one directive per path
};

}  // namespace morvika::log
