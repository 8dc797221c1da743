/*
 * Lets one loopback port through the image download checks and leaves every other URL and address
 * to the real rules. The URL text and the socket address are judged by separate callbacks, and
 * both allow the same port.
 */
#include "support/image_rules.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace morvika::testing {

bool is_loopback_port(const sockaddr* address, int port) {
  if (address == nullptr || address->sa_family != AF_INET) return false;
  sockaddr_in v4{};
  // Copied instead of cast, so the alignment of the caller's sockaddr does not matter; the family
  // check above must come first.
  std::memcpy(&v4, address, sizeof v4);
  return ntohl(v4.sin_addr.s_addr) == INADDR_LOOPBACK && ntohs(v4.sin_port) == port;
}

pos::ImageFetchRules image_rules_allowing(int port) {
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  return {[base](std::string_view url) { return url.starts_with(base) || pos::image_url_allowed(url); },
          [port](const sockaddr* a) { return is_loopback_port(a, port) || pos::image_address_allowed(a); }};
}

HttpRequest ResolvingHttpClient::with_names(const HttpRequest& request) const {
  HttpRequest out = request;
  out.resolve.insert(out.resolve.end(), resolve_.begin(), resolve_.end());
  return out;
}

Result<HttpResponse> ResolvingHttpClient::send(const HttpRequest& request) {
  return inner_->send(with_names(request));
}

Result<StreamResult> ResolvingHttpClient::stream(const HttpRequest& request, const StreamOptions& options,
                                                 const std::function<void(std::string_view)>& on_chunk) {
  return inner_->stream(with_names(request), options, on_chunk);
}

}  // namespace morvika::testing
