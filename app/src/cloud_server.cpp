/*
 * Checks an address from the environment by cutting it apart: scheme, one trailing slash, port,
 * then host. The host is compared as text, with no name lookup, and every refusal gives the same
 * message.
 */
#include "cloud_server.hpp"

#include <cstdlib>

#include "util/input_check.hpp"

namespace morvika::app {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool loopback_ipv4(std::string_view host) {
  int parts = 0;
  bool first_is_127 = false;
  while (true) {
    auto dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    // Digits and length come before std::stoi, which throws on empty or oversized text.
    if (!all_digits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0) first_is_127 = part == "127";
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first_is_127;
}

bool loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || loopback_ipv4(host);
}

}  // namespace

Result<std::string> loopback_cloud_server(std::string_view value) {
  auto refuse = [&] {
    return fail("{} yalnizca bu makinedeki (127.0.0.1, localhost, [::1]) bir http adresi olabilir: {}",
                kCloudServerVariable, quote_for_log(value));
  };
  constexpr std::string_view kScheme = "http://";
  if (!value.starts_with(kScheme)) return refuse();
  std::string_view rest = value.substr(kScheme.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string_view host = rest;
  // The last colon of "[::1]" belongs to the address, so a closing bracket at the end means no
  // port; "[::1]:8080" is split before 8080.
  if (auto colon = rest.rfind(':'); colon != std::string_view::npos && !rest.ends_with(']')) {
    std::string_view port = rest.substr(colon + 1);
    if (!all_digits(port) || port.size() > 5) return refuse();
    int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return refuse();
    host = rest.substr(0, colon);
  }
  if (!loopback_host(host)) return refuse();
  return std::string(kScheme) + std::string(rest);
}

Result<std::optional<std::string>> runtime_cloud_server() {
  const char* raw = std::getenv(std::string(kCloudServerVariable).c_str());
  if (raw == nullptr || *raw == '\0') return std::optional<std::string>();
  return std::optional<std::string>(TRY(loopback_cloud_server(raw)));
}

}  // namespace morvika::app
