/*
 * Asks the secret store first and, on any error from it, derives the key from the machine's
 * binding value, so only a failed derivation reaches the caller.
 */
#include "config/pin_tag_key.hpp"

#include "util/ids.hpp"

namespace morvika::config {
namespace {

constexpr std::size_t kKeyBytes = 32;

Result<Bytes> from_store(SecretStore& store) {
  auto entry = TRY(store.open(kSecretService, kPinTagKeyUser, std::stop_token()));
  if (auto stored = TRY(entry->get_password())) {
    auto key = hex_decode(*stored);
    // A stored value that doesn't decode to exactly 32 bytes is treated as missing and replaced by
    // a new key.
    if (key && key->size() == kKeyBytes) return Bytes(key->begin(), key->end());
  }
  Bytes key = TRY(random_bytes(kKeyBytes));
  // If storing fails, the new random key is dropped, because the next load could not find it
  // again.
  TRY(entry->set_password(hex_encode(key.data(), key.size())));
  return key;
}

Result<Bytes> from_machine(const DeviceBinding& binding) {
  Bytes value = TRY(device_binding_value(binding));
  auto key = hkdf_sha256(value, std::string_view("morvika pin tags"), std::string_view("pin tag key"), kKeyBytes);
  secure_zero(value);
  return key;
}

}  // namespace

Result<Bytes> pin_tag_key_load(std::shared_ptr<SecretStore> secrets, const DeviceBinding& binding) {
  if (!secrets) secrets = secret_service_store();
  if (auto key = from_store(*secrets)) return key;
  return from_machine(binding);
}

}  // namespace morvika::config
