/*
 * Checks the printer's character conversion against a second, hand-written copy of code page 857.
 * Characters go through cp857_lookup, which gives a single byte or nothing, and through
 * cp857_encode, which also handles ASCII, fallbacks and control characters in whole UTF-8 strings.
 * Bytes go back through cp857_decode_latin, which is narrower than an inverse of the encoder. The
 * published table drives three of the tests, so an error in it shows up as a failure in the
 * encoder or the decoder.
 */
#include "printer/cp857.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "util/text.hpp"

namespace morvika::printer {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Code page 857 as published (IBM/Microsoft mapping table, bytes 0x80..0xFF); 0xD5, 0xE7 and 0xF2 are not
// defined there.
const std::map<std::uint8_t, char32_t>& published_pc857() {
  // Built on the first call and shared by reference afterwards. The soft hyphen and the no-break
  // space are written as escapes because neither can be told from its lookalike in an editor.
  static const std::map<std::uint8_t, char32_t> table = {
      {0x80, U'Ç'}, {0x81, U'ü'}, {0x82, U'é'}, {0x83, U'â'}, {0x84, U'ä'}, {0x85, U'à'},      {0x86, U'å'},
      {0x87, U'ç'}, {0x88, U'ê'}, {0x89, U'ë'}, {0x8A, U'è'}, {0x8B, U'ï'}, {0x8C, U'î'},      {0x8D, U'ı'},
      {0x8E, U'Ä'}, {0x8F, U'Å'}, {0x90, U'É'}, {0x91, U'æ'}, {0x92, U'Æ'}, {0x93, U'ô'},      {0x94, U'ö'},
      {0x95, U'ò'}, {0x96, U'û'}, {0x97, U'ù'}, {0x98, U'İ'}, {0x99, U'Ö'}, {0x9A, U'Ü'},      {0x9B, U'ø'},
      {0x9C, U'£'}, {0x9D, U'Ø'}, {0x9E, U'Ş'}, {0x9F, U'ş'}, {0xA0, U'á'}, {0xA1, U'í'},      {0xA2, U'ó'},
      {0xA3, U'ú'}, {0xA4, U'ñ'}, {0xA5, U'Ñ'}, {0xA6, U'Ğ'}, {0xA7, U'ğ'}, {0xA8, U'¿'},      {0xA9, U'®'},
      {0xAA, U'¬'}, {0xAB, U'½'}, {0xAC, U'¼'}, {0xAD, U'¡'}, {0xAE, U'«'}, {0xAF, U'»'},      {0xB0, U'░'},
      {0xB1, U'▒'}, {0xB2, U'▓'}, {0xB3, U'│'}, {0xB4, U'┤'}, {0xB5, U'Á'}, {0xB6, U'Â'},      {0xB7, U'À'},
      {0xB8, U'©'}, {0xB9, U'╣'}, {0xBA, U'║'}, {0xBB, U'╗'}, {0xBC, U'╝'}, {0xBD, U'¢'},      {0xBE, U'¥'},
      {0xBF, U'┐'}, {0xC0, U'└'}, {0xC1, U'┴'}, {0xC2, U'┬'}, {0xC3, U'├'}, {0xC4, U'─'},      {0xC5, U'┼'},
      {0xC6, U'ã'}, {0xC7, U'Ã'}, {0xC8, U'╚'}, {0xC9, U'╔'}, {0xCA, U'╩'}, {0xCB, U'╦'},      {0xCC, U'╠'},
      {0xCD, U'═'}, {0xCE, U'╬'}, {0xCF, U'¤'}, {0xD0, U'º'}, {0xD1, U'ª'}, {0xD2, U'Ê'},      {0xD3, U'Ë'},
      {0xD4, U'È'}, {0xD6, U'Í'}, {0xD7, U'Î'}, {0xD8, U'Ï'}, {0xD9, U'┘'}, {0xDA, U'┌'},      {0xDB, U'█'},
      {0xDC, U'▄'}, {0xDD, U'¦'}, {0xDE, U'Ì'}, {0xDF, U'▀'}, {0xE0, U'Ó'}, {0xE1, U'ß'},      {0xE2, U'Ô'},
      {0xE3, U'Ò'}, {0xE4, U'õ'}, {0xE5, U'Õ'}, {0xE6, U'µ'}, {0xE8, U'×'}, {0xE9, U'Ú'},      {0xEA, U'Û'},
      {0xEB, U'Ù'}, {0xEC, U'ì'}, {0xED, U'ÿ'}, {0xEE, U'¯'}, {0xEF, U'´'}, {0xF0, U'\u00AD'}, {0xF1, U'±'},
      {0xF3, U'¾'}, {0xF4, U'¶'}, {0xF5, U'§'}, {0xF6, U'÷'}, {0xF7, U'¸'}, {0xF8, U'°'},      {0xF9, U'¨'},
      {0xFA, U'·'}, {0xFB, U'¹'}, {0xFC, U'³'}, {0xFD, U'²'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  return table;
}

std::string utf8(char32_t cp) {
  std::string s;
  append_utf8(s, cp);
  return s;
}

TEST(Pc857, EveryPublishedCharacterEncodesToItsByte) {
  const auto& table = published_pc857();
  // 128 upper bytes less the 3 undefined ones leave 125. A map silently drops a repeated key, so a
  // byte typed twice in the table would show up here as a smaller size.
  ASSERT_EQ(table.size(), 125u);
  for (const auto& [byte, cp] : table) {
    EXPECT_EQ(cp857_lookup(cp), std::optional<std::uint8_t>(byte)) << std::hex << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(cp857_encode(utf8(cp)), Bytes{byte}) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

// Walks the whole Unicode range, so an extra mapping is caught wherever it sits. ASCII is part of
// the walk and must give no byte either: the lookup covers only the upper half, and plain letters
// are the encoder's business.
TEST(Pc857, NoOtherCharacterHasAByteAndTheUndefinedBytesAreNeverProduced) {
  std::map<char32_t, std::uint8_t> by_char;
  // If two bytes shared a character the later one would win here, but the previous test would then
  // fail on one of the two.
  for (const auto& [byte, cp] : published_pc857()) by_char[cp] = byte;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not characters in their own right and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    auto byte = cp857_lookup(cp);
    auto expected = by_char.find(cp);
    if (expected == by_char.end()) {
      ASSERT_EQ(byte, std::nullopt) << std::hex << static_cast<std::uint32_t>(cp);
    } else {
      ASSERT_EQ(byte, std::optional<std::uint8_t>(expected->second));
    }
    // An empty optional differs from any value, so characters without a byte pass this line.
    ASSERT_TRUE(byte != 0xD5 && byte != 0xE7 && byte != 0xF2);
  }
}

// One character may become several bytes, as U+2026 gives three dots and U+20BA gives TL. What has
// no likeness in the list becomes a single question mark, including U+0085: a control above ASCII
// is replaced, whereas those below 0x20 are dropped.
TEST(Pc857, CharactersOutsideTheTableFallBackToAscii) {
  struct Case {
    char32_t cp;
    const char* ascii;
  } cases[] = {
      {0x2009, " "},  {0x202F, " "}, {0x02BC, "'"}, {0x2018, "'"}, {0x2019, "'"},   {0x2032, "'"},  {0x2010, "-"},
      {0x2011, "-"},  {0x2012, "-"}, {0x2013, "-"}, {0x2014, "-"}, {0x2015, "-"},   {0x201C, "\""}, {0x201D, "\""},
      {0x2033, "\""}, {0x2022, "*"}, {0x2023, "*"}, {0x25CF, "*"}, {0x2026, "..."}, {0x20BA, "TL"}, {0x2190, "<-"},
      {0x2192, "->"}, {0x20AC, "?"}, {0x2016, "?"}, {0x200B, "?"}, {0x1F600, "?"},  {0x0085, "?"},  {0x4E2D, "?"},
  };
  for (const auto& c : cases) {
    std::string ascii = c.ascii;
    EXPECT_EQ(cp857_encode(utf8(c.cp)), Bytes(ascii.begin(), ascii.end()))
        << std::hex << static_cast<std::uint32_t>(c.cp);
  }
}

// Only line feed and carriage return survive. Other controls vanish without a substitute, while
// the printable characters that followed them stay in the text.
TEST(Pc857, ControlCharactersCannotReachThePrinter) {
  for (char32_t c = 0; c < 0x20; ++c) {
    Bytes expected = (c == '\n' || c == '\r') ? Bytes{static_cast<std::uint8_t>(c)} : Bytes{};
    EXPECT_EQ(cp857_encode(utf8(c)), expected) << static_cast<std::uint32_t>(c);
  }
  // DEL lies above the loop's range and below the code page's upper half, so it needs its own
  // check.
  EXPECT_EQ(cp857_encode("\x7F"), Bytes{});
  // ESC @ in a customer note would reset the printer mid-ticket; GS V would cut the paper.
  EXPECT_EQ(cp857_encode("Not\x1B@ acil\x1DV\x01"), (Bytes{'N', 'o', 't', '@', ' ', 'a', 'c', 'i', 'l', 'V'}));
}

// The tab is dropped, not turned into a space, and the no-break space keeps its own byte 0xFF. The
// last literal is split in two because "\xC3b" would be read as one longer hex escape.
TEST(Pc857, MixedText) {
  EXPECT_EQ(cp857_encode("Şişli ₺"), (Bytes{0x9E, 0x69, 0x9F, 0x6C, 0x69, 0x20, 0x54, 0x4C}));
  EXPECT_EQ(cp857_encode("a\tb"), (Bytes{'a', 'b'}));
  EXPECT_EQ(cp857_encode("5 €"), (Bytes{'5', ' ', '?'}));
  EXPECT_EQ(cp857_encode("1\u00A0kg"), (Bytes{'1', 0xFF, 'k', 'g'}));
  EXPECT_EQ(cp857_encode("ĞÜŞİÖÇ ğüşıöç"),
            (Bytes{0xA6, 0x9A, 0x9E, 0x98, 0x99, 0x80, 0x20, 0xA7, 0x81, 0x9F, 0x8D, 0x94, 0x87}));
  // A stray byte that is not UTF-8 is one unknown character.
  EXPECT_EQ(cp857_encode("a\xC3"
                         "b"),
            (Bytes{'a', '?', 'b'}));
}

TEST(Pc857, DecodingForTheLogKeepsOnlyLatinCharacters) {
  for (const auto& [byte, cp] : published_pc857()) {
    char32_t expected = (cp >= 0xA0 && cp <= 0x17F) ? cp : 0xFFFD;
    EXPECT_EQ(cp857_decode_latin(byte), expected) << std::hex << static_cast<int>(byte);
  }
  for (std::uint8_t b : {0xD5, 0xE7, 0xF2}) EXPECT_EQ(cp857_decode_latin(b), U'\uFFFD');
  // Bytes below 0x80 come back unchanged, controls included, so printer commands remain visible in
  // a log.
  EXPECT_EQ(cp857_decode_latin(0x1B), U'\x1B');
  EXPECT_EQ(cp857_decode_latin(0x7F), U'\x7F');
}

}  // namespace
}  // namespace morvika::printer
