/*
 * Runs the cloud side of pairing: it asks for a pair of codes, then turns each polled token answer
 * into a state and, on a grant, a ready configuration. Both requests normalise the host, build
 * their POST through one helper and send it with a client made for that call, so they share no
 * state. Reading a token answer is split from sending the request, so poll_device_token needs only
 * a status and a body. For a device paired again, keep_device_settings lays the settings found on
 * it over the fresh configuration.
 */
#include "config/device_login.hpp"

#include <fmt/format.h>

#include <limits>

#include "config/token_check.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"

namespace morvika::config {
namespace {

constexpr std::string_view kAuthorizePath = "/api/v1/device/authorize";
constexpr std::string_view kTokenPath = "/api/v1/device/token";
constexpr std::uint16_t kTooManyRequests = 429;

// Both request functions call this before anything else, so a host that normalises to nothing
// fails before a client is made.
Result<std::string> device_login_base(std::string_view host) {
  std::string base = normalize_api_base(host);
  if (base.empty()) return fail("sunucu adresi boş");
  return base;
}

HttpRequest device_login_request(std::string url, const Json& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.timeout = kDeviceLoginTimeout;
  request.user_agent = std::string(kDeviceLoginUserAgent);
  request.json(body);
  return request;
}

// Strict reading: one JSON value with nothing after it, a known key at most once.
template <class R>
Result<R> read_answer(std::string_view body) {
  return read_answer_value<R>(TRY(parse_answer_document(body)));
}

// Gives none for a non-object, a missing key or a value that is not text, so it can be called on
// the null that poll_device_token substitutes for an unreadable body.
std::optional<std::string> text_member(const Json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<std::shared_ptr<HttpClient>> device_login_client() {
  auto client = make_http_client();
  if (!client) return fail("HTTP istemcisi olusturulamadi");
  return client;
}

Result<DeviceAuthorization> request_device_authorization(std::string_view host,
                                                         const std::optional<std::string>& device_name) {
  std::string base = TRY(device_login_base(host));
  Json body = Json::object();
  if (device_name && !is_blank(*device_name)) body["deviceName"] = std::string(trim_ws(*device_name));

  auto client = TRY(device_login_client());
  auto answer = client->send(device_login_request(join_url(base, kAuthorizePath), body));
  if (!answer) return fail(std::move(answer.error()).wrap("device/authorize çağrılamadı"));
  // Tested before the general status check so that staff are told to wait. Here 429 is an error,
  // whereas for a token request it only means pending.
  if (answer->status == kTooManyRequests) return fail("çok fazla deneme — biraz bekleyip tekrar deneyin");
  if (!answer->ok()) return fail("device/authorize hatası: HTTP {}", answer->status);

  auto parsed = read_answer<DeviceAuthorization>(answer->body);
  if (!parsed) return fail(parsed.error().wrap("device/authorize cevabı çözümlenemedi"));
  DeviceAuthorization auth = std::move(*parsed);
  // The strict reading proves only that both keys hold text; a blank one would still pass it.
  if (is_blank(auth.device_code) || is_blank(auth.user_code)) return fail("device/authorize: eksik kod alanları");
  auth.interval = std::max(auth.interval, kMinPollIntervalSeconds);
  return auth;
}

Result<DeviceTokenPoll> request_device_token(std::string_view host, std::string_view device_code) {
  std::string base = TRY(device_login_base(host));
  std::string_view code = trim_ws(device_code);
  if (code.empty()) return fail("device_code boş");

  auto client = TRY(device_login_client());
  auto answer = client->send(device_login_request(join_url(base, kTokenPath), Json{{"deviceCode", code}}));
  if (!answer) return fail(std::move(answer.error()).wrap("device/token çağrılamadı"));
  // A status outside the 16-bit range cannot come from HTTP; it reads as a server failure.
  auto status = answer->status >= 0 && answer->status <= std::numeric_limits<std::uint16_t>::max()
                    ? static_cast<std::uint16_t>(answer->status)
                    : std::uint16_t{500};
  return poll_device_token(status, answer->body);
}

Result<DeviceTokenPoll> poll_device_token(std::uint16_t status, std::string_view body) {
  // An unreadable body becomes JSON null instead of an error, so the status can still decide: a
  // 429 with an HTML page is pending, and a 502 fails with its number. A 2xx body is parsed a
  // second time below, strictly.
  Json value = parse_json(body).value_or(Json());
  std::optional<std::string> code = text_member(value, "code");
  if (!code) code = text_member(value, "error");

  DeviceTokenPoll poll;
  if (code == "access_denied") {
    poll.state = DeviceTokenPoll::State::denied;
    return poll;
  }
  if (code == "expired_token") {
    poll.state = DeviceTokenPoll::State::expired;
    return poll;
  }
  // Denied and expired are tested first, so a 429 that carries access_denied is reported as
  // denied, not as pending.
  if (code == "authorization_pending" || status == kTooManyRequests) {
    poll.state = DeviceTokenPoll::State::pending;
    return poll;
  }
  if (status < 200 || status > 299) {
    std::optional<std::string> error = text_member(value, "error");
    return fail("device/token hatası (HTTP {}): {}", status, error ? quote_for_log(*error) : "bilinmeyen hata");
  }

  auto parsed = read_answer<DeviceTokenGranted>(body);
  if (!parsed) return fail(parsed.error().wrap("device/token onay cevabı çözümlenemedi"));
  const DeviceTokenGranted& granted = *parsed;
  if (is_blank(granted.device_token)) return fail("device/token: deviceToken boş");
  if (is_blank(granted.api_base)) return fail("device/token: apiBase boş");
  // A token that could write header lines of its own, or that no request could carry, is refused here,
  // before anything of the grant is kept.
  auto token = checked_device_token(granted.device_token);
  if (!token) return fail(std::move(token.error()).wrap("device/token"));

  poll.state = DeviceTokenPoll::State::granted;
  poll.target = granted.target && !is_blank(*granted.target) ? *granted.target : default_kitchen_target();
  // grant_config copies the token as it was received; the next line replaces it with the trimmed
  // and checked one, so these two must stay in this order.
  poll.config = grant_config(granted, poll.target);
  poll.config.device_token = std::move(*token);
  poll.capabilities = granted.capabilities.value_or(DeviceCapabilities{});
  return poll;
}

std::optional<std::int64_t> grant_tenant_id(const Json& value) {
  if (value.is_number_integer()) {
    // is_number_integer also holds for unsigned values, which can exceed the signed range:
    // 9223372036854775807 passes, while 9223372036854775808 gives none instead of wrapping to a
    // negative id.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (!value.is_string()) return std::nullopt;
  return parse_i64_strict(trim_ws(value.get_ref<const std::string&>()));
}

Config grant_config(const DeviceTokenGranted& granted, std::string target) {
  // Every other field keeps the record's default: 2000 ms poll, 30000 ms heartbeat, PC857, 48 columns, no
  // dry run, not paused.
  Config config;
  config.api_base = granted.api_base;
  config.tenant_id = granted.tenant_id ? grant_tenant_id(*granted.tenant_id) : std::nullopt;
  config.device_token = granted.device_token;
  config.target = std::move(target);
  config.printer = PrinterConfig{"dry_run", std::nullopt, 9100, std::nullopt, std::nullopt};
  normalize_config(config);
  return config;
}

// Fields not listed here keep the grant's value. A new setting that belongs to the device must
// therefore be copied here too, or pairing again resets it to its default.
Config keep_device_settings(Config granted, const Config& found) {
  granted.printer = found.printer;
  granted.printers = found.printers;
  granted.poll_interval_ms = found.poll_interval_ms;
  granted.heartbeat_interval_ms = found.heartbeat_interval_ms;
  granted.charset = found.charset;
  granted.width = found.width;
  granted.dry_run = found.dry_run;
  granted.paused = found.paused;
  // The kept printers now stand beside the grant's target, which may differ from the one they were
  // set up with, so the record is normalised again.
  normalize_config(granted);
  return granted;
}

}  // namespace morvika::config
