// Device tokens a hostile or broken cloud may hand out, each of which would change the request it went into
// as it is: CR LF, a bare CR or a bare LF would start a header line of the token's own ("X-Enjekte: 1"), a NUL
// would cut the header short.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvika::testing {

// The header line the tokens below try to add.
inline constexpr std::string_view kInjectedHeader = "X-Enjekte";

struct HostileToken {
  std::string what;
  std::string token;
};

inline std::vector<HostileToken> hostile_tokens() {
  return {
      {"CR LF", "jeton\r\nX-Enjekte: 1"},
      {"CR", "jeton\rX-Enjekte: 1"},
      {"LF", "jeton\nX-Enjekte: 1"},
      {"NUL", std::string("jeton") + '\0' + "X-Enjekte: 1"},
  };
}

}  // namespace morvika::testing
