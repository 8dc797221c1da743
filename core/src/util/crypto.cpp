/*
 * Wraps OpenSSL behind byte views, byte vectors and results, with base64 done by hand alongside.
 * Functions returning Result or Status report a failure as a message; SHA-256 and HMAC return
 * plain digests, so they check the library's answer with MORVIKA_VERIFY instead. Library objects
 * made inside a function mostly sit in unique_ptr, so an early return frees them, while Sha256 and
 * Modp1024Key hold theirs as void* and free them in their destructors. Both AES decryptions check
 * the input sizes first and wipe what they have written before they report a bad padding or tag.
 */
#include "util/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/dh.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "util/file.hpp"
#include "util/ids.hpp"

namespace morvika {
namespace {

// The most recent OpenSSL error, named by the call that failed and the library's code: the library's own
// words are English, and `openssl errstr` turns the code back into them for a technician.
std::string openssl_error(std::string_view call) {
  unsigned long code = ERR_get_error();
  // The rest of this thread's error queue goes too, so that a later failure is not reported under
  // a stale code.
  ERR_clear_error();
  if (code == 0) return fmt::format("şifreleme kitaplığı hatası ({})", call);
  return fmt::format("şifreleme kitaplığı hatası ({}, kod {:08X})", call, code);
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

// OpenSSL counts lengths in int; every buffer here is far below that, but a caller's must be checked.
bool fits_int(size_t n) {
  return n <= static_cast<size_t>(std::numeric_limits<int>::max());
}

struct BnFree {
  // BN_clear_free wipes the number before freeing it, because the private exponent in from_private
  // is held through this type as well.
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// RFC 2409 section 6.2, the second Oakley group; its generator is 2.
constexpr const char* kModp1024Prime =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B"
    "302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1F"
    "E649286651ECE65381FFFFFFFFFFFFFFFF";
constexpr size_t kModp1024Size = 128;

// BN_hex2bn allocates the number itself when it is handed a null pointer. If that fails the result
// is an empty Bn, which both callers test for.
Bn modp1024_prime() {
  BIGNUM* p = nullptr;
  BN_hex2bn(&p, kModp1024Prime);
  return Bn(p);
}

// A key of the group: its domain alone, with a peer's public value, or a whole pair.
Result<Pkey> modp1024_pkey(const BIGNUM* priv, const BIGNUM* pub) {
  // The builder only refers to the numbers pushed into it until OSSL_PARAM_BLD_to_param copies
  // them out, so p, g, pub and priv must all live at least that long.
  Bn p = modp1024_prime();
  Bn g(BN_new());
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!p || !g || !build || BN_set_word(g.get(), 2) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_P, p.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_G, g.get()) != 1 ||
      (pub != nullptr && OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PUB_KEY, pub) != 1) ||
      (priv != nullptr && OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv) != 1))
    return fail("DH parametreleri kurulamadi: {}", openssl_error("OSSL_PARAM_BLD"));
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                  OSSL_PARAM_free);
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
  // The selection tells OpenSSL which parts to expect: with neither value the prime and generator
  // alone (what generate starts from), with pub alone a peer's key, with priv a pair. from_private
  // passes both values, since nothing here computes the public one from the private one.
  int selection = priv != nullptr  ? EVP_PKEY_KEYPAIR
                  : pub != nullptr ? EVP_PKEY_PUBLIC_KEY
                                   : EVP_PKEY_KEY_PARAMETERS;
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
    return fail("DH anahtari kurulamadi: {}", openssl_error("EVP_PKEY_fromdata"));
  return Pkey(key);
}

