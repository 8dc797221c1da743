// PIN hashing. New PINs are stored as Argon2id PHC strings; older devices stored a SHA-256 digest of the
// device salt and the PIN, which still verifies until the member's next successful PIN entry rewrites it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika::pos {

struct Argon2Params {
  std::uint32_t memory_kib = 12288;
  std::uint32_t passes = 3;
  std::uint32_t parallelism = 1;
};

// The cost of every PIN hash the device writes: 12 MiB and three passes keep a stolen database's four-digit
// PINs expensive to enumerate while a login on a small terminal still answers at once.
inline constexpr Argon2Params kPinArgon2Params{12288, 3, 1};

// Exactly four ASCII digits; anything else fails with "PIN 4 haneli rakam olmalı".
Status pin_format_check(std::string_view pin);

// "$argon2id$v=19$m=12288,t=3,p=1$<salt>$<hash>" with a fresh 16-byte salt and a 32-byte hash.
Result<std::string> pin_hash_new(std::string_view pin);

// Whether a stored value is the older salted SHA-256 digest rather than an Argon2 string.
bool pin_hash_is_legacy(std::string_view stored);

// The older digest: SHA-256 of "<salt>:<pin>" as 64 lower-case hex digits.
std::string pin_legacy_digest(std::string_view salt, std::string_view pin);

// Whether `pin` matches the stored value. An Argon2 string is verified under the algorithm, version,
// parameters and salt it names itself; anything unreadable simply does not match. Never fails.
bool pin_hash_verify(std::string_view stored, std::string_view salt, std::string_view pin);

// Replaces the cost of new hashes, so that suites creating many members stay fast; none restores
// kPinArgon2Params. For tests only.
void set_pin_hash_params_for_testing(std::optional<Argon2Params> params);

}  // namespace morvika::pos
