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

// A device token with the cloud address it was granted for, kept together where the token is kept: a token is
// sent only to that address, whatever config.json comes to name. A token stored before tokens were bound has
// no address yet.
struct BoundToken {
  std::string token;
  std::string api_base;  // normalised; empty: not bound yet
  friend bool operator==(const BoundToken&, const BoundToken&) = default;
};

// The text the store keeps for a token bound to `api_base` (a JSON object of the two), and its reading back:
// any other text is a token stored before tokens were bound. The token read back must pass
// checked_device_token.
std::string bound_token_text(const BoundToken& bound);
Result<BoundToken> read_bound_token(std::string_view stored);

// The stored token (its address left aside): for callers that only ask whether the device holds one.
Result<std::optional<std::string>> load_device_token(KeyAccess access = KeyAccess::quiet);
Result<std::optional<BoundToken>> load_bound_device_token(KeyAccess access = KeyAccess::quiet);
// Stores `token` bound to `api_base` (normalised).
TokenPlace store_device_token(std::string_view token, std::string_view api_base);

// What the store holds for a configuration naming `api_base`.
struct TokenForAddress {
  std::optional<std::string> token;     // the token granted for this address
  std::optional<Error> unreadable;      // a token may be stored but cannot be read now
  std::optional<std::string> withheld;  // a token is stored for another address: why, in the words staff read
};
// The token to send to `api_base`. A token bound to another address is withheld, never handed out: a
// configuration edited by hand must not take it elsewhere. A token not bound yet is bound to `api_base` now
// (and stored so).
TokenForAddress device_token_for(std::string_view api_base, KeyAccess access = KeyAccess::quiet);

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
