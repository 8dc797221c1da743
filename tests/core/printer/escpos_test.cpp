/*
 * Drives the builder that writes a receipt in two forms at once: doc.bytes for the printer and
 * doc.lines, a plain text mirror. Each test makes a document with doc_new, calls the doc_
 * functions on it and compares one or both forms. Style commands and encoded letters show up in
 * the bytes alone, while blanks that centre a line show up in the mirror alone. The start
 * sequence, final feeds and cut are added when the document is finished, so the other tests see
 * only what their own calls wrote.
 */
#include "printer/escpos.hpp"

#include <gtest/gtest.h>

#include "printer_fixtures.hpp"

namespace morvika::printer {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

TEST(EscPosDoc, WidthIsAtLeastTwenty) {
  struct Case {
    std::uint32_t asked, width;
  } cases[] = {{0, 20}, {1, 20}, {20, 20}, {21, 21}, {48, 48}};
  for (const auto& c : cases) {
    EscPosDoc doc = doc_new(c.asked);
    EXPECT_EQ(doc.width, c.width) << c.asked;
    doc_rule_double(doc);
    EXPECT_EQ(doc.lines, Lines{std::string(c.width, '=')});
    EXPECT_EQ(doc.bytes, repeat('=', c.width) + kLf);
  }
}

// A title of size n has width / n columns, here 48, 24, 12 or 6, and is cut to them. The mirror
// centres within those columns: "MERKEZ" at size 2 gets (24 - 6) / 2 = 9 blanks. Size 0 counts as
// 1.
TEST(EscPosDoc, TitleSizes) {
  struct Case {
    std::uint32_t size;
    std::string text;
    Bytes size_bytes;
    std::string mirror;
    std::string printed;
  } cases[] = {
      {1, "MERKEZ", kSize1, std::string(21, ' ') + "MERKEZ", "MERKEZ"},
      {2, "MERKEZ", kSize2, std::string(9, ' ') + "MERKEZ", "MERKEZ"},
      {4, "MERKEZ SUBESI LOKANTA", kSize4, "MERKEZ SUBES", "MERKEZ SUBES"},
      // Printers know sizes 1 to 8: a larger size prints at 8 (6 columns on 48) instead of wrapping to 1.
      {20, "MERKEZ SUBESI", kSize8, "MERKEZ", "MERKEZ"},
      {0, "MERKEZ", kSize1, std::string(21, ' ') + "MERKEZ", "MERKEZ"},
  };
  for (const auto& c : cases) {
    EscPosDoc doc = doc_new(48);
    doc_title(doc, c.text, c.size);
    EXPECT_EQ(doc.lines, Lines{c.mirror}) << c.size;
    // The text goes out without padding because the printer does the centring. Size and bold are
    // undone before the line feed, but kLeft follows it, since the alignment command takes effect
    // at the start of a line.
    EXPECT_EQ(doc.bytes, kCenter + kBoldOn + c.size_bytes + A(c.printed) + kSize1 + kBoldOff + kLf + kLeft) << c.size;
  }
}

// Widths count characters, not bytes. On 27 columns a value of 4 leaves 27 - 4 - 1 = 22 for the
// label, so the cut falls just after the blank behind "adı"; that blank stays and the separating
// one follows it.
TEST(EscPosDoc, RowColumns) {
  struct Case {
    std::string label, value;
    std::string shown_label;  // the label as cut
    std::size_t blanks;
  } cases[] = {
      {"Ara Toplam", "120,00 TL", "Ara Toplam", 8},
      // The value fills the line: no room for a label, one blank before the value.
      {"Ara Toplam", std::string(27, '9'), "", 1},
      {"Ara Toplam", std::string(26, '9'), "", 1},
      // The value is longer than the line: it is never cut, the line runs over.
      {"X", std::string(31, '9'), "", 1},
      // A label longer than the room left is cut to width - value - 1, never wrapped.
      {"Çok uzun bir ürün adı burada", "9,00", "Çok uzun bir ürün adı ", 1},
      {"Çok uzun bir ürün adı", "9,00", "Çok uzun bir ürün adı", 2},
      {"", "5", "", 26},
  };
  for (const auto& c : cases) {
    EscPosDoc doc = doc_new(27);
    doc_row(doc, c.label, c.value, false, false);
    EXPECT_EQ(doc.lines, Lines{c.shown_label + std::string(c.blanks, ' ') + c.value}) << c.label << "|" << c.value;
  }
}

// A big row is bold whether or not bold was asked for, so the last two cases expect the same
// bytes. Only the height doubles, which is why a big row still holds 20 columns: 6 + 6 + 8. Styles
// close in the reverse of their opening order, before the feed.
TEST(EscPosDoc, RowStyles) {
  struct Case {
    bool bold, big;
    Bytes before, after;
  } cases[] = {
      {false, false, {}, {}},
      {true, false, kBoldOn, kBoldOff},
      {false, true, kDoubleHeight + kBoldOn, kBoldOff + kSize1},
      {true, true, kDoubleHeight + kBoldOn, kBoldOff + kSize1},
  };
  for (const auto& c : cases) {
    EscPosDoc doc = doc_new(20);
    doc_row(doc, "TOPLAM", "45,00 TL", c.bold, c.big);
    EXPECT_EQ(doc.lines, Lines{"TOPLAM      45,00 TL"});
    EXPECT_EQ(doc.bytes, c.before + A("TOPLAM") + repeat(' ', 6) + A("45,00 TL") + c.after + kLf);
  }
}

TEST(EscPosDoc, ItemRowHasABoldLabelOnly) {
  EscPosDoc doc = doc_new(20);
  doc_item_row(doc, 2, "Ayran", "30,00");
  doc_item_row(doc, 12, "Izgara kofte porsiyon", "1.250,00");
  EXPECT_EQ(doc.lines, (Lines{"2x Ayran       30,00", "12x Izgara  1.250,00"}));
  // The second label has 20 - 8 - 1 = 11 columns, "12x Izgara " with its blank. That blank lies
  // inside the bold run; the separating one comes after bold is off.
  EXPECT_EQ(doc.bytes, kBoldOn + A("2x Ayran") + kBoldOff + repeat(' ', 7) + A("30,00") + kLf + kBoldOn +
                           A("12x Izgara ") + kBoldOff + A(" 1.250,00") + kLf);
}

// Each call sets the alignment and puts it back, so kLeft and kCenter meet between the two lines.
// The mirror indents "SIRA NO" by (20 - 7) / 2 = 6 blanks, rounded down.
TEST(EscPosDoc, CenteredLinesAreCutAndCentredInTheMirrorOnly) {
  EscPosDoc doc = doc_new(20);
  doc_centered(doc, "SIRA NO");
  doc_centered_bold(doc, "Bu satir yirmi karakterden uzun");
  EXPECT_EQ(doc.lines, (Lines{"      SIRA NO", "Bu satir yirmi karak"}));
  EXPECT_EQ(doc.bytes, kCenter + A("SIRA NO") + kLf + kLeft + kCenter + kBoldOn + A("Bu satir yirmi karak") + kBoldOff +
                           kLf + kLeft);
}

// The prefix takes 10 of the 20 columns, and no two neighbouring words fit in the other 10:
// "pencere onu" needs 11. Bold is switched on and off again within each line, leaving prefix and
// indent plain. An empty value still prints its prefix.
TEST(EscPosDoc, PrefixedTextWrapsUnderItsPrefix) {
  EscPosDoc doc = doc_new(20);
  doc_prefixed(doc, "Masa    : ", "Bahce tarafi pencere onu", true);
  doc_prefixed(doc, "Tarih   : ", "", false);
  EXPECT_EQ(doc.lines,
            (Lines{"Masa    : Bahce", "          tarafi", "          pencere", "          onu", "Tarih   : "}));
  Bytes indent = repeat(' ', 10);
  EXPECT_EQ(doc.bytes, A("Masa    : ") + kBoldOn + A("Bahce") + kBoldOff + kLf + indent + kBoldOn + A("tarafi") +
                           kBoldOff + kLf + indent + kBoldOn + A("pencere") + kBoldOff + kLf + indent + kBoldOn +
                           A("onu") + kBoldOff + kLf + A("Tarih   : ") + kLf);
}

// 20 - 22 leaves no room, so the text falls back to one character per line and the lines run over
// the width. The indent still matches the full prefix.
TEST(EscPosDoc, PrefixWiderThanTheLineStillWraps) {
  EscPosDoc doc = doc_new(20);
  doc_prefixed(doc, std::string(22, '>'), "ab cd", false);
  EXPECT_EQ(doc.lines, (Lines{std::string(22, '>') + "a", std::string(22, ' ') + "b", std::string(22, ' ') + "c",
                              std::string(22, ' ') + "d"}));
}

// A newline ends a line rather than starting one: "\n" gives one empty line, and the newline after
// "uc" adds none. Exactly 20 characters, as in "  Nakit 1.0 / Kart 2", still counts as fitting.
TEST(EscPosDoc, TextBlockLines) {
  struct Case {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"bir\r\niki\n\nuc\n", {"bir", "iki", "", "uc"}},
      // Lines that fit keep their blanks: a report's columns and indents stay aligned.
      {"Cesit           3\n  Nakit 1.0 / Kart 2", {"Cesit           3", "  Nakit 1.0 / Kart 2"}},
      // Longer lines are word-wrapped, blank runs and all.
      {"Nakit 120.00 /  Kart 45.50 toplam", {"Nakit 120.00 / Kart", "45.50 toplam"}},
      {"  Nakit 1.00 / Kart 2.", {"Nakit 1.00 / Kart 2."}},
  };
  for (const auto& c : cases) {
    EscPosDoc doc = doc_new(20);
    doc_text_block(doc, c.text);
    EXPECT_EQ(doc.lines, c.lines) << c.text;
    EXPECT_EQ(std::count(doc.bytes.begin(), doc.bytes.end(), 0x0A), static_cast<long>(c.lines.size()));
  }
}

