/*
 * Turns UTF-8 text into PC857 bytes for the printer and maps single bytes back to characters. One
 * forward table drives both directions: the reverse index is derived from it at compile time, so a
 * change to the table reaches encoding and decoding together. Encoding decodes one character at a
 * time, looks it up in the reverse index and, when it has no byte, falls back to ASCII. Nothing
 * here is mutable shared state.
 */
#include "printer/cp857.hpp"

#include <array>

#include "util/text.hpp"

namespace morvika::printer {
namespace {

// Bytes 0x80..0xFF of the published PC857 table; 0 marks the three undefined bytes.
constexpr std::array<char32_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x0131, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x0130, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x015E, 0x015F,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x011E, 0x011F,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00BA, 0x00AA, 0x00CA, 0x00CB, 0x00C8, 0,      0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0,       // E0
    0x00D7, 0x00DA, 0x00DB, 0x00D9, 0x00EC, 0x00FF, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0,      0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Exclusive bound of the directly indexed range. It must stay above U+015F, the table's highest
// Latin letter; characters from here up go to the scanned list.
constexpr char32_t kLatinEnd = 0x180;

struct Reverse {
  // Direct index for U+0080..U+017F, a short list for the box-drawing and block characters above.
  std::array<std::uint8_t, kLatinEnd> latin{};
  std::array<std::pair<char32_t, std::uint8_t>, 128> high{};
  std::size_t high_count = 0;
};

constexpr Reverse make_reverse() {
  Reverse r;
  for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
    char32_t cp = kHighHalf[i];
    auto byte = static_cast<std::uint8_t>(0x80 + i);
    // Undefined bytes are skipped, so they can never be produced. Every stored byte is 0x80 or
    // more, which leaves 0 free in `latin` to mean "no byte".
    if (cp == 0) continue;
    if (cp < kLatinEnd) {
      r.latin[cp] = byte;
    } else {
      r.high[r.high_count++] = {cp, byte};
    }
  }
  return r;
}

constexpr Reverse kReverse = make_reverse();

// The views point at string literals, so they stay valid after the return.
std::string_view ascii_fallback(char32_t cp) {
  switch (cp) {
    case 0x2009:
    case 0x202F: return " ";
    case 0x02BC:
    case 0x2018:
    case 0x2019:
    case 0x2032: return "'";
    case 0x201C:
    case 0x201D:
    case 0x2033: return "\"";
    case 0x2022:
    case 0x2023:
    case 0x25CF: return "*";
    case 0x2026: return "...";
    case 0x20BA: return "TL";
    case 0x2190: return "<-";
    case 0x2192: return "->";
    default: break;
  }
  if (cp >= 0x2010 && cp <= 0x2015) return "-";
  return "?";
}

}  // namespace

std::optional<std::uint8_t> cp857_lookup(char32_t cp) {
  if (cp < 0x80) return std::nullopt;
  if (cp < kLatinEnd) {
    std::uint8_t b = kReverse.latin[cp];
    if (b == 0) return std::nullopt;
    return b;
  }
  for (std::size_t i = 0; i < kReverse.high_count; ++i) {
    if (kReverse.high[i].first == cp) return kReverse.high[i].second;
  }
  return std::nullopt;
}

void cp857_append(std::vector<std::uint8_t>& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // ASCII is settled here because the lookup answers none below 0x80.
      if (c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)) out.push_back(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t n = decode_utf8_at(text, i, cp);
    if (n == 0) {
      // Not UTF-8: one unknown character per stray byte.
      out.push_back('?');
      // Advancing by a single byte keeps the loop moving and lets decoding resume at the next
      // valid character.
      ++i;
      continue;
    }
    i += n;
    if (auto byte = cp857_lookup(cp)) {
      out.push_back(*byte);
      continue;
    }
    // One character may become several bytes: U+20BA gives "TL", U+2026 gives three dots.
    for (char a : ascii_fallback(cp)) out.push_back(static_cast<std::uint8_t>(a));
  }
}

std::vector<std::uint8_t> cp857_encode(std::string_view text) {
  std::vector<std::uint8_t> out;
  // The input size is enough: no character yields more bytes than its UTF-8 form takes, "..." for
  // the three-byte U+2026 being the limit.
  out.reserve(text.size());
  cp857_append(out, text);
  return out;
}

char32_t cp857_decode_latin(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  char32_t cp = kHighHalf[byte - 0x80];
  // The lower bound also turns away the 0 of undefined bytes. Byte 0x98 gives U+0130, while 0xB3,
  // a box-drawing character, gives U+FFFD.
  if (cp >= 0xA0 && cp < kLatinEnd) return cp;
  return 0xFFFD;
}

}  // namespace morvika::printer
