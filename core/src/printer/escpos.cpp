/*
 * Builds a document in two forms side by side: the command bytes for the printer and plain lines
 * for a readable copy. A document starts with doc_new, is filled from top to bottom by the doc_
 * functions, and is then read by doc_finish_bytes or doc_finish_text, which leave it unchanged.
 * Functions that print whole lines must add to both forms; doc_encode and doc_reverse touch the
 * bytes alone. Styles are switched off again by the function that set them, except for
 * doc_reverse.
 */
#include "printer/escpos.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

#include "printer/cp857.hpp"
#include "printer/layout_text.hpp"

namespace morvika::printer {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kGs = 0x1D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint32_t kMaxCharSize = 8;

void put(EscPosDoc& doc, std::initializer_list<std::uint8_t> bytes) {
  doc.bytes.insert(doc.bytes.end(), bytes.begin(), bytes.end());
}
void align_center(EscPosDoc& doc) {
  put(doc, {kEsc, 0x61, 0x01});
}
void align_left(EscPosDoc& doc) {
  put(doc, {kEsc, 0x61, 0x00});
}
void bold(EscPosDoc& doc, bool on) {
  put(doc, {kEsc, 0x45, static_cast<std::uint8_t>(on ? 1 : 0)});
}
// The high four bits widen the characters and the low four heighten them, each as the multiple
// less one.
void char_size(EscPosDoc& doc, std::uint8_t n) {
  put(doc, {kGs, 0x21, n});
}
void line_end(EscPosDoc& doc) {
  doc.bytes.push_back(kLf);
}

void rule(EscPosDoc& doc, char c) {
  std::string line(doc.width, c);
  doc_encode(doc, line);
  line_end(doc);
  doc.lines.push_back(std::move(line));
}

// The row split shared by doc_row and doc_item_row: the cut label and the blanks before the value.
struct RowParts {
  std::string label;
  std::string padding;
};

// The value is never cut; the label gives way. At width 32 an 8-character value leaves 23 columns
// for the label, and a 10-character label then gets 14 blanks. A value of 32 or more drops the
// label and overruns the line after one blank.
RowParts row_parts(std::uint32_t width, std::string_view label, std::string_view value) {
  std::size_t v = char_count(value);
  std::size_t room = v + 1 > width ? 0 : width - v - 1;
  RowParts parts{truncate_chars(label, room), {}};
  std::size_t used = char_count(parts.label) + v;
  parts.padding.assign(used < width ? std::max<std::size_t>(width - used, 1) : 1, ' ');
  return parts;
}

}  // namespace

EscPosDoc doc_new(std::uint32_t width) {
  EscPosDoc doc;
  doc.width = std::max(width, kMinDocWidth);
  doc.bytes.reserve(512);
  return doc;
}

// Adds nothing to `lines`; a caller that prints text this way must record the line itself.
void doc_encode(EscPosDoc& doc, std::string_view text) {
  cp857_append(doc.bytes, text);
}

void doc_text_line(EscPosDoc& doc, std::string_view text) {
  doc_encode(doc, text);
  line_end(doc);
  doc.lines.emplace_back(text);
}

void doc_blank_line(EscPosDoc& doc) {
  line_end(doc);
  doc.lines.emplace_back();
}

void doc_rule_double(EscPosDoc& doc) {
  rule(doc, '=');
}
void doc_rule_single(EscPosDoc& doc) {
  rule(doc, '-');
}

void doc_centered(EscPosDoc& doc, std::string_view text) {
  std::string cut = truncate_chars(text, doc.width);
  // Alignment takes effect only at the start of a line, so it is set before the text and reset
  // after the line end. The printer does the centring, and only the readable copy gets blanks.
  align_center(doc);
  doc_encode(doc, cut);
  line_end(doc);
  align_left(doc);
  doc.lines.push_back(fit_center(cut, doc.width));
}

void doc_centered_bold(EscPosDoc& doc, std::string_view text) {
  std::string cut = truncate_chars(text, doc.width);
  align_center(doc);
  bold(doc, true);
  doc_encode(doc, cut);
  bold(doc, false);
  line_end(doc);
  align_left(doc);
  doc.lines.push_back(fit_center(cut, doc.width));
}

