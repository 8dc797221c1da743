// How a secret crosses the session bus between this program and the desktop's key store. The Secret
// Service's "plain" sessions hand it over as it is, readable by anything that watches the bus; its
// "dh-ietf1024-sha256-aes128-cbc-pkcs7" sessions encrypt it: both ends agree a Diffie-Hellman secret on the
// 1024-bit MODP group, derive a 16-byte AES key from it with HKDF-SHA256 (no salt, no info), and every
// secret travels as a fresh 16-byte IV (the secret's parameters) and its AES-128-CBC ciphertext with PKCS#7
// padding (its value). The stand-in key store of the tests speaks it with this same code.
#pragma once

#include <array>
#include <string_view>

#include "util/crypto.hpp"
#include "util/result.hpp"

namespace morvika::config {

inline constexpr std::string_view kEncryptedSessionAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
inline constexpr std::string_view kPlainSessionAlgorithm = "plain";

struct SealedSecret {
  Bytes parameters;  // the IV
  Bytes value;       // the ciphertext
};

// One encrypted session's key, agreed from our key pair and the other end's public value.
class SessionCipher {
 public:
  static Result<SessionCipher> agree(const Modp1024Key& own, ByteView peer_public);
  ~SessionCipher();
  SessionCipher(const SessionCipher& other) = default;
  SessionCipher& operator=(const SessionCipher& other) = default;

  // Under a fresh random IV.
  Result<SealedSecret> seal(ByteView secret) const;
  Result<Bytes> open(ByteView parameters, ByteView value) const;

 private:
  SessionCipher() = default;
  std::array<unsigned char, kAes128KeySize> key_{};
};

}  // namespace morvika::config