Result<Bytes> aes128cbc(bool encrypt, ByteView key, ByteView iv, ByteView in) {
  // OpenSSL takes the key and IV as bare pointers without a length, so a shorter buffer would be
  // read past its end. These checks must come before EVP_CipherInit_ex2.
  if (key.size() != kAes128KeySize)
    return fail("AES-128 anahtari {} bayt olmali, {} verildi", kAes128KeySize, key.size());
  if (iv.size() != kAesBlockSize) return fail("AES-CBC IV {} bayt olmali, {} verildi", kAesBlockSize, iv.size());
  // Only decryption needs whole blocks, and at least one, since padding adds a block even to an
  // empty plaintext. Encryption takes any length, zero included.
  if (!encrypt && (in.empty() || in.size() % kAesBlockSize != 0))
    return fail("AES-CBC sifreli metni tam bloklardan olusmuyor ({} bayt)", in.size());
  // The extra block is counted as well, so that the padded output length fits OpenSSL's int too.
  if (!fits_int(in.size() + kAesBlockSize)) return fail("AES-CBC girdisi cok buyuk");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail("{}", openssl_error("EVP_CIPHER_CTX_new"));
  // OpenSSL pads (and checks the padding) the PKCS#7 way unless told otherwise.
  if (EVP_CipherInit_ex2(ctx.get(), EVP_aes_128_cbc(), key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1)
    return fail("{}", openssl_error("EVP_CipherInit_ex2"));
  // One spare block covers the padding. Encrypting 20 bytes allocates 36: the update writes 16,
  // the final call the remaining 4 with 12 of padding, and the result is cut to 32. Decrypting
  // those 32 allocates 48: the update holds back the last block, the final call adds 4 bytes, and
  // the result is 20.
  Bytes out(in.size() + kAesBlockSize);
  int len = 0;
  if (!in.empty() && EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1)
    return fail("{}", openssl_error("EVP_CipherUpdate"));
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
    // On decryption this is where malformed padding shows. What the update already wrote is
    // plaintext, so it is wiped rather than left in freed memory. Getting past this point shows
    // only that the padding is well formed, not that the ciphertext is authentic.
    ERR_clear_error();
    secure_zero(out);
    return fail("AES-CBC dolgusu gecersiz");
  }
  // Shrinking a vector keeps its allocation, so bytes beyond the new end would stay in memory;
  // they are wiped while they still belong to the vector.
  secure_zero(out.data() + len + tail, out.size() - static_cast<size_t>(len + tail));
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

// The key and nonce reach OpenSSL as bare pointers, so both GCM directions run this check before
// they hand them over.
Status check_gcm_inputs(ByteView key, ByteView nonce) {
  if (key.size() != kAesGcmKeySize)
    return fail("AES-256-GCM anahtari {} bayt olmali, {} verildi", kAesGcmKeySize, key.size());
  if (nonce.size() != kAesGcmNonceSize)
    return fail("AES-256-GCM nonce {} bayt olmali, {} verildi", kAesGcmNonceSize, nonce.size());
  return {};
}

}  // namespace

// Out-of-range arguments are clamped, not refused: on a 10-byte view, offset 8 with count 5 gives
// the last 2 bytes, and offset 12 gives an empty view. The default count is npos, which the
// minimum turns into "all the rest". The result points into the same memory, so it must not
// outlive the buffer.
ByteView ByteView::subview(size_t offset, size_t count) const {
  if (offset > size_) offset = size_;
  size_t n = std::min(count, size_ - offset);
  return ByteView(data_ + offset, n);
}

Result<Bytes> random_bytes(size_t n) {
  Bytes out(n);
  if (n == 0) return out;
  // RAND_bytes takes an int, so a larger request fails here instead of being narrowed by the cast.
  // No partly filled buffer is returned.
  if (!fits_int(n) || RAND_bytes(out.data(), static_cast<int>(n)) != 1)
    return fail("rastgele bayt uretilemedi: {}", openssl_error("RAND_bytes"));
  return out;
}

void secure_zero(void* data, size_t size) {
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not read
  // again.
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
  MORVIKA_VERIFY(ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1, "SHA-256 baslatilamadi");
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Sha256::update(ByteView data) {
  // An empty view may carry a null pointer, and adding no bytes leaves the digest as it was.
  if (data.empty()) return;
  MORVIKA_VERIFY(EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) == 1,
                 "SHA-256 guncellenemedi");
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  // The final call ends the context and nothing here initialises it again, so an object gives one
  // digest and further data needs a new one.
  MORVIKA_VERIFY(EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len) == 1 && len == out.size(),
                 "SHA-256 tamamlanamadi");
  return out;
}

