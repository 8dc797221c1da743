/*
 * Builds the sync's HTTP requests, sends them one hop at a time and turns the answers into JSON.
 * cloud_get and cloud_post take a prepared request from bearer_request, add a body where there is
 * one and pass it to send_guarded, which compares the origin of a redirect target with that of the
 * first address before going on. An answer comes back with whatever status it has, so a caller
 * checks the status before choosing a parse function. The senders own their copy of the request,
 * which next_hop rewrites between hops.
 */
#include "pos/sync/cloud_request.hpp"

#include <algorithm>
#include <optional>

#include "config/token_check.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return out;
}

// The length of "scheme:" at the start of `url`, 0 when it does not start with a scheme.
std::size_t scheme_length(std::string_view url) {
  std::size_t i = 0;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (url.empty() || !alpha(url[0])) return 0;
  while (i < url.size() && (alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.'))
    ++i;
  return i < url.size() && url[i] == ':' ? i + 1 : 0;
}

// "scheme://authority" of an absolute http(s) URL, and where its path starts.
struct Split {
  std::string_view prefix;  // "scheme://authority"
  std::string_view rest;    // path, query and fragment
};

std::optional<Split> split_url(std::string_view url) {
  std::size_t s = scheme_length(url);
  if (s == 0 || url.substr(s, 2) != "//") return std::nullopt;
  std::size_t end = url.find_first_of("/?#", s + 2);
  if (end == std::string_view::npos) end = url.size();
  return Split{url.substr(0, end), url.substr(end)};
}

std::optional<Origin> origin_of(std::string_view url) {
  auto split = split_url(url);
  if (!split) return std::nullopt;
  std::size_t s = scheme_length(url);
  Origin o;
  o.scheme = ascii_lower(url.substr(0, s - 1));
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  std::string_view authority = split->prefix.substr(s + 2);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 address holds colons of its own, so the port is looked for only after the bracket:
  // "[::1]:81" gives the host "[::1]" and the port "81".
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  o.host = ascii_lower(host);
  if (port.empty()) {
    o.port = o.scheme == "https" ? 443 : 80;
  } else {
    // The sign is tested apart from the range, because "-0" and "+80" are numbers that lie within
    // it.
    auto n = parse_i64_strict(port);
    if (!n || *n < 0 || *n > 65535 || port.front() == '+' || port.front() == '-') return std::nullopt;
    o.port = static_cast<int>(*n);
  }
  return o;
}

// The absolute URL a Location header points to, seen from `current`.
std::string resolve_location(std::string_view current, std::string_view location) {
  if (scheme_length(location) > 0) return std::string(location);
  auto split = split_url(current);
  if (!split) return std::string(location);
  // Has to come before the test for a single "/", which such a location would also pass and then
  // be taken for a path on the current host.
  if (location.starts_with("//")) return std::string(current.substr(0, scheme_length(current))) + std::string(location);
  if (location.starts_with('/')) return std::string(split->prefix) + std::string(location);
  std::string_view path = split->rest.substr(0, split->rest.find_first_of("?#"));
  if (location.starts_with('?')) return std::string(split->prefix) + std::string(path) + std::string(location);
  // Without a slash in the path, rfind gives npos and adding 1 wraps to 0, so `dir` is empty and
  // "/" takes its place below. With the path "/a/b" and the location "c" the result ends in
  // "/a/c".
  std::string_view dir = path.substr(0, path.rfind('/') + 1);
  return std::string(split->prefix) + (dir.empty() ? "/" : std::string(dir)) + std::string(location);
}

// Appends `text` with ASCII letters, digits and the bytes of `kept` as they are, a blank as "+" when
// `blank_as_plus`, and every other byte as "%XX".
void append_escaped(std::string& out, std::string_view text, std::string_view kept, bool blank_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, because a negative char would index kHex out of bounds: the byte 0xC3 splits into 12
  // and 3 and becomes "%C3".
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 kept.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && blank_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void drop_header(HttpHeaders& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return equals_ignore_ascii_case(h.first, name); });
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (equals_ignore_ascii_case(k, name)) return v;
  return std::nullopt;
}

// Prepares `request` for the hop to `location`; an error when the target is not an http(s) address.
Status next_hop(HttpRequest& request, long status, std::string_view location, const std::optional<Origin>& first) {
  std::string next = resolve_location(request.url, location);
  auto origin = origin_of(next);
  if (!origin) return fail("yonlendirme adresi kabul edilmedi");
  // Both senders compare the origins before they call, so the header stays on their hops. The test
  // here keeps the token rule inside this function as well, for a caller that has not compared
  // them.
  if (!first || *origin != *first) drop_header(request.headers, "Authorization");
  // After a 303 the next request only fetches a result, so the body and the header describing it
  // go. The other followed statuses repeat method and body unchanged.
  if (status == 303) {
    if (request.method != "HEAD") request.method = "GET";
    request.body.clear();
    drop_header(request.headers, "Content-Type");
  }
  request.url = std::move(next);
  return {};
}

Result<HttpRequest> bearer_request(const config::Config& config, std::string method, std::string_view path) {
  if (!config::is_cloud_configured(config)) return fail("bulut baglantisi yapilandirilmamis");
  std::string token = TRY(bearer_token(config));
  HttpRequest req;
  req.method = std::move(method);
  // Joined as they stand: cloud_base ends without "/", so `path` must begin with one and already
  // be encoded.
  req.url = cloud_base(config) + std::string(path);
  req.timeout = kSyncRequestTimeout;
  req.bearer(token);
  return req;
}

}  // namespace

