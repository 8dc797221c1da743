/*
 * Makes identifiers as text and converts bytes to and from hex. Both UUID paths, random and
 * name-based, end in one formatter, so they share the same spelling; the name-based path hashes a
 * namespace and a name, so equal input gives an equal key. No state is kept between calls.
 */
#include "util/ids.hpp"

#include <openssl/evp.h>
#include <uuid/uuid.h>

namespace morvika {
namespace {

// The namespace of every derived idempotency key. Stored keys depend on it: never change it.
constexpr unsigned char kIdempotencyNamespace[16] = {0x6d, 0x6f, 0x72, 0x76, 0x69, 0x6b, 0x61, 0x2d,
                                                     0x9c, 0x1e, 0x4b, 0x57, 0xa2, 0x3f, 0x80, 0xd4};

std::string unparse(const unsigned char (&u)[16]) {
  // 36 characters plus the terminating NUL that libuuid writes; the NUL is left out of the
  // returned string.
  char out[37];
  uuid_unparse_lower(u, out);
  return std::string(out, 36);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string new_uuid_string() {
  unsigned char u[16];
  uuid_generate_random(u);
  return unparse(u);
}

std::string uuid_v5(const unsigned char (&ns)[16], std::string_view name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  MORVIKA_VERIFY(ctx != nullptr, "EVP_MD_CTX_new");
  // The namespace must be hashed before the name. The outcome is held in ok so that the context is
  // freed on failure too, before the check below.
  bool ok = EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1 && EVP_DigestUpdate(ctx, ns, 16) == 1 &&
            EVP_DigestUpdate(ctx, name.data(), name.size()) == 1 && EVP_DigestFinal_ex(ctx, digest, &digest_len) == 1;
  EVP_MD_CTX_free(ctx);
  MORVIKA_VERIFY(ok && digest_len >= 16, "SHA-1");
  unsigned char u[16];
  // SHA-1 yields 20 bytes; the last four are dropped.
  for (int i = 0; i < 16; ++i) u[i] = digest[i];
  // The high four bits become the version, 5: 0xab turns into 0x5b.
  u[6] = static_cast<unsigned char>((u[6] & 0x0f) | 0x50);
  // The top two bits become the variant, binary 10: 0xff turns into 0xbf.
  u[8] = static_cast<unsigned char>((u[8] & 0x3f) | 0x80);
  return unparse(u);
}

std::string derive_idempotency_key(std::string_view a, std::int64_t b, std::string_view c) {
  return uuid_v5(kIdempotencyNamespace, fmt::format("{}:{}:{}", a, b, c));
}

std::string hex_encode(const void* data, size_t len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    // High half first, so 0xaf gives "af". Reading through unsigned char keeps the index within 0
    // to 15.
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 0x0f]);
  }
  return out;
}

Result<std::vector<unsigned char>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return fail("hex uzunlugu tek: {}", text.size());
  std::vector<unsigned char> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_value(text[i]);
    int lo = hex_value(text[i + 1]);
    // The position counts from zero and names the first bad digit of the pair: "1g" reports 1.
    if (hi < 0 || lo < 0) return fail("gecersiz hex karakteri (konum {})", hi < 0 ? i : i + 1);
    out.push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  return out;
}

}  // namespace morvika
