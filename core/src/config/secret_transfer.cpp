/*
 * Turns a key agreement into a cipher object: agree() is the way to a derived key, which seal()
 * and open() then use unchanged until the destructor wipes it.
 */
#include "config/secret_transfer.hpp"

#include <algorithm>

namespace morvika::config {

Result<SessionCipher> SessionCipher::agree(const Modp1024Key& own, ByteView peer_public) {
  Bytes shared = TRY(own.shared_secret(peer_public));
  auto derived = hkdf_sha256(shared, {}, {}, kAes128KeySize);
  // Wiped before the result is checked, so the path of a failed derivation clears it too.
  secure_zero(shared);
  if (!derived) return fail(std::move(derived.error()));
  SessionCipher cipher;
  std::copy(derived->begin(), derived->end(), cipher.key_.begin());
  secure_zero(*derived);
  return cipher;
}

SessionCipher::~SessionCipher() {
  secure_zero(key_);
}

Result<SealedSecret> SessionCipher::seal(ByteView secret) const {
  SealedSecret sealed;
  sealed.parameters = TRY(random_bytes(kAesBlockSize));
  sealed.value = TRY(aes128cbc_encrypt(key_, sealed.parameters, secret));
  return sealed;
}

Result<Bytes> SessionCipher::open(ByteView parameters, ByteView value) const {
  return aes128cbc_decrypt(key_, parameters, value).context("anahtar deposundan gelen sır çözülemedi");
}

}  // namespace morvika::config