std::string cloud_base(const config::Config& config) {
  std::string_view base = config.api_base;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

Result<std::string> bearer_token(const config::Config& config) {
  return config::checked_device_token(config.device_token);
}

std::shared_ptr<HttpClient> http_client_sync() { return make_http_client(); }

Result<HttpResponse> cloud_get(HttpClient& client, const config::Config& config, std::string_view path_and_query) {
  HttpRequest req = TRY(bearer_request(config, "GET", path_and_query));
  return send_guarded(client, std::move(req));
}

Result<HttpResponse> cloud_post(HttpClient& client, const config::Config& config, std::string_view path,
                                const Json& body) {
  HttpRequest req = TRY(bearer_request(config, "POST", path));
  req.json(body);
  return send_guarded(client, std::move(req));
}

Result<HttpResponse> cloud_post(HttpClient& client, const config::Config& config, std::string_view path,
                                const OJson& body) {
  HttpRequest req = TRY(bearer_request(config, "POST", path));
  req.header("Content-Type", "application/json");
  req.body = to_text(body);
  return send_guarded(client, std::move(req));
}

Result<Json> parse_cloud_answer(const HttpResponse& res) {
  auto parsed = parse_answer_json(res.body);
  if (!parsed) return fail(std::string(kCloudAnswerUnreadable));
  return parsed;
}

Result<Json> parse_cloud_object(const HttpResponse& res) {
  Json parsed = TRY(parse_cloud_answer(res));
  if (!parsed.is_object()) return fail(std::string(kCloudAnswerNotObject));
  return parsed;
}

Result<OJson> parse_cloud_answer_document(const HttpResponse& res) {
  auto parsed = parse_answer_document(res.body);
  if (!parsed) return fail(std::string(kCloudAnswerUnreadable));
  if (!parsed->is_object()) return fail(std::string(kCloudAnswerNotObject));
  return parsed;
}

// Does not test for a 2xx itself: an error status with a blank body would also give the empty
// object, so the status has to be checked before the call. The blank test precedes parsing because
// an empty text is not valid JSON.
Result<Json> parse_cloud_acceptance(const HttpResponse& res) {
  if (res.status == 204 || is_blank(res.body)) return Json::object();
  return parse_cloud_object(res);
}

namespace {

bool is_read(const HttpRequest& request) {
  return request.method == "GET" || request.method == "HEAD";
}

}  // namespace

Result<HttpResponse> send_guarded(HttpClient& client, HttpRequest request) {
  // Worked out in a statement of its own: inside the call below, the request might already be
  // moved from when its method is read.
  const CloudRequestKind kind = is_read(request) ? CloudRequestKind::read : CloudRequestKind::write;
  return send_guarded(client, std::move(request), kind);
}

Result<HttpResponse> send_guarded(HttpClient& client, HttpRequest request, CloudRequestKind kind) {
  request.follow_redirects = false;
  const auto first = origin_of(request.url);
  for (int hop = 0;; ++hop) {
    HttpResponse res = TRY(client.send(request));
    const bool redirected = res.status >= 300 && res.status <= 399;
    // Tested before Location is looked at, so a 304 or a redirect without a target fails here too
    // instead of reaching the sender as an answer.
    if (redirected && kind == CloudRequestKind::write) return fail("{} (HTTP {})", kWriteRedirected, res.status);
    if (redirected && kind == CloudRequestKind::lookup) return fail("{} (HTTP {})", kLookupRedirected, res.status);
    auto location = res.header("Location");
    if (!is_followed_redirect(res.status) || !location || location->empty()) return res;
    // An unreadable target yields an empty optional, which differs from `first` and is refused.
    // `!first` is tested apart because two empty optionals compare equal, so an unreadable
    // starting address would match an unreadable target.
    if (!first || origin_of(resolve_location(request.url, *location)) != first)
      return fail("{} (HTTP {})", kReadRedirected, res.status);
    // Hops count from 0: ten redirects are followed, and one more in the eleventh answer fails.
    if (hop == kMaxRedirects) return fail("cok fazla yonlendirme ({})", kMaxRedirects);
    TRY(next_hop(request, res.status, *location, first));
  }
}

Result<StreamResult> stream_guarded(HttpClient& client, HttpRequest request, const StreamOptions& options,
                                    const std::function<void(std::string_view)>& on_chunk) {
  request.follow_redirects = false;
  const auto first = origin_of(request.url);
  for (int hop = 0;; ++hop) {
    StreamResult res = TRY(client.stream(request, options, on_chunk));
    auto location = find_header(res.headers, "Location");
    // A stream that ended in another way than `finished` goes back to the caller even with a
    // redirect status. There is no request kind here, so a redirect within the origin is followed
    // whatever the method.
    if (res.end != StreamEnd::finished || !is_followed_redirect(res.status) || !location || location->empty())
      return res;
    if (!first || origin_of(resolve_location(request.url, *location)) != first)
      return fail("{} (HTTP {})", kReadRedirected, res.status);
    if (hop == kMaxRedirects) return fail("cok fazla yonlendirme ({})", kMaxRedirects);
    TRY(next_hop(request, res.status, *location, first));
  }
}

std::string percent_encode(std::string_view text) {
  std::string out;
  append_escaped(out, text, "-._~", false);
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Works as the separator test because each pair writes at least "=", so `out` is empty only
    // before the first one, even when that pair's key and value are empty.
    if (!out.empty()) out.push_back('&');
    append_escaped(out, key, "*-._", true);
    out.push_back('=');
    append_escaped(out, value, "*-._", true);
  }
  return out;
}

}  // namespace morvika::pos
