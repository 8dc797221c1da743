#include "navigation_policy.hpp"

#include <array>
#include <cctype>
#include <string>

namespace morvika::app {
namespace {

// The scheme of a URI in lower case, or empty when it has none ("scheme:" with RFC 3986 characters).
std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (char c : uri.substr(0, colon)) {
    auto u = static_cast<unsigned char>(c);
    bool ok = std::isalpha(u) || (!scheme.empty() && (std::isdigit(u) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme.push_back(static_cast<char>(std::tolower(u)));
  }
  return scheme;
}

// The origin itself, or the origin followed by a path, a query or a fragment: "morvika://localhost.evil/" is
// another host.
bool on_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// What a frame starts from before it loads anything; no content of its own.
bool empty_frame_document(std::string_view uri) {
  return uri == "about:blank" || uri == "about:srcdoc";
}

}  // namespace

bool is_outside_link(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  std::string scheme = scheme_of(uri);
  for (auto s : kSchemes) {
    if (scheme == s) return true;
  }
  return false;
}

NavigationVerdict decide_navigation(const NavigationRequest& request, std::string_view app_origin) {
  if (!request.new_window && (on_origin(request.uri, app_origin) || empty_frame_document(request.uri)))
    return NavigationVerdict::load;
  if (request.followed_link && is_outside_link(request.uri)) return NavigationVerdict::open_outside;
  return NavigationVerdict::refuse;
}

}  // namespace morvika::app