Sha256Digest sha256(ByteView data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}

std::string sha256_hex(ByteView data) {
  auto d = sha256(data);
  return hex_encode(d.data(), d.size());
}

Result<Sha256Digest> sha256_file(const std::filesystem::path& path) {
  UniqueFd fd = TRY(open_regular_file(path));
  Sha256 h;
  // Each piece goes into the hash as it is read, so the file is not held in memory by this
  // function. TRY returns a read error before finish, so a digest of only the first part of a file
  // does not come back as a result.
  TRY(read_pieces(fd.get(), [&](std::string_view piece) -> Status {
    h.update(ByteView(piece.data(), piece.size()));
    return {};
  }));
  return h.finish();
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  auto d = TRY(sha256_file(path));
  return hex_encode(d.data(), d.size());
}

Sha256Digest hmac_sha256(ByteView key, ByteView data) {
  Sha256Digest out{};
  size_t len = 0;
  // A zero-length key still needs a valid pointer.
  static const unsigned char kNoKey = 0;
  const unsigned char* k = key.empty() ? &kNoKey : key.data();
  // EVP_Q_mac fetches, keys, feeds and finishes the MAC in one call. It returns null on failure,
  // and the length must come out as the full 32 bytes.
  unsigned char* r = EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, k, key.size(), data.data(), data.size(),
                               out.data(), out.size(), &len);
  MORVIKA_VERIFY(r != nullptr && len == out.size(), "HMAC-SHA256 hesaplanamadi");
  return out;
}

std::string hmac_sha256_hex(ByteView key, ByteView data) {
  auto d = hmac_sha256(key, data);
  return hex_encode(d.data(), d.size());
}

