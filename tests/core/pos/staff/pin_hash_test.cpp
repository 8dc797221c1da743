#include "pos/staff/pin_hash.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/staff_fixture.hpp"

namespace morvika::pos {
namespace {

// The only hashes at the device's full cost in the suites: what a PIN is stored as.
TEST(PinHash, NewHashesAreArgon2idAtTheDeviceCostWithTheirOwnSalt) {
  std::string a = pin_hash_new("4821").value();
  EXPECT_THAT(a, ::testing::MatchesRegex(R"(\$argon2id\$v=19\$m=12288,t=3,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})"));
  EXPECT_TRUE(pin_hash_verify(a, "any salt", "4821"));
  EXPECT_FALSE(pin_hash_verify(a, "any salt", "4822"));
  EXPECT_FALSE(pin_hash_is_legacy(a));
}

TEST(PinHash, VerificationFollowsTheParametersAndVariantTheStringNames) {
  // Published vectors of the Argon2 reference: argon2id and argon2i (version 19), and argon2i of version 16,
  // whose string carries no version field.
  EXPECT_TRUE(pin_hash_verify("$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc",
                              "", "password"));
  EXPECT_TRUE(pin_hash_verify("$argon2i$m=65536,t=2,p=1$c29tZXNhbHQ$9sTbSlTio3Biev89thdrlKKiCaYsjjYVJxGAL3swxpQ", "",
                              "password"));

  testing::CheapPinHashing cheap;
  std::string h = pin_hash_new("0000").value();
  EXPECT_THAT(h, ::testing::StartsWith("$argon2id$v=19$m=8,t=1,p=1$"));
  set_pin_hash_params_for_testing(std::nullopt);
  EXPECT_TRUE(pin_hash_verify(h, "", "0000"));
  EXPECT_NE(pin_hash_new("0000").value(), h);
}

TEST(PinHash, OlderDigestsAreSaltedSha256) {
  // SHA-256 of "<salt>:<pin>", computed independently.
  const std::string salt = "0d5f8c3a-1b2c-4d5e-8f90-123456789abc";
  const std::string digest = "935f9d43acd7c4bd4ea7faf3bc7a3ced26ebbb8a6e85c47032b1be291f1a3253";
  EXPECT_EQ(pin_legacy_digest(salt, "4821"), digest);
  EXPECT_TRUE(pin_hash_is_legacy(digest));
  EXPECT_TRUE(pin_hash_verify(digest, salt, "4821"));
  EXPECT_FALSE(pin_hash_verify(digest, salt, "4820"));
  EXPECT_FALSE(pin_hash_verify(digest, "another salt", "4821"));
  // Upper-case hex is not what was stored.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(pin_hash_verify(upper, salt, "4821"));
}

TEST(PinHash, UnreadableStoredValuesNeverMatch) {
  testing::CheapPinHashing cheap;
  const std::string good = pin_hash_new("1234").value();
  ASSERT_TRUE(pin_hash_verify(good, "", "1234"));
  std::string with_nul = good;
  with_nul.push_back('\0');
  with_nul += "x";
  std::string other_variant = good;
  other_variant.replace(0, 9, "$argon2x");
  const std::string cases[] = {
      "",                               // an empty digest
      "$argo",                          // too short to be an Argon2 string: an older digest that fails
      "$argon2id",                      // nothing after the identifier
      "$argon2id$v=19$m=8,t=1,p=1$",    // no salt or hash
      good.substr(0, good.size() - 4),  // hash cut short
      good + "$",                       // something after the hash
      with_nul,                         // something hidden after a NUL byte
      other_variant,                    // an identifier that names no Argon2 variant
      "$ARGON2ID" + good.substr(9),     // identifiers are lower-case
  };
  for (const auto& stored : cases) EXPECT_FALSE(pin_hash_verify(stored, "", "1234")) << stored;
}

TEST(PinHash, PinFormatIsFourAsciiDigits) {
  for (std::string_view ok : {"0000", "4821", "9999"}) EXPECT_TRUE(pin_format_check(ok)) << ok;
  for (std::string_view bad : {"", "123", "12345", "12a4", " 123", "١٢٣٤", "12.4"}) {
    auto r = pin_format_check(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().chain(), "PIN 4 haneli rakam olmalı");
  }
}

}  // namespace
}  // namespace morvika::pos
