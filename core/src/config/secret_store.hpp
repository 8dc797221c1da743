// The device token's real store: the desktop's secret store (freedesktop Secret Service over D-Bus), with an
// encrypted file beside config.json for machines where that store cannot be opened, read or written.
//
// The file `device_token.secret` is one line of lower-case hex: "AGC1", a 16-byte salt, a 12-byte nonce,
// the AES-256-GCM ciphertext of the token and the 16-byte tag. Its key comes from HKDF-SHA256 over a value
// bound to this machine (the OS machine id, else a random `install_id.local` kept in the device-binding
// directory), so a copied file does not open elsewhere. Two older file formats are read once and rewritten;
// the sentinel `device_token.migrated` closes that door for good.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/device_token.hpp"
#include "util/crypto.hpp"
#include "util/result.hpp"

namespace morvika::config {

namespace fs = std::filesystem;

inline constexpr std::string_view kSecretService = "com.zelvano.morvika";
inline constexpr std::string_view kSecretUser = "device_token";
inline constexpr std::string_view kMigrationSentinelName = "device_token.migrated";
inline constexpr std::string_view kInstallIdName = "install_id.local";

// One credential of the secret store. "No entry" is an answer, not a failure: get gives none and delete
// gives false, so callers can tell a missing token from a store that does not work.
class SecretEntry {
 public:
  virtual ~SecretEntry() = default;
  virtual Result<std::optional<std::string>> get_password() = 0;
  virtual Status set_password(std::string_view password) = 0;
  // True when a credential was deleted, false when there was none.
  virtual Result<bool> delete_credential() = 0;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Fails when the store cannot be reached at all (no session bus, for one).
  virtual Result<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view user) = 0;
};

// The Secret Service through libsecret. Without a session bus it fails at once instead of letting GLib
// start one or wait for it.
std::shared_ptr<SecretStore> libsecret_store();

// Where the machine's identity is read from. Tests point these at files of their own.
struct DeviceBinding {
  std::vector<fs::path> machine_id_files{"/etc/machine-id", "/var/lib/dbus/machine-id"};
  std::optional<fs::path> dir;  // none: device_binding_dir()
};

using FallbackKey = std::array<unsigned char, kAesGcmKeySize>;

// The bytes the fallback key is bound to: the first non-empty trimmed machine id, else the decoded
// `install_id.local` (made on first need; weak mode, announced once per process).
Result<Bytes> device_binding_value(const DeviceBinding& binding = {});

// HKDF-SHA256 of the binding value with the file's salt, expanded to the AES-256 key.
Result<FallbackKey> derive_fallback_key(std::span<const unsigned char, 16> salt, const DeviceBinding& binding = {});

// Writes `token` encrypted to `path` (mode 0600, directory 0700) and the sentinel beside it.
Status write_fallback_token(const fs::path& path, std::string_view token, const DeviceBinding& binding = {});

// Reads the fallback file at `path`: none when it is missing or empty, the token, or an error. An older
// format is accepted while the sentinel is absent and rewritten in the current one.
Result<std::optional<std::string>> read_fallback_token(const fs::path& path, const DeviceBinding& binding = {});

// The sentinel beside `token_path` (the bare name when the path has no directory part).
fs::path migration_sentinel_path(const fs::path& token_path);

// The secret store first, the fallback file when the store fails.
class KeyringTokenStore final : public DeviceTokenStore {
 public:
  struct Options {
    std::shared_ptr<SecretStore> secrets;  // none: libsecret_store()
    DeviceBinding binding;
    std::optional<fs::path> fallback_path;  // none: device_token_fallback_path()
  };

  KeyringTokenStore() : KeyringTokenStore(Options{}) {}
  explicit KeyringTokenStore(Options options);

  Result<std::optional<std::string>> load() override;
  void store(std::string_view token) override;
  void remove() override;

 private:
  fs::path fallback_path() const;

  Options options_;
};

// Lets each once-per-process notice be logged again. For tests.
void reset_secret_store_notices_for_testing();

}  // namespace morvika::config