namespace {

// Every 3 bytes form a 24-bit number that is cut into four 6-bit indexes, highest first: "Man" is
// 0x4D616E, giving 19, 22, 5 and 46, or "TWFu".
std::string base64_with(ByteView data, const char* alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes reserve 8 characters. Without padding this can be
  // slightly more than is used.
  out.reserve((data.size() + 2) / 3 * 4);
  const unsigned char* p = data.data();
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(v >> shift) & 63]);
  }
  size_t rest = data.size() - i;
  // One byte left gives two characters and two bytes give three, with the missing low bits zero:
  // "M" becomes 0x4D0000, indexes 19 and 16, so "TQ" and then "==" when padded. "Ma" becomes
  // "TWE=".
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{p[i]} << 16;
    if (rest == 2) v |= std::uint32_t{p[i + 1]} << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64url_unpadded(ByteView data) {
  return base64_with(data, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

std::string base64_encode(ByteView data) {
  return base64_with(data, kBase64Alphabet, true);
}

Result<Bytes> base64_decode(std::string_view text) {
  // Text without its padding is refused here, so most output of base64url_unpadded does not read
  // back through this function. Empty text passes and gives no bytes.
  if (text.size() % 4 != 0) return fail("base64 uzunlugu gecersiz");
  // At most two trailing "=" count as padding. Any other "=" reaches the loop, where it is not in
  // the alphabet and fails the whole text, as happens with "====".
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size() - pad; ++i) {
    const char* at = std::strchr(kBase64Alphabet, text[i]);
    // strchr also matches the terminating zero of the alphabet, so a zero byte in the text would
    // be taken as index 64 without its own test.
    if (text[i] == '\0' || at == nullptr) return fail("base64 gecersiz karakter iceriyor");
    // Old bits run off the top of the 32-bit value, which is harmless: bits never exceeds 12 here,
    // and only that many low bits are still to be read. For "TQ==", 19 and 16 give 1232 with 12
    // bits; shifting right by 4 yields 77, "M", and the 4 bits left are zero. "TR==" gives 1233,
    // whose leftover bit 1 is refused after the loop, so two texts cannot decode to the same byte.
    acc = (acc << 6) | static_cast<std::uint32_t>(at - kBase64Alphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
    }
  }
  // The bits left over must be the zero padding of the last group.
  if ((acc & ((1u << bits) - 1)) != 0) return fail("base64 gecersiz karakter iceriyor");
  return out;
}

bool ed25519_verify(ByteView public_key, ByteView signature, ByteView message) {
  // A wrong size, an unusable key, a library failure and a signature that does not match all come
  // back as plain false, so the caller cannot tell them apart.
  if (public_key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free);
  if (!key) {
    ERR_clear_error();
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest argument stays null because Ed25519 does its own hashing and takes the whole
  // message in one call. The comparison with 1 matters, since the verify call can return a
  // negative value for errors, which would otherwise count as true.
  bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
            EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  // A failed verification can leave entries in the error queue; they are dropped so that the next
  // openssl_error does not report them.
  ERR_clear_error();
  return ok;
}

Result<std::array<unsigned char, 64>> blake2b512(ByteView data) {
  std::array<unsigned char, 64> digest{};
  unsigned int length = 0;
  // The length check makes sure that the whole 64-byte array was filled before it is returned.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1 ||
      length != digest.size())
    return fail("BLAKE2b-512 hesaplanamadi: {}", openssl_error("EVP_Digest"));
  return digest;
}

Result<Bytes> hkdf_sha256(ByteView input_key, ByteView salt, ByteView info, size_t length) {
  // HKDF numbers its 32-byte output blocks with a single byte, so 255 blocks, 8160 bytes, is the
  // most it can produce.
  if (length == 0 || length > 255 * 32) return fail("HKDF-SHA256 uzunlugu gecersiz: {}", length);
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return fail("HKDF kullanilamiyor: {}", openssl_error("EVP_KDF_fetch"));
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
  // The context holds its own reference to the algorithm, so this one can go at once, also when
  // creating the context failed.
  EVP_KDF_free(kdf);
  if (!ctx) return fail("HKDF kullanilamiyor: {}", openssl_error("EVP_KDF_CTX_new"));

  // OpenSSL wants non-const pointers in its parameter list; it only reads them.
  static unsigned char kEmpty = 0;
  // An empty view may hold a null pointer, so an empty key, salt or info is passed as a valid
  // address with length 0.
  auto ptr = [](ByteView v) { return v.empty() ? &kEmpty : const_cast<unsigned char*>(v.data()); };
  char digest[] = "SHA256";
  // The list stores pointers, not copies: the digest name and the three inputs must stay in place
  // until EVP_KDF_derive returns. The size 0 given for the digest name makes OpenSSL measure the
  // string itself.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ptr(input_key), input_key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, ptr(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, ptr(info), info.size()),
      OSSL_PARAM_construct_end(),
  };
  Bytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
    return fail("HKDF-SHA256 basarisiz: {}", openssl_error("EVP_KDF_derive"));
  return out;
}

// The order is fixed by GCM: key and nonce, then the additional data, then the plaintext, then the
// final call, and only then the tag. The nonce is the caller's to choose and must not be used
// twice with the same key; nothing here checks that.
Result<GcmSealed> aes256gcm_encrypt(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
  TRY(check_gcm_inputs(key, nonce));
  if (!fits_int(plaintext.size()) || !fits_int(aad.size())) return fail("AES-256-GCM girdisi cok buyuk");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail("{}", openssl_error("EVP_CIPHER_CTX_new"));
  GcmSealed out;
  // GCM does not pad, so the ciphertext is exactly as long as the plaintext and needs no spare
  // block.
  out.ciphertext.resize(plaintext.size());
  int len = 0;
  if (EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1)
    return fail("{}", openssl_error("EVP_EncryptInit_ex2"));
  // A null output buffer tells OpenSSL that these bytes are additional data: they are covered by
  // the tag but not encrypted, so the decrypting side must supply the same bytes.
  if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
    return fail("{}", openssl_error("EVP_EncryptUpdate (aad)"));
  if (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), out.ciphertext.data(), &len, plaintext.data(),
                                              static_cast<int>(plaintext.size())) != 1)
    return fail("{}", openssl_error("EVP_EncryptUpdate"));
  int tail = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out.ciphertext.data() + len, &tail) != 1)
    return fail("{}", openssl_error("EVP_EncryptFinal_ex"));
  // The tag exists only after the final call, which writes no ciphertext of its own in this mode.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(out.tag.size()), out.tag.data()) != 1)
    return fail("{}", openssl_error("EVP_CTRL_GCM_GET_TAG"));
  return out;
}

