// Pairing a new device with its cloud account by the device-code pattern: the device asks the cloud for a
// pair of codes, a person confirms the short user code on a screen that is already signed in, and the device
// learns by polling whether the pairing was granted. A grant brings the device token, the server address,
// the tenant, the print target and the capability flags.
//
// The two exchanges are plain JSON, neither signed nor carrying a bearer token. Their answers are read
// strictly: one JSON value and nothing after it, no key twice, integers only as non-negative JSON integers.
// The device token is a secret: it is never logged and never part of an error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::config {

inline constexpr std::chrono::milliseconds kDeviceLoginTimeout = std::chrono::seconds(15);
inline constexpr std::string_view kDeviceLoginUserAgent = "ZelvanoMorvika/2.0 (device-login)";
// The shortest pause between two polls that the device passes on to the interface.
inline constexpr std::uint64_t kMinPollIntervalSeconds = 3;

struct DeviceAuthorization {
  std::string device_code;  // kept by the device, never shown
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  std::uint64_t interval = 0;    // seconds
  std::uint64_t expires_in = 0;  // seconds

  static constexpr std::string_view kRecordName = "DeviceAuthorization";
  template <class V>
  static void fields(V& v) {
    v.required("deviceCode", &DeviceAuthorization::device_code);
    v.required("userCode", &DeviceAuthorization::user_code);
    v.required("verificationUri", &DeviceAuthorization::verification_uri);
    v.required("verificationUriComplete", &DeviceAuthorization::verification_uri_complete);
    v.required("interval", &DeviceAuthorization::interval);
    v.required("expiresIn", &DeviceAuthorization::expires_in);
  }
};

// A missing flag is false; null or any value but a boolean makes the answer unreadable.
struct DeviceCapabilities {
  bool reports = false;
  bool stock = false;
  bool menu_edit = false;
  bool discount_void = false;

  static constexpr std::string_view kRecordName = "DeviceCapabilities";
  template <class V>
  static void fields(V& v) {
    v.defaulted("reports", &DeviceCapabilities::reports, false);
    v.defaulted("stock", &DeviceCapabilities::stock, false);
    v.defaulted("menuEdit", &DeviceCapabilities::menu_edit, false);
    v.defaulted("discountVoid", &DeviceCapabilities::discount_void, false);
  }
  friend bool operator==(const DeviceCapabilities&, const DeviceCapabilities&) = default;
};

struct DeviceTokenGranted {
  std::string device_token;
  std::string api_base;
  std::optional<Json> tenant_id;  // an integer or a text holding one; null counts as absent
  std::optional<std::string> target;
  std::optional<DeviceCapabilities> capabilities;

  static constexpr std::string_view kRecordName = "DeviceTokenGranted";
  template <class V>
  static void fields(V& v) {
    v.required("deviceToken", &DeviceTokenGranted::device_token);
    v.required("apiBase", &DeviceTokenGranted::api_base);
    v.optional("tenantId", &DeviceTokenGranted::tenant_id);
    v.optional("target", &DeviceTokenGranted::target);
    v.optional("capabilities", &DeviceTokenGranted::capabilities);
  }
};

// The outcome of one token request.
struct DeviceTokenPoll {
  enum class State { pending, denied, expired, granted };
  State state = State::pending;
  // Granted only: the print target, the new configuration (device token included) and the flags.
  std::string target;
  Config config;
  DeviceCapabilities capabilities;
};

// A new client for one exchange; "HTTP istemcisi olusturulamadi" when none can be made.
Result<std::shared_ptr<HttpClient>> device_login_client();

// POST {base}/api/v1/device/authorize with {"deviceName": trimmed name} or {}. The interval comes back
// raised to at least 3 seconds.
Result<DeviceAuthorization> request_device_authorization(std::string_view host,
                                                         const std::optional<std::string>& device_name);

// POST {base}/api/v1/device/token with {"deviceCode": trimmed code}, read by poll_device_token.
Result<DeviceTokenPoll> request_device_token(std::string_view host, std::string_view device_code);

// Reads one token answer. The three answer codes (from "code" when it is a text, else from "error") decide
// before the status; 429 is pending; any other status outside 2xx fails; a 2xx body must be a grant, whose
// device token must pass checked_device_token (it is kept trimmed): "device/token: " and its reason (a
// control character, or longer than kDeviceTokenMaxBytes) otherwise, and nothing of the grant is used.
Result<DeviceTokenPoll> poll_device_token(std::uint16_t status, std::string_view body);

// The tenant id of a grant: a JSON integer within the signed 64-bit range, or a text that holds, after
// trimming, an optional sign and decimal digits within that range. Anything else is none.
std::optional<std::int64_t> grant_tenant_id(const Json& value);

// The fresh configuration of a grant: the dry-run printer at port 9100 as the one default entry for
// `target`, the default intervals, width and code page, normalised.
Config grant_config(const DeviceTokenGranted& granted, std::string target);

// A device paired again keeps what was set up on it: its printers, column width, code page, agent intervals,
// dry run and paused automatic printing. Of the grant's configuration only the cloud's part stays: the server
// address, the tenant, the device token and this device's print target. Normalised.
Config keep_device_settings(Config granted, const Config& found);

}  // namespace morvika::config
