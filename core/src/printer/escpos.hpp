// The ESC/POS document: the printer byte stream of a printout and its plain-text mirror, built line by line
// in a fixed number of columns. Every operation ends each printed line with one LF and one mirror entry,
// and switches off every style it switched on, so the paper and the mirror always have the same lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvika::printer {

inline constexpr std::uint32_t kMinDocWidth = 20;
// ESC p 0 25 250: a pulse on drawer pin 0, sent on its own, never inside a document.
inline constexpr std::array<std::uint8_t, 5> kDrawerPulse = {0x1B, 0x70, 0x00, 0x19, 0xFA};

struct EscPosDoc {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> lines;
  std::uint32_t width = kMinDocWidth;
};

// An empty document of `width` columns, raised to 20 when smaller.
EscPosDoc doc_new(std::uint32_t width);

void doc_text_line(EscPosDoc& doc, std::string_view text);
void doc_blank_line(EscPosDoc& doc);
void doc_rule_double(EscPosDoc& doc);
void doc_rule_single(EscPosDoc& doc);
void doc_centered(EscPosDoc& doc, std::string_view text);
void doc_centered_bold(EscPosDoc& doc, std::string_view text);
// A bold title in character size `size` (both factors), centred in width / size columns. Printers know
// sizes 1 to 8 only: other sizes are clamped into that range.
void doc_title(EscPosDoc& doc, std::string_view text, std::uint32_t size);
// Label and value at both ends of one line; the label is cut, never wrapped. A big row is double height,
// normal width, and always bold.
void doc_row(EscPosDoc& doc, std::string_view label, std::string_view value, bool bold, bool big);
// "{qty}x {name}" in bold on the left, the amount on the right.
void doc_item_row(EscPosDoc& doc, std::int64_t qty, std::string_view name, std::string_view amount);
// The text word-wrapped behind a prefix; continuation lines are indented by as many blanks.
void doc_prefixed(EscPosDoc& doc, std::string_view prefix, std::string_view text, bool bold);
// Free text such as a report body: one line per source line. A line that fits is printed as it stands, so
// the blanks that align a report's columns survive; a longer line is word-wrapped.
void doc_text_block(EscPosDoc& doc, std::string_view text);
// Encoded text into the byte stream only (no line end, no mirror line).
void doc_encode(EscPosDoc& doc, std::string_view text);
// GS B n: reverse print, switched on and off by the renderer around a group of lines.
void doc_reverse(EscPosDoc& doc, bool on);

// ESC @, ESC t 13, ESC a 0, the body, three LF, GS V 0.
std::vector<std::uint8_t> doc_finish_bytes(const EscPosDoc& doc);
// The mirror lines joined with "\n" and one final "\n".
std::string doc_finish_text(const EscPosDoc& doc);

}  // namespace morvika::printer