Result<Bytes> aes256gcm_decrypt(ByteView key, ByteView nonce, ByteView ciphertext, ByteView tag, ByteView aad) {
  TRY(check_gcm_inputs(key, nonce));
  if (tag.size() != kAesGcmTagSize)
    return fail("AES-256-GCM etiketi {} bayt olmali, {} verildi", kAesGcmTagSize, tag.size());
  if (!fits_int(ciphertext.size()) || !fits_int(aad.size())) return fail("AES-256-GCM girdisi cok buyuk");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail("{}", openssl_error("EVP_CIPHER_CTX_new"));
  // Until the final call has compared the tag, this buffer holds unverified plaintext, so it must
  // not be returned or used earlier.
  Bytes out(ciphertext.size());
  int len = 0;
  if (EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1)
    return fail("{}", openssl_error("EVP_DecryptInit_ex2"));
  if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
    return fail("{}", openssl_error("EVP_DecryptUpdate (aad)"));
  if (!ciphertext.empty() &&
      EVP_DecryptUpdate(ctx.get(), out.data(), &len, ciphertext.data(), static_cast<int>(ciphertext.size())) != 1)
    return fail("{}", openssl_error("EVP_DecryptUpdate"));
  // The expected tag has to be set before the final call, which does the comparison. The control
  // call takes a non-const pointer although it only reads the tag.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                          const_cast<unsigned char*>(tag.data())) != 1)
    return fail("{}", openssl_error("EVP_CTRL_GCM_SET_TAG"));
  int tail = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
    ERR_clear_error();
    // A wrong key, nonce, tag, ciphertext or additional data all end here with the same message,
    // and the unverified plaintext is wiped first.
    secure_zero(out);
    return fail("AES-256-GCM dogrulama etiketi tutmuyor");
  }
  return out;
}

Result<Bytes> aes128cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext) {
  return aes128cbc(true, key, iv, plaintext);
}

Result<Bytes> aes128cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext) {
  return aes128cbc(false, key, iv, ciphertext);
}

// Starts from a key that holds only the group's prime and generator; key generation then picks a
// private value and computes its public one. The raw pointer passes to the returned object, which
// frees it.
Result<Modp1024Key> Modp1024Key::generate() {
  Pkey domain = TRY(modp1024_pkey(nullptr, nullptr));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, domain.get(), nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1)
    return fail("DH anahtari uretilemedi: {}", openssl_error("EVP_PKEY_keygen"));
  return Modp1024Key(key);
}

