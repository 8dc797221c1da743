/*
 * Checks the identifiers and the hex text conversion: random UUIDs must be well formed and
 * distinct, while derived ones must give the same text for the same input. Fixed expected values
 * guard the derivation, since a shape check alone would miss a changed result.
 */
#include "util/ids.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace morvika {
namespace {

TEST(Ids, RandomUuidsAreVersion4AndDistinct) {
  // The 4 opening the third group is the version, and 8, 9, a or b opening the fourth is the RFC
  // variant.
  std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string u = new_uuid_string();
    EXPECT_TRUE(std::regex_match(u, v4)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Ids, DerivedKeysAreStableVersion5) {
  // Stored outbox keys depend on these exact values: a change here would requeue history.
  EXPECT_EQ(derive_idempotency_key("session.close", 42, ""), derive_idempotency_key("session.close", 42, ""));
  EXPECT_EQ(derive_idempotency_key("session.close", 42, ""), "e318b4fa-71c4-588c-becf-836043392145");
  EXPECT_NE(derive_idempotency_key("session.close", 42, ""), derive_idempotency_key("session.close", 43, ""));
  // The third part counts too: dropping "b" has to give another key.
  EXPECT_NE(derive_idempotency_key("a", 1, "b"), derive_idempotency_key("a", 1, ""));
  std::regex v5("^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(derive_idempotency_key("order.create", -7, "x"), v5));
}

TEST(Ids, Uuid5MatchesTheStandardExample) {
  // RFC 4122 DNS namespace with "python.org", a widely published value.
  constexpr unsigned char kDns[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                      0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(uuid_v5(kDns, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
}

TEST(Ids, HexRoundTripsAndRefusesBadText) {
  // The explicit length keeps the leading NUL, which would otherwise make the string empty.
  std::string bytes("\x00\x7f\xff\x10", 4);
  EXPECT_EQ(hex_encode(bytes), "007fff10");
  auto back = hex_decode("007FFF10").value();
  EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
  // Three digits cannot form whole bytes; upper case is accepted, empty text gives no bytes.
  EXPECT_FALSE(hex_decode("abc").has_value());
  EXPECT_FALSE(hex_decode("zz").has_value());
  EXPECT_TRUE(hex_decode("").value().empty());
}

}  // namespace
}  // namespace morvika
