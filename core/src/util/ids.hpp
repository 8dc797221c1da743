// Identifiers: random UUIDs for new rows, name-based UUIDs for idempotency keys that must come out the
// same on every run, and hex text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace morvika {

// Random UUID version 4, lower-case hyphenated (36 characters).
std::string new_uuid_string();
inline std::string store_new_uuid() { return new_uuid_string(); }

// UUID version 5 (SHA-1, RFC 4122) of "{a}:{b}:{c}" in the idempotency namespace; lower-case hyphenated.
std::string derive_idempotency_key(std::string_view a, std::int64_t b, std::string_view c);

// UUID version 5 of `name` in `ns` (16 bytes).
std::string uuid_v5(const unsigned char (&ns)[16], std::string_view name);

std::string hex_encode(const void* data, size_t len);
inline std::string hex_encode(std::string_view bytes) { return hex_encode(bytes.data(), bytes.size()); }
// Accepts upper- and lower-case digits; fails on odd length or a non-hex character.
Result<std::vector<unsigned char>> hex_decode(std::string_view text);

}  // namespace morvika
