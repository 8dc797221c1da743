// Cryptographic primitives on OpenSSL 3: random bytes, SHA-256, HMAC-SHA256, HKDF-SHA256 and AES-256-GCM, and
// the URL-safe base64 that signatures travel in.
// Inputs are byte views, so text (request bodies, secrets read from files) and binary buffers pass alike.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace morvika {

using Bytes = std::vector<unsigned char>;
using Sha256Digest = std::array<unsigned char, 32>;

inline constexpr size_t kAesGcmKeySize = 32;
inline constexpr size_t kAesGcmNonceSize = 12;
inline constexpr size_t kAesGcmTagSize = 16;

// A read-only view of bytes that text and byte containers convert to without copying.
class ByteView {
 public:
  constexpr ByteView() = default;
  ByteView(const void* data, size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  ByteView(std::string_view s) : ByteView(s.data(), s.size()) {}
  ByteView(const std::string& s) : ByteView(s.data(), s.size()) {}
  ByteView(const char* s) : ByteView(std::string_view(s)) {}
  ByteView(const Bytes& b) : ByteView(b.data(), b.size()) {}
  ByteView(std::span<const unsigned char> s) : ByteView(s.data(), s.size()) {}
  template <size_t N>
  ByteView(const std::array<unsigned char, N>& a) : ByteView(a.data(), N) {}

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ByteView subview(size_t offset, size_t count = std::string_view::npos) const;

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// `n` bytes from the operating system's random source.
Result<Bytes> random_bytes(size_t n);

// Overwrites memory that held a secret so that it does not linger after use.
void secure_zero(void* data, size_t size);
template <class C>
void secure_zero(C& container) {
  secure_zero(container.data(), container.size() * sizeof(*container.data()));
}

// SHA-256 fed piece by piece, for data too large to hold at once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(ByteView data);
  // The digest of everything fed so far; the object is spent afterwards.
  Sha256Digest finish();

 private:
  void* ctx_;
};

Sha256Digest sha256(ByteView data);
std::string sha256_hex(ByteView data);  // 64 lower-case hex digits
// The digest of a regular file's whole content (open_regular_file), read in pieces; the error names the
// failure.
Result<Sha256Digest> sha256_file(const std::filesystem::path& path);
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

Sha256Digest hmac_sha256(ByteView key, ByteView data);
std::string hmac_sha256_hex(ByteView key, ByteView data);

// Base64 with the URL-safe alphabet ("-" and "_" for "+" and "/") and no "=" padding (RFC 4648 section 5).
std::string base64url_unpadded(ByteView data);

// Standard base64 (RFC 4648 section 4) with "=" padding, and its strict reading: the length a multiple of
// four, only the alphabet, at most two padding characters at the end and zero bits in the padded group.
std::string base64_encode(ByteView data);
Result<Bytes> base64_decode(std::string_view text);

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` under `public_key` (32 bytes).
bool ed25519_verify(ByteView public_key, ByteView signature, ByteView message);

// BLAKE2b with a 64-byte digest.
Result<std::array<unsigned char, 64>> blake2b512(ByteView data);

// RFC 5869 extract-and-expand to `length` bytes (at most 255 × 32).
Result<Bytes> hkdf_sha256(ByteView input_key, ByteView salt, ByteView info, size_t length);

struct GcmSealed {
  Bytes ciphertext;  // as long as the plaintext
  std::array<unsigned char, kAesGcmTagSize> tag{};
};

// AES-256-GCM with a 32-byte key and a 12-byte nonce. Decryption fails when the tag does not authenticate
// the ciphertext (and `aad`) under the key.
Result<GcmSealed> aes256gcm_encrypt(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad = {});
Result<Bytes> aes256gcm_decrypt(ByteView key, ByteView nonce, ByteView ciphertext, ByteView tag, ByteView aad = {});

}  // namespace morvika