// The mirror keeps its UTF-8 text while the bytes use code page 857, with a plain hyphen for the
// long dash. doc_encode adds bytes only: no mirror line and no feed.
TEST(EscPosDoc, EncodingAppliesToTheBytesOnly) {
  EscPosDoc doc = doc_new(20);
  doc_text_line(doc, "Şiş — 2 adet");
  doc_encode(doc, "ı");
  EXPECT_EQ(doc.lines, Lines{"Şiş — 2 adet"});
  EXPECT_EQ(doc.bytes, (Bytes{0x9E, 'i', 0x9F} + A(" - 2 adet") + kLf + Bytes{0x8D}));
}

// Finishing leaves the document as it was: after a first finish more is added, and the second
// result still has one start sequence and one cut. Reverse printing leaves no trace in the text.
TEST(EscPosDoc, Finishing) {
  EscPosDoc doc = doc_new(20);
  EXPECT_EQ(doc_finish_text(doc), "\n");
  EXPECT_EQ(doc_finish_bytes(doc), kInit + kCodePage857 + kLeft + kLf + kLf + kLf + kCut);
  doc_text_line(doc, "a");
  doc_blank_line(doc);
  doc_reverse(doc, true);
  doc_reverse(doc, false);
  EXPECT_EQ(doc_finish_text(doc), "a\n\n");
  EXPECT_EQ(doc_finish_bytes(doc),
            kInit + kCodePage857 + kLeft + A("a") + kLf + kLf + kReverseOn + kReverseOff + kLf + kLf + kLf + kCut);
}

}  // namespace
}  // namespace morvika::printer
