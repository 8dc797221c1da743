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

// A token refused wherever it comes in and before it is sent, and the reason given.
struct RefusedToken {
  std::string what;
  std::string token;
  std::string reason;
};

// The hostile tokens above, and a mebibyte of token (a key store answering with one), far past the longest
// taken (4096 bytes), which no request could carry. Its letters are no hex digits, so that a fallback file
// holding it as plain text is read as the token itself.
inline std::vector<RefusedToken> refused_tokens() {
  std::vector<RefusedToken> out;
  for (auto& hostile : hostile_tokens())
    out.push_back({hostile.what, hostile.token, "cihaz jetonu gecersiz karakter iceriyor"});
  out.push_back({"1 MiB", std::string(1 << 20, 'x'), "cihaz jetonu çok uzun (1048576 bayt; en çok 4096 bayt olabilir)"});
  return out;
}

}  // namespace morvika::testing
