/*
 * Turns the bytes sent to a receipt printer back into text lines, then reads a titled section's
 * lines or a line's closing amount from them. The lines from the first step feed the other two,
 * and no state is kept between calls.
 */
#include "evenings/z_decode.hpp"

#include <cstdlib>

namespace morvika::evenings {

std::vector<std::string> printed_lines(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    // Argument bytes must be skipped with their command, or a printable one would show up as text.
    // A command cut off at the end just finishes the loop.
    if (b == 0x1B) {  // ESC @ alone; every other ESC command the till sends carries one byte
      i += i + 1 < bytes.size() && bytes[i + 1] == 0x40 ? 1 : 2;
      continue;
    }
    if (b == 0x1D) {  // GS !, GS B, GS V: one byte each
      i += 2;
      continue;
    }
    if (b == '\n') {
      out.emplace_back();
      continue;
    }
    if (b < 0x20) continue;
    out.back().push_back(b < 0x80 ? static_cast<char>(b) : '?');
  }
  return out;
}

std::optional<Kurus> printed_amount(const std::string& line) {
  const auto tl = line.rfind(" TL");
  if (tl == std::string::npos || tl + 3 != line.size()) return std::nullopt;
  // The number is the last word before " TL": "Indirimler    : -3.00 TL" gives "-3.00".
  const auto start = line.rfind(' ', tl - 1);
  const std::string number = line.substr(start == std::string::npos ? 0 : start + 1, tl - (start == std::string::npos ? 0 : start + 1));
  char* end = nullptr;
  const double v = std::strtod(number.c_str(), &end);
  if (end == number.c_str() || *end != '\0') return std::nullopt;
  return kurus(v);
}

std::vector<std::string> printed_section(const std::vector<std::string>& lines, const std::string& title) {
  std::vector<std::string> out;
  bool in = false;
  auto trimmed = [](const std::string& l) {
    const auto a = l.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : l.substr(a, l.find_last_not_of(' ') - a + 1);
  };
  for (const auto& l : lines) {
    if (!in) {
      in = trimmed(l) == title;
      continue;
    }
    if (trimmed(l).empty()) break;
    out.push_back(trimmed(l));
  }
  return out;
}

}  // namespace morvika::evenings
