// Code page 857 (PC857, Turkish), the only character set our printers are switched to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvika::printer {

// The byte of a character from U+0080 up in the published PC857 table (125 defined bytes 0x80..0xFF;
// 0xD5, 0xE7 and 0xF2 are undefined there and never produced). None for ASCII and unmapped characters.
std::optional<std::uint8_t> cp857_lookup(char32_t cp);

// Appends the PC857 form of UTF-8 text: LF, CR and 0x20..0x7E copied, every other control character and
// DEL dropped (payload text cannot smuggle printer commands in), table characters as their byte, a few
// typographic characters as ASCII look-alikes, anything else as "?".
void cp857_append(std::vector<std::uint8_t>& out, std::string_view text);
std::vector<std::uint8_t> cp857_encode(std::string_view text);

// The character a byte stands for when a byte stream is shown as text: bytes below 0x80 as themselves,
// higher bytes as their table character when that lies in U+00A0..U+017F, otherwise U+FFFD.
char32_t cp857_decode_latin(std::uint8_t byte);

}  // namespace morvika::printer