Result<Modp1024Key> Modp1024Key::from_private(ByteView private_value) {
  // The bytes are read as a big-endian number. The size limit also keeps the cast to int in range,
  // but 128 bytes can still exceed the prime, hence the comparison below.
  if (private_value.empty() || private_value.size() > kModp1024Size) return fail("DH gizli degeri gecersiz");
  Bn p = modp1024_prime();
  Bn x(BN_bin2bn(private_value.data(), static_cast<int>(private_value.size()), nullptr));
  Bn g(BN_new());
  Bn y(BN_new());
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bn_ctx(BN_CTX_new(), BN_CTX_free);
  if (!p || !x || !g || !y || !bn_ctx || BN_set_word(g.get(), 2) != 1)
    return fail("{}", openssl_error("BN_new"));
  // Values 0 and 1 would give the public values 1 and 2, which reveal the exponent at once, and
  // the exponent must also stay below the prime.
  if (BN_is_zero(x.get()) || BN_is_one(x.get()) || BN_cmp(x.get(), p.get()) >= 0) return fail("DH gizli degeri gecersiz");
  // The flag marks the exponent as secret for OpenSSL. Together with the constant-time
  // exponentiation it keeps the running time from depending on the exponent's bits.
  BN_set_flags(x.get(), BN_FLG_CONSTTIME);
  // Computes the public value as 2^x mod p: a private value of 5 gives 32.
  if (BN_mod_exp_mont_consttime(y.get(), g.get(), x.get(), p.get(), bn_ctx.get(), nullptr) != 1)
    return fail("{}", openssl_error("BN_mod_exp_mont_consttime"));
  Pkey key = TRY(modp1024_pkey(x.get(), y.get()));
  // release hands the key over to the new object; with get, the unique_ptr would free it as well.
  return Modp1024Key(key.release());
}

Modp1024Key::~Modp1024Key() {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_));
}

// The source is left with a null pointer, which EVP_PKEY_free ignores, so the key is freed once
// however often the object is moved.
Modp1024Key::Modp1024Key(Modp1024Key&& other) noexcept : pkey_(std::exchange(other.pkey_, nullptr)) {}

Modp1024Key& Modp1024Key::operator=(Modp1024Key&& other) noexcept {
  // Without this test, assigning an object to itself would free the key it is about to keep.
  if (this != &other) {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_));
    pkey_ = std::exchange(other.pkey_, nullptr);
  }
  return *this;
}

// Gives the value as a big-endian number without leading zero bytes, so it can be shorter than 128
// bytes; a caller that needs a fixed width must pad it on the left. An empty result means that the
// value could not be read.
Bytes Modp1024Key::public_value() const {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(static_cast<EVP_PKEY*>(pkey_), OSSL_PKEY_PARAM_PUB_KEY, &raw) != 1) return {};
  Bn pub(raw);
  Bytes out(static_cast<size_t>(BN_num_bytes(pub.get())));
  BN_bn2bin(pub.get(), out.data());
  return out;
}

Result<Bytes> Modp1024Key::shared_secret(ByteView peer_public) const {
  // Up to 256 bytes are taken, twice the group's size, because leading zero bytes do not change
  // the number. One that is really too large is refused by the peer check below.
  if (peer_public.empty() || peer_public.size() > 2 * kModp1024Size)
    return fail("DH karsi degeri gecersiz ({} bayt)", peer_public.size());
  Bn y(BN_bin2bn(peer_public.data(), static_cast<int>(peer_public.size()), nullptr));
  if (!y) return fail("{}", openssl_error("BN_bin2bn"));
  auto peer = modp1024_pkey(nullptr, y.get());
  if (!peer) return fail("DH karsi degeri gecersiz");
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, static_cast<EVP_PKEY*>(pkey_), nullptr));
  // A value outside the group (0, 1, p - 1, p or more) would pin the secret to a few known values.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_dh_pad(ctx.get(), 1) != 1 ||
      EVP_PKEY_derive_set_peer_ex(ctx.get(), peer->get(), 1) != 1) {
    ERR_clear_error();
    return fail("DH karsi degeri gecersiz");
  }
  // The first call only asks for the length. With padding switched on above, the secret keeps its
  // leading zero bytes and is 128 bytes long each time, so both sides feed the same bytes into
  // whatever they derive from it.
  size_t size = 0;
  if (EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1) return fail("{}", openssl_error("EVP_PKEY_derive"));
  Bytes out(size);
  if (EVP_PKEY_derive(ctx.get(), out.data(), &size) != 1 || size != kModp1024Size) {
    // A secret of an unexpected length is wiped before the failure is reported. On success the
    // bytes belong to the caller, who has to wipe them after use.
    secure_zero(out);
    return fail("DH ortak sirri hesaplanamadi: {}", openssl_error("EVP_PKEY_derive"));
  }
  return out;
}

}  // namespace morvika
