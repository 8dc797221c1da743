#include "util/crypto.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/ids.hpp"

namespace morvika {
namespace {

Bytes unhex(std::string_view text) {
  return hex_decode(text).value();
}
std::string hex(const Bytes& b) {
  return hex_encode(b.data(), b.size());
}
template <size_t N>
std::string hex(const std::array<unsigned char, N>& a) {
  return hex_encode(a.data(), N);
}

TEST(Crypto, Sha256KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  pieces.update("a");
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(hex(pieces.finish()), sha256_hex("abc"));
}

TEST(Crypto, FileDigestStreamsPastOneBuffer) {
  morvika::testing::TempDir dir;
  std::string content(200'000, 'x');
  for (size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>('a' + i % 26);
  morvika::testing::write_text(dir / "big.bin", content);
  EXPECT_EQ(sha256_file_hex(dir / "big.bin").value(), sha256_hex(content));
  auto missing = sha256_file_hex(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("os error 2"), std::string::npos);
}

TEST(Crypto, HmacSha256Rfc4231) {
  EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(hmac_sha256(Bytes(20, 0x0b), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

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
  Bytes okm =
      hkdf_sha256(Bytes(22, 0x0b), unhex("000102030405060708090a0b0c"), unhex("f0f1f2f3f4f5f6f7f8f9"), 42).value();
  EXPECT_EQ(hex(okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // Test case 3: no salt, no info.
  EXPECT_EQ(hex(hkdf_sha256(Bytes(22, 0x0b), {}, {}, 42).value()),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  EXPECT_FALSE(hkdf_sha256("k", "s", "i", 0));
}

TEST(Crypto, AesGcmKnownVectors) {
  Bytes key(32, 0), nonce(12, 0);
  auto empty = aes256gcm_encrypt(key, nonce, "").value();
  EXPECT_TRUE(empty.ciphertext.empty());
  EXPECT_EQ(hex(empty.tag), "530f8afbc74536b9a963b4f1c4cb738b");
  auto block = aes256gcm_encrypt(key, nonce, Bytes(16, 0)).value();
  EXPECT_EQ(hex(block.ciphertext), "cea7403d4d606b6e074ec5d3baf39d18");
  EXPECT_EQ(hex(block.tag), "d0d1c8a799996bf0265b98b5d48ab919");
}

TEST(Crypto, AesGcmAuthenticatesEveryInput) {
  Bytes key = random_bytes(32).value(), nonce = random_bytes(12).value();
  auto sealed = aes256gcm_encrypt(key, nonce, "kasa fişi ğüşıöç", "ek").value();
  EXPECT_EQ(sealed.ciphertext.size(), std::string_view("kasa fişi ğüşıöç").size());
  Bytes plain = aes256gcm_decrypt(key, nonce, sealed.ciphertext, sealed.tag, "ek").value();
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "kasa fişi ğüşıöç");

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
  EXPECT_FALSE(aes256gcm_encrypt(Bytes(16, 0), nonce, "x"));
  EXPECT_FALSE(aes256gcm_encrypt(key, Bytes(16, 0), "x"));
}

TEST(Crypto, RandomBytesAreFreshEachDraw) {
  Bytes a = random_bytes(32).value(), b = random_bytes(32).value();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(random_bytes(0).value().empty());
}

}  // namespace
}  // namespace morvika
