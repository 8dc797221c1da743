/*
 * Turns a PIN into the string stored for a member and checks a typed PIN against such a string.
 * New hashes are Argon2id at the cost current_params gives; verification sorts the stored value by
 * its prefix, then either recomputes the salted SHA-256 digest or lets Argon2 read cost and salt
 * from the string. The one piece of shared state, a test cost behind a mutex, is read only when
 * hashing, so changing it leaves existing hashes verifiable.
 */
#include "pos/staff/pin_hash.hpp"

#include <argon2.h>

#include <mutex>
#include <vector>

#include "util/crypto.hpp"

namespace morvika::pos {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::string_view kArgonMark = "$argon2";

std::mutex g_params_mutex;
std::optional<Argon2Params> g_test_params;

Argon2Params current_params() {
  std::lock_guard lock(g_params_mutex);
  return g_test_params.value_or(kPinArgon2Params);
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The Argon2 variant a PHC string names: "$<id>$..." with an identifier of 1 to 32 characters.
std::optional<argon2_type> phc_variant(std::string_view stored) {
  if (stored.size() < 2 || stored[0] != '$') return std::nullopt;
  std::size_t end = stored.find('$', 1);
  if (end == std::string_view::npos) return std::nullopt;
  // In "$argon2id$v=19..." the second '$' is at index 9, so the eight characters from index 1 are
  // taken: "argon2id".
  std::string_view id = stored.substr(1, end - 1);
  if (id.empty() || id.size() > 32) return std::nullopt;
  for (char c : id) {
    if (!is_identifier_char(c)) return std::nullopt;
  }
  if (id == "argon2id") return Argon2_id;
  if (id == "argon2i") return Argon2_i;
  if (id == "argon2d") return Argon2_d;
  return std::nullopt;
}

// Why the hash was not made: the library's texts are English, its code tells a technician the rest.
std::string argon2_failure_text(int rc) {
  if (rc == ARGON2_MEMORY_ALLOCATION_ERROR) return "bellek yetmedi";
  return fmt::format("Argon2 hata kodu {}", rc);
}

}  // namespace

Status pin_format_check(std::string_view pin) {
  bool ok = pin.size() == 4;
  for (char c : pin) ok = ok && c >= '0' && c <= '9';
  if (!ok) return fail("PIN 4 haneli rakam olmalı");
  return {};
}

Result<std::string> pin_hash_new(std::string_view pin) {
  Argon2Params p = current_params();
  Bytes salt = TRY_CTX(random_bytes(kSaltBytes), "PIN hash tuzu üretilemedi");
  std::size_t len = argon2_encodedlen(p.passes, p.memory_kib, p.parallelism, static_cast<std::uint32_t>(salt.size()),
                                      static_cast<std::uint32_t>(kHashBytes), Argon2_id);
  // Sized from the same cost and lengths as the call below; Argon2 returns an error when the
  // encoded text does not fit.
  std::vector<char> encoded(len + 1, '\0');
  int rc = argon2id_hash_encoded(p.passes, p.memory_kib, p.parallelism, pin.data(), pin.size(), salt.data(),
                                 salt.size(), kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return fail("PIN hash üretilemedi: {}", argon2_failure_text(rc));
  return std::string(encoded.data());
}

bool pin_hash_is_legacy(std::string_view stored) {
  // An empty value counts as legacy too, and then equals no 64-digit digest.
  return !stored.starts_with(kArgonMark);
}

std::string pin_legacy_digest(std::string_view salt, std::string_view pin) {
  std::string input;
  input.reserve(salt.size() + 1 + pin.size());
  input.append(salt).append(":").append(pin);
  std::string digest = sha256_hex(input);
  // The joined text holds the PIN in clear, so it is wiped once the digest is taken.
  secure_zero(input);
  return digest;
}

bool pin_hash_verify(std::string_view stored, std::string_view salt, std::string_view pin) {
  if (pin_hash_is_legacy(stored)) return pin_legacy_digest(salt, pin) == stored;
  // The prefix alone proves little: "$argon2x$..." is not legacy, yet names no known variant and
  // so matches no PIN.
  auto variant = phc_variant(stored);
  // The C parser stops at a NUL byte; whatever followed it would go unchecked.
  if (!variant || stored.find('\0') != std::string_view::npos) return false;
  std::string encoded(stored);
  return argon2_verify(encoded.c_str(), pin.data(), pin.size(), *variant) == ARGON2_OK;
}

void set_pin_hash_params_for_testing(std::optional<Argon2Params> params) {
  std::lock_guard lock(g_params_mutex);
  g_test_params = params;
}

}  // namespace morvika::pos
