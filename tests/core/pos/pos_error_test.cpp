/*
 * Fixes the text form POS_ERR:CODE:message in both directions: pos_err_text and pos_error build
 * it, and split_pos_err takes it apart or returns nothing for other text.
 */
#include "pos/pos_error.hpp"

#include <gtest/gtest.h>

namespace morvika::pos {
namespace {

TEST(PosError, TextsTheInterfaceRecognises) {
  EXPECT_EQ(pos_err_text(pos_err::kDayClosed, "gün açık değil"), "POS_ERR:DAY_CLOSED:gün açık değil");
  EXPECT_EQ(pos_error(pos_err::kWrongPin, "PIN hatalı").chain(), "POS_ERR:WRONG_PIN:PIN hatalı");

  // The code must be non-empty, in capitals and underscores, and followed by a colon. The message
  // is the rest as it stands, so it may be empty or hold further colons, as in "çok deneme: 30 sn
  // bekleyin".
  struct Case {
    std::string_view text;
    std::optional<std::pair<std::string_view, std::string_view>> parts;
  } cases[] = {
      {"POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli",
       {{"MANAGER_APPROVAL_REQUIRED", "bu işlem için yönetici onayı gerekli"}}},
      {"POS_ERR:PIN_THROTTLED:çok deneme: 30 sn bekleyin", {{"PIN_THROTTLED", "çok deneme: 30 sn bekleyin"}}},
      {"POS_ERR:DAY_CLOSED:", {{"DAY_CLOSED", ""}}},
      {"POS_ERR:wrong_pin:x", std::nullopt},
      {"POS_ERR::x", std::nullopt},
      {"POS_ERR:WRONG PIN:x", std::nullopt},
      {"POS_ERR:NO_COLON", std::nullopt},
      {"pos_err:DAY_CLOSED:x", std::nullopt},
      {"Adisyon kapatildi ancak yazici hatasi: kağıt yok", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parts = split_pos_err(c.text);
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.text;
    // Texts that are rightly not recognised have no parts to compare.
    if (!parts) continue;
    EXPECT_EQ(parts->code, c.parts->first) << c.text;
    EXPECT_EQ(parts->message, c.parts->second) << c.text;
  }
}

}  // namespace
}  // namespace morvika::pos
