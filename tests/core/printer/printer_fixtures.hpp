// Fixtures of the printing tests. Bytes are spelled out from the command table: each command by name, text
// as its ASCII bytes, anything else byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "printer/payload.hpp"

namespace morvika::printer::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// ASCII text as it reaches the printer unchanged.
inline Bytes A(std::string_view ascii) {
  return Bytes(ascii.begin(), ascii.end());
}
inline Bytes repeat(std::uint8_t b, std::size_t n) {
  return Bytes(n, b);
}

inline const Bytes kInit = {0x1B, 0x40};
inline const Bytes kCodePage857 = {0x1B, 0x74, 0x0D};
inline const Bytes kCenter = {0x1B, 0x61, 0x01};
inline const Bytes kLeft = {0x1B, 0x61, 0x00};
inline const Bytes kBoldOn = {0x1B, 0x45, 0x01};
inline const Bytes kBoldOff = {0x1B, 0x45, 0x00};
inline const Bytes kSize1 = {0x1D, 0x21, 0x00};
inline const Bytes kDoubleHeight = {0x1D, 0x21, 0x01};
inline const Bytes kSize2 = {0x1D, 0x21, 0x11};
inline const Bytes kSize3 = {0x1D, 0x21, 0x22};
inline const Bytes kSize4 = {0x1D, 0x21, 0x33};
inline const Bytes kSize8 = {0x1D, 0x21, 0x77};
inline const Bytes kReverseOn = {0x1D, 0x42, 0x01};
inline const Bytes kReverseOff = {0x1D, 0x42, 0x00};
inline const Bytes kLf = {0x0A};
inline const Bytes kCut = {0x1D, 0x56, 0x00};

// n blanks, for counting the columns of a mirror line by hand.
inline std::string sp(std::size_t n) {
  return std::string(n, ' ');
}

// A payload from JSON that must read.
inline Payload parse(std::string_view json) {
  auto p = payload_from_json_text(json);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().chain());
  return p.value_or(Payload{});
}

}  // namespace morvika::printer::testing
