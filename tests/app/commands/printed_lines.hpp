// What a receipt printer received, read back as text lines: the bytes of one document decoded from code
// page 857, printer commands left out, for tests that check a printed report line by line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "printer/cp857.hpp"

namespace morvika::testing {

using PrintedLines = std::vector<std::string>;

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The printed text lines: printer commands left out (each three bytes, the initialisation two), the text
// read back from code page 857.
inline PrintedLines printed_lines(const std::vector<std::uint8_t>& bytes) {
  PrintedLines lines(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t b = bytes[i];
    if (b == 0x1B || b == 0x1D) {
      i += (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == 0x40) ? 1 : 2;
    } else if (b == 0x0A) {
      lines.emplace_back();
    } else {
      append_utf8(lines.back(), printer::cp857_decode_latin(b));
    }
  }
  return lines;
}

inline bool has_line(const PrintedLines& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The row of a label ("Tarih", "TOPLAM"): the label, blanks and the value; "<yok>" without such a row.
inline std::string row_value(const PrintedLines& lines, std::string_view label) {
  for (const auto& l : lines) {
    if (l.starts_with(std::string(label) + " ")) {
      auto start = l.find_first_not_of(' ', label.size());
      return start == std::string::npos ? "" : l.substr(start);
    }
  }
  return "<yok>";
}

}  // namespace morvika::testing
