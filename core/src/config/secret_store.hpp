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
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/bounded_call.hpp"
#include "config/device_token.hpp"
#include "util/crypto.hpp"
#include "util/result.hpp"

namespace morvika::config {

namespace fs = std::filesystem;

inline constexpr std::string_view kSecretService = "com.zelvano.morvika";
inline constexpr std::string_view kSecretUser = "device_token";
inline constexpr std::string_view kMigrationSentinelName = "device_token.migrated";
inline constexpr std::string_view kInstallIdName = "install_id.local";

// How long one call to the desktop's key store may hold its caller, and how long a prompt the user asked for
// (unlocking the keyring) may stay open before it is given up.
inline constexpr std::chrono::milliseconds kKeyStoreCallLimit = std::chrono::seconds(3);
inline constexpr std::chrono::milliseconds kKeyStorePromptLimit = std::chrono::seconds(60);
// After the store did not answer in time, quiet reads do not ask it again for this long.
inline constexpr std::chrono::milliseconds kKeyStoreSilentHoldOff = std::chrono::seconds(30);

// One credential of the secret store. "No entry" is an answer, not a failure: get gives none and delete
// gives false, so callers can tell a missing token from a store that does not work. None of the first three
// ever raises a prompt of the desktop's: what would need one (a locked keyring) fails instead.
class SecretEntry {
 public:
  virtual ~SecretEntry() = default;
  // A credential that is there but locked, or a store that does not answer, is a failure, not "no entry".
  virtual Result<std::optional<std::string>> get_password() = 0;
  virtual Status set_password(std::string_view password) = 0;
  // True when a credential was deleted, false when there was none.
  virtual Result<bool> delete_credential() = 0;
  // Asks the store to unlock the credential: the one call that may show the desktop's own password prompt,
  // made only when the user asked for it, and given up after `limit`. Nothing locked: nothing is asked.
  virtual Status unlock(std::chrono::milliseconds limit) = 0;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Fails when there is no store to reach at all (no session bus): the token can then only be in the file.
  // `stop` is raised when the caller has stopped waiting; the entry's calls then give up.
  virtual Result<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view user,
                                                    std::stop_token stop) = 0;
};

// The freedesktop Secret Service, spoken over a private D-Bus connection with a time limit on every call; the
// token crosses the bus encrypted (config/secret_transfer.hpp) unless the service knows only "plain" sessions.
// Without a session bus it fails at once instead of letting GLib start one or wait for it.
std::shared_ptr<SecretStore> secret_service_store();

// Keeps the Secret Service client on the session bus it would reach now, whatever DBUS_SESSION_BUS_ADDRESS says
// later. The window shell points the rest of the process away from a bus that did not answer at start-up (GTK
// and WebKit would wait on it without limit); the key store, whose every call has a limit of its own, goes on
// asking that bus, so that a keyring that comes to answer is picked up without a restart.
void pin_key_store_session_bus();
// Lets the key store follow DBUS_SESSION_BUS_ADDRESS again. For tests.
void unpin_key_store_session_bus_for_testing();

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
// format is accepted while the sentinel is absent and rewritten in the current one. A token read but refused
// by checked_device_token fails as "dosyadaki cihaz anahtarı geçersiz: " and the reason, and is not rewritten.
Result<std::optional<std::string>> read_fallback_token(const fs::path& path, const DeviceBinding& binding = {});

// The sentinel beside `token_path` (the bare name when the path has no directory part).
fs::path migration_sentinel_path(const fs::path& token_path);

// The secret store, with the fallback file for when the store cannot take the token. The file exists only
// while the last token stored could not go to the store (a successful store removes it), so a token in the
// file is the newest one and is read first. Every call to the store is bounded (util/bounded_call.hpp): a store
// that is locked or does not answer leaves the token unreadable for now, never missing. So does a token that
// checked_device_token refuses, whose error says that the key is invalid and why, in its own message:
// "anahtar deposundaki cihaz anahtarı geçersiz: …" or "dosyadaki cihaz anahtarı geçersiz: …", where a file
// that cannot be read is "cihaz anahtarı dosyası okunamadı", its cause behind it.
class KeyringTokenStore final : public DeviceTokenStore {
 public:
  struct Options {
    std::shared_ptr<SecretStore> secrets;  // none: secret_service_store()
    DeviceBinding binding;
    std::optional<fs::path> fallback_path;  // none: device_token_fallback_path()
    std::chrono::milliseconds call_limit = kKeyStoreCallLimit;
    std::chrono::milliseconds prompt_limit = kKeyStorePromptLimit;
    std::chrono::milliseconds silent_hold_off = kKeyStoreSilentHoldOff;
  };

  KeyringTokenStore() : KeyringTokenStore(Options{}) {}
  explicit KeyringTokenStore(Options options);

  Result<std::optional<std::string>> load(KeyAccess access) override;
  TokenPlace store(std::string_view token) override;
  void remove() override;

 private:
  fs::path fallback_path() const;

  Options options_;
  BoundedCaller calls_;
};

// Lets each once-per-process notice be logged again. For tests.
void reset_secret_store_notices_for_testing();

}  // namespace morvika::config
