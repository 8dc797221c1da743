/*
 * Ties a device token to the server it was granted for and decides whether a caller may have it.
 * The store keeps token and address together as one JSON text; on the way back read_bound_token
 * checks the token, and device_token_for compares the addresses before handing it out. The store
 * itself sits in one process-wide slot, which is filled with the default on first use unless
 * set_device_token_store has put another there.
 */
#include "config/device_token.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "config/config.hpp"
#include "config/paths.hpp"
#include "config/token_check.hpp"
#include "logging/log.hpp"
#include "util/file.hpp"
#include "util/header_check.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace morvika::config {
namespace {

std::atomic<std::shared_ptr<DeviceTokenStore>>& slot() {
  static std::atomic<std::shared_ptr<DeviceTokenStore>> s{nullptr};
  return s;
}

std::shared_ptr<DeviceTokenStore> current() {
  auto s = slot().load();
  // Two threads may both find the slot empty and each make a store. The exchange lets one win, and
  // the loser takes the winner's from `expected`, so both go on with the same store.
  if (!s) {
    s = default_device_token_store();
    std::shared_ptr<DeviceTokenStore> expected;
    if (!slot().compare_exchange_strong(expected, s)) s = expected;
  }
  return s;
}

}  // namespace

Result<std::string> checked_device_token(std::string_view token) {
  token = trim_ws(token);
  if (token.size() > kDeviceTokenMaxBytes)
    return fail("cihaz jetonu çok uzun ({} bayt; en çok {} bayt olabilir)", token.size(), kDeviceTokenMaxBytes);
  if (!is_header_safe(token)) return fail("cihaz jetonu gecersiz karakter iceriyor");
  return std::string(token);
}

std::string bound_token_text(const BoundToken& bound) {
  return to_text(Json{{"api_base", bound.api_base}, {"token", bound.token}});
}

Result<BoundToken> read_bound_token(std::string_view stored) {
  stored = trim_ws(stored);
  BoundToken bound;
  if (stored.starts_with('{')) {
    auto parsed = parse_json_document(stored);
    // Only an object of exactly these two text members counts as bound. Any other text that starts
    // with a brace falls through and is checked as a bare token with no address.
    if (parsed && parsed->is_object() && parsed->size() == 2 && parsed->contains("token") &&
        parsed->contains("api_base") && (*parsed)["token"].is_string() && (*parsed)["api_base"].is_string()) {
      bound.token = TRY(checked_device_token((*parsed)["token"].get<std::string>()));
      bound.api_base = normalize_api_base((*parsed)["api_base"].get<std::string>());
      return bound;
    }
  }
  bound.token = TRY(checked_device_token(stored));
  return bound;
}

Result<std::optional<BoundToken>> load_bound_device_token(KeyAccess access) {
  auto stored = TRY(current()->load(access));
  if (!stored) return std::optional<BoundToken>();
  return std::optional<BoundToken>(TRY(read_bound_token(*stored)));
}

Result<std::optional<std::string>> load_device_token(KeyAccess access) {
  auto bound = TRY(load_bound_device_token(access));
  if (!bound) return std::optional<std::string>();
  return std::optional<std::string>(std::move(bound->token));
}

TokenPlace store_device_token(std::string_view token, std::string_view api_base) {
  return current()->store(bound_token_text({std::string(trim_ws(token)), normalize_api_base(api_base)}));
}

TokenForAddress device_token_for(std::string_view api_base, KeyAccess access) {
  TokenForAddress out;
  auto loaded = load_bound_device_token(access);
  if (!loaded) {
    out.unreadable = std::move(loaded.error());
    return out;
  }
  if (!*loaded || is_blank((*loaded)->token)) return out;
  BoundToken& bound = **loaded;
  const std::string address = normalize_api_base(api_base);
  // With an empty address nothing is stored, so the token stays unbound and a later call that
  // names a server can still bind it. The token is returned whatever the store answers.
  if (bound.api_base.empty()) {
    // Stored before tokens were bound: from now on it belongs to the address the device runs on.
    if (!address.empty()) {
      (void)store_device_token(bound.token, address);
      log::info("durnavi_agent_core::config", "cihaz anahtarı eşleştiği sunucuya bağlandı: {}", address);
    }
    out.token = std::move(bound.token);
    return out;
  }
  // Both sides have been through normalize_api_base, so plain text equality is enough.
  if (bound.api_base == address) {
    out.token = std::move(bound.token);
    return out;
  }
  out.withheld = fmt::format(
      "config.json başka bir sunucu adresi gösteriyor ({}); cihaz anahtarı yalnız eşleştirildiği adrese ({}) "
      "gönderilir — cihazı Ayarlar → Bağlantı → Yeniden eşleştir ile yeniden eşleştirin",
      address.empty() ? std::string("boş") : address, bound.api_base);
  return out;
}

std::string_view token_place_name(TokenPlace place) {
  switch (place) {
    case TokenPlace::none: return "none";
    case TokenPlace::keyring: return "keyring";
    case TokenPlace::fallback_file: return "file";
    case TokenPlace::nowhere: return "nowhere";
  }
  return "none";
}

void remove_device_token() { current()->remove(); }

Status remove_device_pairing() {
  fs::path config = config_file_path();
  std::error_code ec;
  if (fs::exists(config, ec) && ::unlink(config.c_str()) != 0) {
    // Saved at once, as building the message may overwrite errno.
    int err = errno;
    return fail(Error(fmt::format("config silinemedi: {}", config.string()), os_error(err)));
  }
  current()->remove();
  return {};
}

// A call already under way holds its own shared_ptr, so the old store lives at least until that
// call ends.
void set_device_token_store(std::shared_ptr<DeviceTokenStore> store) { slot().store(std::move(store)); }

}  // namespace morvika::config
