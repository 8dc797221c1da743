// Checking minisign signatures: the format the update server's signing key signs with. A public key is the
// text of a minisign public-key file ("untrusted comment: …" and one base64 line of "Ed", the 8-byte key
// id and the 32-byte Ed25519 key); a signature is the text of a .minisig file: an untrusted comment, a
// base64 line of the algorithm ("ED": the BLAKE2b-512 digest of the data is signed; "Ed": the data itself),
// the key id and the 64-byte signature, a "trusted comment: …" line and a base64 line of the global
// signature over the signature bytes followed by the trusted comment. Both signatures must verify.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "util/crypto.hpp"
#include "util/result.hpp"

namespace morvika {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Reads the text of a public-key file (the comment line may be left out).
Result<MinisignPublicKey> minisign_public_key(std::string_view text);

// Succeeds only when `signature_text` is a signature of exactly `data` by `key`; the trusted comment is
// not interpreted. Errors say which part failed, in Turkish.
Status minisign_verify(const MinisignPublicKey& key, std::string_view signature_text, ByteView data);

}  // namespace morvika
