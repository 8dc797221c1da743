// The device token lives only in the secret store (or its encrypted fallback file), never in config.json.
// Callers reach it through the functions below; tests swap the store behind them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika::config {

// Whether reading the token may bring up the desktop's own prompt.
enum class KeyAccess {
  quiet,     // never: a locked keyring leaves the token unreadable for now
  ask_user,  // the user asked to try again: the keyring may show its unlock prompt, for a bounded time
};

// Where a token handed to the store went.
enum class TokenPlace {
  none,           // no token was given: nothing stored
  keyring,        // the desktop's secret store
  fallback_file,  // the encrypted file bound to this machine, the secret store being unable to take it
  nowhere,        // neither took it: the token lasts only while the program runs
};

// "none", "keyring", "file", "nowhere": the word the interface is told.
std::string_view token_place_name(TokenPlace place);

class DeviceTokenStore {
 public:
  virtual ~DeviceTokenStore() = default;
  // The stored token; none when nothing is stored; an error when a token may be there but cannot be read
  // now (a locked keyring, a store that does not answer, a damaged file). An error is never "no token". Its
  // own message is a Turkish account fit for staff; the technical detail is in its causes, for the log.
  virtual Result<std::optional<std::string>> load(KeyAccess access) = 0;
  // Stores the token and says where it went; problems are logged, never returned.
  virtual TokenPlace store(std::string_view token) = 0;
  // Deletes the token wherever it is kept; problems are logged, never returned.
  virtual void remove() = 0;
};

Result<std::optional<std::string>> load_device_token(KeyAccess access = KeyAccess::quiet);
TokenPlace store_device_token(std::string_view token);

// Deletes the stored token wherever it is kept; problems are logged, never returned.
void remove_device_token();

// Unpairs the device: deletes config.json (its failure is returned and nothing else is touched), then the
// token. The migration sentinel, the device binding and the database stay.
Status remove_device_pairing();

// Replaces the store behind the two functions (nullptr restores the default). For tests and start-up.
void set_device_token_store(std::shared_ptr<DeviceTokenStore> store);

// The store used when none was set: the secret store with its encrypted fallback file.
std::shared_ptr<DeviceTokenStore> default_device_token_store();

}  // namespace morvika::config
