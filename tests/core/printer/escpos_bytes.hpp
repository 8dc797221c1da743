// Byte fixtures for ESC/POS tests, spelled out from the command table: each command by name, text as its
// ASCII bytes, anything else byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace morvika::printer::testing
