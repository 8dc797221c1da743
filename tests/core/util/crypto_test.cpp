/*
 * Holds the crypto helpers to published or independently computed answers, since a round trip
 * alone would miss a mistake made the same way in both directions. Around those answers it checks
 * the edges: empty input, wrong key and nonce sizes, altered data and out-of-range key exchange
 * values, which must come back as failed results. Where keys are random, only properties such as
 * agreement or rejection are compared.
 */
#include "util/crypto.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/ids.hpp"

namespace morvika {
namespace {

// Unwraps the result without a check, so it is meant for literals known to be valid hexadecimal.
Bytes unhex(std::string_view text) {
  return hex_decode(text).value();
}
std::string hex(const Bytes& b) {
  return hex_encode(b.data(), b.size());
}
// Digests and tags come back as fixed-size arrays, ciphertexts and keys as Bytes; this overload
// covers the arrays.
template <size_t N>
std::string hex(const std::array<unsigned char, N>& a) {
  return hex_encode(a.data(), N);
}

TEST(Crypto, Sha256KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  pieces.update("a");
  // An empty piece in the middle must leave the running digest unchanged.
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(hex(pieces.finish()), sha256_hex("abc"));
}

TEST(Crypto, FileDigestStreamsPastOneBuffer) {
  morvika::testing::TempDir dir;
  std::string content(200'000, 'x');
  // Changing every seventh byte keeps the content from being uniform, so a buffer read out of
  // order or with stale bytes is likely to alter the digest.
  for (size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>('a' + i % 26);
  morvika::testing::write_text(dir / "big.bin", content);
  EXPECT_EQ(sha256_file_hex(dir / "big.bin").value(), sha256_hex(content));
  auto missing = sha256_file_hex(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("sistem hata kodu 2"), std::string::npos);
}

TEST(Crypto, HmacSha256Rfc4231) {
  EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(hmac_sha256(Bytes(20, 0x0b), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

// The bits are split into groups of six: fb ff bf gives 62, 63, 62, 63, hence "-_-_". A lone ff
// gives 63 and then 48, its last two bits filled up with zeros, hence "_w".
TEST(Crypto, Base64UrlUnpadded) {
  struct Case {
    Bytes in;
    std::string out;
  } cases[] = {
      // RFC 4648 section 10, without the padding.
      {{}, ""},
      {{'f'}, "Zg"},
      {{'f', 'o'}, "Zm8"},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      // The two letters that differ from the standard alphabet.
      {{0xfb, 0xff, 0xbf}, "-_-_"},
      {{0xff}, "_w"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64url_unpadded(c.in), c.out) << c.out;
}

TEST(Crypto, HkdfSha256Rfc5869) {
  // 42 bytes take two rounds of the 32-byte hash, with the second cut to 10 bytes, so both
  // chaining and truncation are covered.
  Bytes okm =
      hkdf_sha256(Bytes(22, 0x0b), unhex("000102030405060708090a0b0c"), unhex("f0f1f2f3f4f5f6f7f8f9"), 42).value();
  EXPECT_EQ(hex(okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // Test case 3: no salt, no info.
  EXPECT_EQ(hex(hkdf_sha256(Bytes(22, 0x0b), {}, {}, 42).value()),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  // A request for zero bytes is refused instead of yielding an empty key.
  EXPECT_FALSE(hkdf_sha256("k", "s", "i", 0));
}

TEST(Crypto, AesGcmKnownVectors) {
  Bytes key(32, 0), nonce(12, 0);
  auto empty = aes256gcm_encrypt(key, nonce, "").value();
  // With nothing to encrypt there is still a tag.
  EXPECT_TRUE(empty.ciphertext.empty());
  EXPECT_EQ(hex(empty.tag), "530f8afbc74536b9a963b4f1c4cb738b");
  auto block = aes256gcm_encrypt(key, nonce, Bytes(16, 0)).value();
  EXPECT_EQ(hex(block.ciphertext), "cea7403d4d606b6e074ec5d3baf39d18");
  EXPECT_EQ(hex(block.tag), "d0d1c8a799996bf0265b98b5d48ab919");
}

TEST(Crypto, AesGcmAuthenticatesEveryInput) {
  Bytes key = random_bytes(32).value(), nonce = random_bytes(12).value();
  auto sealed = aes256gcm_encrypt(key, nonce, "kasa fişi ğüşıöç", "ek").value();
  // GCM adds no padding, so the ciphertext is as long as the UTF-8 bytes of the text, which
  // outnumber its letters.
  EXPECT_EQ(sealed.ciphertext.size(), std::string_view("kasa fişi ğüşıöç").size());
  Bytes plain = aes256gcm_decrypt(key, nonce, sealed.ciphertext, sealed.tag, "ek").value();
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "kasa fişi ğüşıöç");

  // A single flipped bit in the ciphertext, the tag or the key, or different associated data, must
  // make decryption fail as a whole instead of returning altered text.
  Bytes bad_ct = sealed.ciphertext;
  bad_ct[3] ^= 1;
  auto bad_tag = sealed.tag;
  bad_tag[15] ^= 0x80;
  Bytes other_key = key;
  other_key[0] ^= 1;
  EXPECT_FALSE(aes256gcm_decrypt(key, nonce, bad_ct, sealed.tag, "ek"));
  EXPECT_FALSE(aes256gcm_decrypt(key, nonce, sealed.ciphertext, bad_tag, "ek"));
  EXPECT_FALSE(aes256gcm_decrypt(other_key, nonce, sealed.ciphertext, sealed.tag, "ek"));
  EXPECT_FALSE(aes256gcm_decrypt(key, nonce, sealed.ciphertext, sealed.tag, "başka"));
  // AES-256 needs a 32-byte key, and the helper takes 12-byte nonces only; other sizes are errors
  // and are not padded or cut.
  EXPECT_FALSE(aes256gcm_encrypt(Bytes(16, 0), nonce, "x"));
  EXPECT_FALSE(aes256gcm_encrypt(key, Bytes(16, 0), "x"));
}

// NIST SP 800-38A F.2.1 for the first block; PKCS#7 pads every length to the next whole block, a block that
// is already whole with a block of its own.
TEST(Crypto, AesCbcPadsEveryLengthAndChecksThePadding) {
  Bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c"), iv = unhex("000102030405060708090a0b0c0d0e0f");
  Bytes nist = aes128cbc_encrypt(key, iv, unhex("6bc1bee22e409f96e93d7e117393172a")).value();
  // The 16-byte input is already whole and gains a block of padding. Only the first block is
  // compared with the published answer, because the second encrypts that padding.
  ASSERT_EQ(nist.size(), 32u);
  EXPECT_EQ(hex(Bytes(nist.begin(), nist.begin() + 16)), "7649abac8119b246cee98e9b12e9197d");

  // 15 bytes need one byte of padding and stay in one block; 16 need a full extra block; 17 need
  // 15 bytes to fill the second.
  for (auto [length, sealed_length] : {std::pair{0, 16}, {15, 16}, {16, 32}, {17, 32}}) {
    SCOPED_TRACE(length);
    std::string plain(static_cast<size_t>(length), 'k');
    Bytes sealed = aes128cbc_encrypt(key, iv, plain).value();
    EXPECT_EQ(sealed.size(), static_cast<size_t>(sealed_length));
    Bytes opened = aes128cbc_decrypt(key, iv, sealed).value();
    EXPECT_EQ(std::string(opened.begin(), opened.end()), plain);
  }

  // 14 bytes plus two of padding make one block. Padding is the only thing checked on decryption,
  // and roughly one wrong key in 256 would pass it by chance, so the fixed key and IV keep the
  // outcome the same on each run.
  Bytes sealed = aes128cbc_encrypt(key, iv, "cihaz-anahtari").value();
  Bytes other_key = key;
  other_key[0] ^= 1;
  // Under another key this block's padding does not check out; cut short, it is not whole blocks.
  EXPECT_FALSE(aes128cbc_decrypt(other_key, iv, sealed));
  EXPECT_FALSE(aes128cbc_decrypt(key, iv, Bytes(sealed.begin(), sealed.end() - 1)));
  // Even an empty text seals to 16 bytes, so an empty ciphertext cannot be genuine.
  EXPECT_FALSE(aes128cbc_decrypt(key, iv, Bytes{}));
  EXPECT_FALSE(aes128cbc_encrypt(Bytes(32, 0), iv, "x"));
  EXPECT_FALSE(aes128cbc_encrypt(key, Bytes(12, 0), "x"));
}

// Both ends of the 1024-bit MODP group with fixed private values (computed independently of OpenSSL): the
// public values, and one secret whose first byte is zero, which both ends must keep as a leading zero.
TEST(Crypto, Modp1024KnownAnswer) {
  auto till = Modp1024Key::from_private(unhex("a64e98ff18a83009e15ef5bf714722bffd0a669d9c2700cf7ccd9ee625dc5733"));
  auto keyring =
      Modp1024Key::from_private(unhex("e9449b5468cd7c758ba21caf3223fb1fd11165506eb0fa0ee68ad76bcb7751ba"));
  ASSERT_TRUE(till && keyring);
  EXPECT_EQ(hex(till->public_value()),
            "e061b600c70fcec6cd530beb3901e053fc58b3007901d5a3f412b1718ba7b8b9d29a514c9f4f4e6b06c4443c114e9bd02ea857a62318"
            "16ae7fed26ccd3cf2ef2622bf5dde886f5811a96ebc5d31900f8b09ca81024d0465126be0eec2e087419ea09f1ed3f72dd8f42a7ae"
            "492d8e3ed041589e356b428d58f7f4a4e8847b0c9d");
  EXPECT_EQ(hex(keyring->public_value()),
            "8c408445d52ac85bc72711ac9fa656acfb161ff79d238fa2701b19624255910eb8010421a74b2ea5342745a0aa45452c3a6090d24330"
            "d76949ee5b16c0884edd69a7bebbd6b55ff23141ec390f747e52ac11656adb4914e5fc50e8da082a6853ee9a524fd70446ca48821d"
            "a858f4dbbfe511fa25568fdc356ef5ad284b370f26");
  // 128 bytes, the full width of the group. Dropping the leading 00 would change the input of the
  // key derivation below, and the two ends would derive different keys.
  const std::string secret =
      "006536b4f93fc5dc60ca34c1e6f6792dca35ba13dd19f5cad2e0ba267e40d39130ba01c522d6aa59b2211976d0555c83d58b213386d26f"
      "16e5ddf7e921f485924ad381cb06bdecb92a726758a6d71fa7770eadf566da453768b7e1b4f6ab58ff294dfb1212e0a2f5349ffe3645"
      "5f3aa942d7760b630e8f546b70d3ac3d669bd9";
  EXPECT_EQ(hex(till->shared_secret(keyring->public_value()).value()), secret);
  EXPECT_EQ(hex(keyring->shared_secret(till->public_value()).value()), secret);
  // The key an encrypted key-store session derives from it: HKDF-SHA256, no salt, no info, 16 bytes.
  EXPECT_EQ(hex(hkdf_sha256(unhex(secret), {}, {}, 16).value()), "bba6769027bf61385f34dcca2407411b");

  auto fresh = Modp1024Key::generate();
  ASSERT_TRUE(fresh);
  // A generated key has no answer to compare with, so the test asks that both directions agree.
  EXPECT_EQ(fresh->shared_secret(till->public_value()).value(), till->shared_secret(fresh->public_value()).value());

  // Values that would pin the secret: 0, 1, p - 1, p.
  Bytes p = unhex(
      "ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a08798e3404ddef9519b3cd3a43"
      "1b302b0a6df25f14374fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b0bff5cb6f406b7edee386bfb5a899fa5ae9f24117c"
      "4b1fe649286651ece65381ffffffffffffffff");
  Bytes p_minus_1 = p;
  // p ends in ff, so flipping the lowest bit gives fe, which is p - 1.
  p_minus_1.back() ^= 1;
  // Raised to any private exponent above zero, 0 and p give 0, 1 gives 1, and p - 1 gives 1 or p -
  // 1, whatever the key. An empty value is refused as well.
  for (const Bytes& bad : {Bytes{0}, Bytes{1}, p_minus_1, p, Bytes{}}) {
    SCOPED_TRACE(hex(bad));
    EXPECT_FALSE(till->shared_secret(bad));
  }
  // Private values are range-checked too.
  EXPECT_FALSE(Modp1024Key::from_private(p));
}

TEST(Crypto, RandomBytesAreFreshEachDraw) {
  Bytes a = random_bytes(32).value(), b = random_bytes(32).value();
  EXPECT_EQ(a.size(), 32u);
  // Two equal draws of 32 bytes would be a chance of 1 in 2^256, so a match means the source
  // repeats itself.
  EXPECT_NE(a, b);
  // Unlike the key derivation, a draw of zero bytes succeeds and is empty.
  EXPECT_TRUE(random_bytes(0).value().empty());
}

}  // namespace
}  // namespace morvika
