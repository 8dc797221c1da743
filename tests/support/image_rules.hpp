// The product-image download rules for tests: the real rules, except that one loopback fake server may stand
// in for a public host; and an HTTP client that resolves chosen names itself, as /etc/hosts would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pos/images/image_url.hpp"
#include "util/http.hpp"

namespace morvika::testing {

// Whether `address` is 127.0.0.1 on `port`.
bool is_loopback_port(const sockaddr* address, int port);

// The real rules, with "http://127.0.0.1:{port}/…" and connections to 127.0.0.1:{port} let through.
pos::ImageFetchRules image_rules_allowing(int port);

// Hands every request to `inner` with `resolve` entries ("host:port:address") added.
class ResolvingHttpClient final : public HttpClient {
 public:
  ResolvingHttpClient(std::shared_ptr<HttpClient> inner, std::vector<std::string> resolve)
      : inner_(std::move(inner)), resolve_(std::move(resolve)) {}
  Result<HttpResponse> send(const HttpRequest& request) override;
  Result<StreamResult> stream(const HttpRequest& request, const StreamOptions& options,
                              const std::function<void(std::string_view)>& on_chunk) override;

 private:
  HttpRequest with_names(const HttpRequest& request) const;
  std::shared_ptr<HttpClient> inner_;
  std::vector<std::string> resolve_;
};

}  // namespace morvika::testing