void doc_title(EscPosDoc& doc, std::string_view text, std::uint32_t size) {
  std::uint32_t s = std::clamp<std::uint32_t>(size, 1, kMaxCharSize);
  // Enlarged characters take `s` columns each: at width 48 and size 3, 16 fit, and the text is cut
  // to that.
  std::uint32_t columns = std::max<std::uint32_t>(doc.width / s, 1);
  std::string cut = truncate_chars(text, columns);
  // The same multiple for width and height: size 3 gives 2 * 16 + 2 = 34.
  auto factor = static_cast<std::uint8_t>((s - 1) * 16 + (s - 1));
  align_center(doc);
  bold(doc, true);
  char_size(doc, factor);
  doc_encode(doc, cut);
  char_size(doc, 0x00);
  bold(doc, false);
  line_end(doc);
  align_left(doc);
  doc.lines.push_back(fit_center(cut, columns));
}

void doc_row(EscPosDoc& doc, std::string_view label, std::string_view value, bool bold_row, bool big) {
  RowParts parts = row_parts(doc.width, label, value);
  if (big) {
    // Double height only. The width stays normal, so the padding worked out for plain characters
    // still puts the value at the right edge.
    char_size(doc, 0x01);
    bold(doc, true);
  } else if (bold_row) {
    bold(doc, true);
  }
  doc_encode(doc, parts.label);
  doc_encode(doc, parts.padding);
  doc_encode(doc, value);
  if (bold_row || big) bold(doc, false);
  if (big) char_size(doc, 0x00);
  line_end(doc);
  doc.lines.push_back(fmt::format("{}{}{}", parts.label, parts.padding, value));
}

void doc_item_row(EscPosDoc& doc, std::int64_t qty, std::string_view name, std::string_view amount) {
  RowParts parts = row_parts(doc.width, fmt::format("{}x {}", qty, name), amount);
  bold(doc, true);
  doc_encode(doc, parts.label);
  bold(doc, false);
  doc_encode(doc, parts.padding);
  doc_encode(doc, amount);
  line_end(doc);
  doc.lines.push_back(fmt::format("{}{}{}", parts.label, parts.padding, amount));
}

void doc_prefixed(EscPosDoc& doc, std::string_view prefix, std::string_view text, bool bold_text) {
  std::size_t p = char_count(prefix);
  // A prefix as wide as the line leaves one column, so wrapping still has room to work with.
  std::size_t columns = p < doc.width ? doc.width - p : 1;
  std::vector<std::string> pieces = wrap_words(text, columns);
  std::string indent(p, ' ');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Later pieces are indented by the prefix's width, so the text forms one column beside it.
    std::string_view lead = i == 0 ? prefix : std::string_view(indent);
    doc_encode(doc, lead);
    if (bold_text) bold(doc, true);
    doc_encode(doc, pieces[i]);
    if (bold_text) bold(doc, false);
    line_end(doc);
    doc.lines.push_back(fmt::format("{}{}", lead, pieces[i]));
  }
}

void doc_text_block(EscPosDoc& doc, std::string_view text) {
  std::size_t start = 0;
  // A final line end adds no blank line: "A\n" gives one line, while "A\n\nB" gives a blank
  // between the two. Empty text gives nothing.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      doc_blank_line(doc);
    } else if (char_count(line) <= doc.width) {
      doc_text_line(doc, line);
    } else {
      for (const std::string& piece : wrap_words(line, doc.width)) doc_text_line(doc, piece);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// Stays in force for everything that follows until it is called with false, and leaves no trace in
// the readable copy.
void doc_reverse(EscPosDoc& doc, bool on) {
  put(doc, {kGs, 0x42, static_cast<std::uint8_t>(on ? 1 : 0)});
}

std::vector<std::uint8_t> doc_finish_bytes(const EscPosDoc& doc) {
  // Initialise, code page 857 (always: the configured character set is not consulted), left alignment.
  constexpr std::array<std::uint8_t, 8> kStart = {kEsc, 0x40, kEsc, 0x74, 0x0D, kEsc, 0x61, 0x00};
  // Feed three lines past the tear bar, full cut.
  constexpr std::array<std::uint8_t, 6> kEnd = {kLf, kLf, kLf, kGs, 0x56, 0x00};
  std::vector<std::uint8_t> out(kStart.size() + doc.bytes.size() + kEnd.size());
  auto at = std::copy(kStart.begin(), kStart.end(), out.begin());
  at = std::copy(doc.bytes.begin(), doc.bytes.end(), at);
  std::copy(kEnd.begin(), kEnd.end(), at);
  return out;
}

std::string doc_finish_text(const EscPosDoc& doc) {
  std::string out;
  for (const std::string& line : doc.lines) {
    out += line;
    out += '\n';
  }
  // An empty document still yields one line end, so the result is never an empty string.
  if (doc.lines.empty()) out += '\n';
  return out;
}

}  // namespace morvika::printer
