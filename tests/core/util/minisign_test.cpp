/*
 * Exercises a strict Base64 reader and the check of a minisign signature against a public key. A
 * key from the test support signs a short script. The verifier has to accept that signature and
 * refuse it, with a distinct error text, once the data, the signing key, the signature's comment
 * or its format differs.
 */
#include "util/minisign.hpp"

#include <gtest/gtest.h>

#include "support/test_signing_key.hpp"

namespace morvika {
namespace {

using morvika::testing::TestSigningKey;

TEST(Base64, StrictReading) {
  for (std::string_view text : {"", "Zg==", "Zm8=", "Zm9v", "+/8="}) {
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded.has_value()) << text;
    EXPECT_EQ(base64_encode(*decoded), text);
  }
  // "Zh==" is refused although its padding is right: "h" leaves a set bit beyond the first byte,
  // where "Zg==" leaves zeros, so one byte string has just one accepted text.
  for (std::string_view bad : {"Zg=", "Zg===", "Z===", "Zh==", "Zm9v\n", "Zm-v", "Zm=v", "===="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

TEST(Minisign, OnlyTheSignatureOfExactlyTheseBytesByThisKeyVerifies) {
  TestSigningKey key, other;
  const std::string data = "#!/bin/sh\nexit 0\n";
  auto public_key = minisign_public_key(key.public_key_file());
  ASSERT_TRUE(public_key.has_value()) << public_key.error().chain();

  EXPECT_TRUE(minisign_verify(*public_key, key.sign(data), data).has_value());
  EXPECT_TRUE(minisign_verify(*public_key, key.sign(data, false), data).has_value());

  std::string flipped = data;
  // One bit is enough: the "b" of "/bin" becomes "c" and the length stays the same.
  flipped[3] ^= 0x01;
  std::string signature = key.sign(data);
  std::string forged_comment = signature;
  // The signature over the data still matches here, so the error has to come from the separate
  // check of the comment.
  forged_comment.replace(forged_comment.find("timestamp"), 9, "timestamq");
  struct Case {
    std::string signature, data, error;
  } cases[] = {
      {signature, flipped, "imza dogrulanamadi"},
      {signature, data.substr(0, data.size() - 1), "imza dogrulanamadi"},
      {other.sign(data), data, "imza baska bir anahtarla atilmis"},
      {forged_comment, data, "imza yorumu dogrulanamadi"},
      {"untrusted comment: x\nYWJj\n", data, "imza bicimi gecersiz"},
      {"", data, "imza bicimi gecersiz"},
  };
  for (const auto& c : cases) {
    auto verified = minisign_verify(*public_key, c.signature, c.data);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error().chain(), c.error);
  }
  // "Zm9v" is valid Base64 but decodes to three bytes, too few for a key.
  EXPECT_FALSE(minisign_public_key("untrusted comment: x\nZm9v\n").has_value());
}

}  // namespace
}  // namespace morvika
