// Layout rules per kind, checked on the plain-text mirror (the bytes follow the same operations, which the
// operation and whole-document tests pin down).
#include <gtest/gtest.h>

#include <algorithm>

#include "printer/payload.hpp"
#include "printer/render.hpp"
#include "printer_fixtures.hpp"

namespace morvika::printer {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

// Hands out the rendered lines one by one, so that a test can search and slice them without
// splitting text. Expected strings are counted for 32 columns unless a test passes another width.
Lines lines_of(const Payload& p, std::uint32_t width = 32) {
  return render_payload(p, width).lines;
}

// The lines between the first "=" rule and the first "-" rule: the heading block of the general layout.
Lines heading_of(const Payload& p) {
  // Kept in a named variable because the iterators below point into it. The payload has to be of a
  // kind that prints the "=" rule, since start + 1 steps over that line. Where the "-" rule
  // follows directly, the result is empty, which is how an unknown kind shows up.
  Lines all = lines_of(p);
  auto start = std::find(all.begin(), all.end(), std::string(32, '='));
  auto end = std::find(start, all.end(), std::string(32, '-'));
  return Lines(start + 1, end);
}

// Compares whole lines, leading blanks included, so the line passed in has to carry its exact
// indentation.
bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The end of the general layout at 32 columns, centred with (32 - 12) / 2 = 10 and (32 - 15) / 2 =
// 8 blanks, rounded down. Customer slip, refund slip, end-of-day report and shift report close
// without the thanks line, so their tests spell out their own ending.
const Lines kClosing = {std::string(32, '='), "", sp(10) + "Tesekkurler!", "", sp(8) + "Zelvano Morvika", ""};

// An order ticket has two headings. With neither customer name nor payment method it gets the
// table form, with - for a missing table or order number; the cases with either one get the
// counter form. There the offset 4 is one character centred in 32 / 3 = 10 columns. A method
// without a label, such as havale, prints as -, but after ODENMEDI it is dropped with its
// brackets. A missing date on a test slip leaves 16 blanks, the centring of an empty string. Kinds
// are matched by exact case, so Bill gets no heading, just like receipt.
TEST(RenderLayout, HeadingByKind) {
  struct Case {
    const char* json;
    Lines heading;
  } cases[] = {
      {R"({"kind":"order_ticket","meta":{"table_no":"12","table_label":"Bahçe","order_no":"A-3","datetime":"d"}})",
       {sp(10) + "YENI SIPARIS", "", "Masa    : 12 (Bahçe)", "Sip. No : #A-3", "Tarih   : d"}},
      {R"({"kind":"order_ticket"})", {sp(10) + "YENI SIPARIS", "", "Masa    : -", "Sip. No : #-", "Tarih   : "}},
      // An empty customer name is still a customer name: the counter ticket.
      {R"({"kind":"order_ticket","meta":{"order_no":5,"payment_method":"nakit"}})",
       {sp(10) + "SIPARIS FISI", "", sp(12) + "SIRA NO", sp(4) + "5", "", "Odeme   : NAKIT", "Tarih   : "}},
      {R"({"kind":"order_ticket","meta":{"customer_name":"ayşe","payment_method":"havale","datetime":"d"}})",
       {sp(10) + "SIPARIS FISI", "", sp(12) + "SIRA NO", sp(4) + "-", "", "Musteri : AYŞE", "Odeme   : -",
        "Tarih   : d"}},
      {R"({"kind":"order_ticket","meta":{"customer_name":""}})",
       {sp(10) + "SIPARIS FISI", "", sp(12) + "SIRA NO", sp(4) + "-", "", "Odeme   : -", "Tarih   : "}},
      // An order not paid yet says so before its method, with a method or without one; paid, only the method.
      {R"({"kind":"order_ticket","meta":{"order_no":5,"payment_method":"nakit","payment_status":"unpaid"}})",
       {sp(10) + "SIPARIS FISI", "", sp(12) + "SIRA NO", sp(4) + "5", "", "Odeme   : ODENMEDI (NAKIT)", "Tarih   : "}},
      {R"({"kind":"order_ticket","meta":{"order_no":5,"payment_method":"havale","payment_status":"unpaid"}})",
       {sp(10) + "SIPARIS FISI", "", sp(12) + "SIRA NO", sp(4) + "5", "", "Odeme   : ODENMEDI", "Tarih   : "}},
      {R"({"kind":"order_ticket","meta":{"order_no":5,"payment_method":"kart","payment_status":"paid"}})",
       {sp(10) + "SIPARIS FISI", "", sp(12) + "SIRA NO", sp(4) + "5", "", "Odeme   : KART", "Tarih   : "}},
      {R"({"kind":"bill_preview","meta":{"table_no":3}})",
       {sp(5) + "HESAP FISI (ONIZLEME)", "", "Masa    : 3", "Tarih   : ", "Siparis : 0"}},
      {R"({"kind":"counter_slip","meta":{"order_no":"T-9","datetime":"d"}})",
       {sp(10) + "TEZGAH FISI", "", "Fis No  : #T-9", "Tarih   : d", sp(2) + "Garson terminalinden girildi"}},
      {R"({"kind":"test","meta":{"datetime":"01.03.2025 10:00"}})", {sp(11) + "TEST FISI", sp(8) + "01.03.2025 10:00"}},
      {R"({"kind":"test"})", {sp(11) + "TEST FISI", sp(16)}},
      {R"({"kind":"receipt","meta":{"table_no":3}})", {}},
      {R"({"kind":"Bill","meta":{"table_no":3}})", {}},
  };
  // The JSON text is added to the failure message because the cases carry no names.
  for (const auto& c : cases) EXPECT_EQ(heading_of(parse(c.json)), c.heading) << c.json;
}

// A width of 0 is raised to 20 columns, and the offsets follow from that: (20 - 12) / 2 = 4 and
// (20 - 15) / 2 = 2. With no restaurant, heading, items or totals, the three rules still print one
// after the other.
TEST(RenderLayout, EmptyPayloadPrintsTheRulesAndClosingLines) {
  Lines expected = {std::string(20, '='),      std::string(20, '-'),
                    std::string(20, '='),      "",
                    sp(4) + "Tesekkurler!",    "",
                    sp(2) + "Zelvano Morvika", ""};
  EXPECT_EQ(lines_of(Payload{}, 0), expected);
  // The text form has to be the same lines with a newline after each, so it is built from the list
  // above and the two cannot drift apart.
  EXPECT_EQ(render_text(Payload{}, 0), [&] {
    std::string s;
    for (const auto& l : expected) s += l + "\n";
    return s;
  }());
}

// Without totals there is neither a totals block nor a "-" rule before it, so the last item row
// stands directly above the closing "=" rule.
TEST(RenderLayout, BillWithoutTotalsEndsWithTheClosingLines) {
  Lines lines = lines_of(parse(R"({"kind":"bill","items":[{"qty":1,"name":"Su","line_total":10}]})"));
  // Guards the iterator arithmetic on the next line, which would reach back before the first line
  // if the output were shorter than the closing block.
  ASSERT_GE(lines.size(), kClosing.size());
  EXPECT_EQ(Lines(lines.end() - static_cast<long>(kClosing.size()), lines.end()), kClosing);
  EXPECT_EQ(lines[lines.size() - kClosing.size() - 1], "1x Su" + sp(22) + "10,00");
}

// Rendered at 48 columns because the explanatory sentence is 42 columns long and would not fit in
// 32. Its offset is (48 - 42) / 2 = 3.
TEST(RenderLayout, BillPreviewCarriesTheNoFiscalValueLines) {
  Lines lines = lines_of(parse(R"({"kind":"bill_preview"})"), 48);
  // The lines around the mark are checked relative to it, so the test does not depend on how many
  // heading lines a preview has.
  auto mark = std::find(lines.begin(), lines.end(), sp(11) + "*** MALI DEGERI YOKTUR ***");
  ASSERT_NE(mark, lines.end());
  EXPECT_EQ(*(mark - 1), "");
  EXPECT_EQ(*(mark + 1), sp(3) + "Bu bir hesap fisidir, mali belge degildir.");
  EXPECT_EQ(*(mark + 2), "");
  EXPECT_EQ(*(mark + 3), sp(18) + "Tesekkurler!");
}

// Grouping needs more than one business and at least one business name; codes alone do not start
// it. Groups come out with the unassigned one first and then by id, whatever the order in the
// document. The first item of a business settles its heading: business 2 starts with a name and no
// code, so it prints as BAR with Grup Toplam, and the code X and the other name on its later item
// are ignored. A null line total counts as 0,00.
TEST(RenderLayout, BusinessGroups) {
  struct Case {
    const char* items;
    Lines list;
  } cases[] = {
      // One business: a plain list.
      {R"([{"business_id":1,"business_name":"Mutfak","qty":1,"name":"a","line_total":1},
           {"business_id":1,"qty":1,"name":"b","line_total":2}])",
       {"1x a" + sp(24) + "1,00", "1x b" + sp(24) + "2,00"}},
      // Several businesses, none named: a plain list in document order.
      {R"([{"business_id":2,"business_code":"B","qty":1,"name":"a","line_total":1},
           {"business_id":1,"business_code":"A","qty":1,"name":"b","line_total":2}])",
       {"1x a" + sp(24) + "1,00", "1x b" + sp(24) + "2,00"}},
      // Businesses 1 and 2 named and a line without a business: the unassigned group first.
      {R"([{"business_id":2,"business_name":"Bar","qty":1,"name":"kola","line_total":30},
           {"business_id":1,"business_code":"M","business_name":"Mutfak","qty":2,"name":"pilav","line_total":50.5},
           {"qty":1,"name":"su","line_total":null},
           {"business_id":2,"business_code":"X","business_name":"Başka","qty":1,"name":"çay","line_total":15}])",
       {"ATANMAMIS", "1x su" + sp(23) + "0,00", "   Grup Toplam" + sp(14) + "0,00", "[M] MUTFAK",
        "2x pilav" + sp(19) + "50,50", "   [M] Toplam" + sp(14) + "50,50", "BAR", "1x kola" + sp(20) + "30,00",
        "1x çay" + sp(21) + "15,00", "   Grup Toplam" + sp(13) + "45,00"}},
  };
  for (const auto& c : cases) {
    // The items array is spliced into a bill without header or totals, so the first "-" rule found
    // below is the one right above the item list.
    Payload p = parse(std::string(R"({"kind":"bill","items":)") + c.items + "}");
    Lines lines = lines_of(p);
    auto start = std::find(lines.begin(), lines.end(), std::string(32, '-'));
    ASSERT_NE(start, lines.end());
    // Takes as many lines as the case expects, which leaves the closing lines out of the
    // comparison. The upper bound keeps the count within the size of the output.
    Lines list(start + 1, start + 1 + static_cast<long>(std::min(c.list.size(), lines.size())));
    EXPECT_EQ(list, c.list) << c.items;
  }
}

// Modifier prices are multiplied by both quantities, so 2.5 x 2 x 3 shows as +15,00, and a
// negative one keeps its sign. An item note wraps at word ends: its first line takes 31 columns
// and the word ve would need 34, so it moves down, indented by three blanks. A long modifier name
// is cut instead of wrapped. With 5 columns of lead and 9 for the price, 32 - 5 - 9 = 18
// characters remain, the last of them a blank, hence the two blanks before the bracket.
TEST(RenderLayout, ItemDetails) {
  Payload p = parse(R"({"kind":"order_ticket","items":[
      {"qty":3,"name":"Tost","line_total":150,"modifiers":[{"name":"Peynir","price_delta":2.5,"qty":2}]},
      {"qty":1,"name":"Patates","line_total":40,"modifiers":[{"name":"Sos","price_delta":-1}],
       "note":"lütfen çok iyi pişmiş ve az tuzlu olsun, teşekkürler"},
      {"qty":1,"name":"Kek","line_total":20,"allergens":["gluten","yumurta"],"allergy_note":"  \t "},
      {"qty":1,"name":"Salata","line_total":20,"modifiers":[{"name":"Zeytinyağı ve nar ekşisi sosu","price_delta":12}]}
  ]})");
  Lines lines = lines_of(p);
  Lines expected = {
      "3x Tost" + sp(19) + "150,00",
      "   - 2x Peynir (+15,00)",
      "1x Patates" + sp(17) + "40,00",
      "   - Sos (-1,00)",
      "   * Not: lütfen çok iyi pişmiş",
      "   ve az tuzlu olsun,",
      "   teşekkürler",
      "1x Kek" + sp(21) + "20,00",
      "   ! ALERJEN: gluten, yumurta",
      "1x Salata" + sp(18) + "20,00",
      // Cut so that the price keeps its place on the line.
      "   - Zeytinyağı ve nar  (+12,00)",
  };
  auto start = std::find(lines.begin(), lines.end(), std::string(32, '-'));
  ASSERT_NE(start, lines.end());
  EXPECT_EQ(Lines(start + 1, start + 1 + static_cast<long>(expected.size())), expected);
}

// The same allergen list that prints a row under its item on an order ticket is left out on a
// bill.
TEST(RenderLayout, AllergensPrintOnKitchenTicketsOnly) {
  Lines lines = lines_of(parse(R"({"kind":"bill","items":[{"qty":1,"name":"Kek","allergens":["gluten"]}]})"));
  EXPECT_FALSE(contains(lines, "   ! ALERJEN: gluten"));
}

// The copy mark is recognised in the first line of the note, after trimming and with exact case.
// It is then taken out of the note and printed as a block of its own, so a note that holds nothing
// else prints no Musteri Notu title. In lower case the same words are ordinary note text. The
// remaining lines are trimmed too.
TEST(RenderLayout, CopyMarkAndCustomerNote) {
  const std::string mark = sp(9) + "KOPYA / SURET";
  struct Case {
    const char* note;
    bool has_mark;
    Lines note_lines;  // after "Musteri Notu:", empty when that line is absent
  } cases[] = {
      {"KOPYA / SURET", true, {}},
      {"  KOPYA / SURET  \n  Bol acı  ", true, {"Bol acı"}},
      {"kopya / suret\nBol acı", false, {"kopya / suret", "Bol acı"}},
      {"Kapıda ödeme", false, {"Kapıda ödeme"}},
  };
  for (const auto& c : cases) {
    Payload p;
    p.kind = "order_ticket";
    p.note = c.note;
    Lines lines = lines_of(p);
    EXPECT_EQ(contains(lines, mark), c.has_mark) << c.note;
    auto title = std::find(lines.begin(), lines.end(), "Musteri Notu:");
    // An empty list stands for a missing title, so there is nothing left to compare after this
    // check.
    if (c.note_lines.empty()) {
      EXPECT_EQ(title, lines.end()) << c.note;
      continue;
    }
    ASSERT_NE(title, lines.end()) << c.note;
    EXPECT_EQ(Lines(title + 1, title + 1 + static_cast<long>(c.note_lines.size())), c.note_lines) << c.note;
  }
}

// An empty currency falls back to TL, and a blank discount label gives plain Indirim without
// brackets. A service charge of 0 and a discount of 0.001, which rounds to 0,00, print no row. In
// the VAT case the double nearest 1.005 lies just below it and shows as 1,00, and 2.004 shows as
// 2,00, yet their sum 3.009 rounds to 3,01.
TEST(RenderLayout, Totals) {
  struct Case {
    const char* totals;
    Lines block;  // from the "-" rule before the block to the last line before the closing "=" rule
  } cases[] = {
      {R"({"total":12,"currency":"EUR"})", {std::string(32, '-'), "TOPLAM" + sp(17) + "12,00 EUR"}},
      {R"({"total":12,"currency":"","subtotal":12,"service_charge":0,"discount":0.001})",
       {std::string(32, '-'), "Ara Toplam" + sp(14) + "12,00 TL", "TOPLAM" + sp(18) + "12,00 TL"}},
      {R"({"total":10,"discount":2,"discount_label":"   "})",
       {std::string(32, '-'), "Indirim" + sp(17) + "-2,00 TL", "TOPLAM" + sp(18) + "10,00 TL"}},
      // Each VAT amount is shown rounded on its own; the total is the rounded sum, not the sum of the shown.
      {R"({"total":3.01,"vat_lines":[{"rate":1,"base":100.5,"vat":1.005},{"rate":8,"base":25,"vat":2.004}]})",
       {std::string(32, '-'), "TOPLAM" + sp(19) + "3,01 TL", std::string(32, '-'), "KDV (fiyatlara dahil)",
        "%1 Matrah 100,50" + sp(5) + "KDV 1,00 TL", "%8 Matrah 25,00" + sp(6) + "KDV 2,00 TL",
        "TOPLAM KDV" + sp(15) + "3,01 TL"}},
  };
  for (const auto& c : cases) {
    Lines lines = lines_of(parse(std::string(R"({"kind":"bill","totals":)") + c.totals + "}"));
    // The first "=" rule belongs to the top of the bill, so the search goes on from the line after
    // it to reach the closing rule. The block is then measured backwards from there, which keeps
    // the heading lines out of the comparison.
    auto closing = std::find(lines.begin(), lines.end(), std::string(32, '=')) + 1;
    closing = std::find(closing, lines.end(), std::string(32, '='));
    auto start = closing - static_cast<long>(c.block.size());
    EXPECT_EQ(Lines(start, closing), c.block) << c.totals;
  }
}

// The unpaid mark comes before the method, and the whole text is centred as one: with the method
// it is 29 columns wide and gets 1 blank, without it 15 columns and 8 blanks.
TEST(RenderLayout, TheCustomerSlipOfAnUnpaidOrderSaysItIsNotPaid) {
  Payload p = parse(R"({"kind":"customer_slip","meta":{"order_no":42,"payment_method":"meal_card",
      "payment_status":"unpaid"},"totals":{"total":200}})");
  EXPECT_TRUE(contains(lines_of(p), sp(1) + "Odeme: ODENMEDI (YEMEK KARTI)"));
  // Clears the method but leaves the status at unpaid, so the mark has to print without brackets.
  p.meta.payment_method = std::nullopt;
  EXPECT_TRUE(contains(lines_of(p), sp(8) + "Odeme: ODENMEDI"));
}

// The slip handed to the customer leaves out the address, the modifiers and the item prices; items
// are centred and show quantity and name. Upper-casing follows Turkish rules, so the i in Evi
// becomes a dotted İ. The offset 3 before the number 42 is what two characters get when centred in
// 32 / 4 = 8 columns. The date stands near the end instead of in the heading, and the sentence
// about the call fills the 32 columns exactly.
TEST(RenderLayout, CustomerSlip) {
  Payload p = parse(R"({"kind":"customer_slip","header":{"restaurant":"Dürüm Evi","address":"yok sayılır"},
      "meta":{"order_no":42,"customer_name":"ömer","payment_method":"meal_card","datetime":"01.03.2025 12:30"},
      "items":[{"qty":2,"name":"Tavuk Dürüm","line_total":200,"modifiers":[{"name":"Acı","price_delta":5}]}],
      "totals":{"total":200}})");
  EXPECT_EQ(lines_of(p), (Lines{
                             sp(3) + "DÜRÜM EVİ",
                             std::string(32, '='),
                             "",
                             sp(9) + "SIRA NUMARANIZ",
                             "",
                             sp(3) + "42",
                             "",
                             sp(14) + "ÖMER",
                             "",
                             std::string(32, '-'),
                             sp(9) + "2x Tavuk Dürüm",
                             std::string(32, '-'),
                             "TOPLAM" + sp(17) + "200,00 TL",
                             sp(7) + "Odeme: YEMEK KARTI",
                             "",
                             "Numaraniz cagrildiginda alabilir",
                             sp(9) + "Afiyet olsun!",
                             sp(8) + "01.03.2025 12:30",
                             "",
                             std::string(32, '='),
                             "",
                             sp(8) + "Zelvano Morvika",
                             "",
                         }));
}

// The report reads some totals fields under other meanings: subtotal prints as Nakit,
// service_charge as Kart and account as Cari. Payment rows that round to zero are left out, here
// meal_card with 0.001 and online with 0. The rest adds up to the total, 1500 + 2500.5 + 120 =
// 4120.5, shown with a dot between the thousands.
TEST(RenderLayout, EndOfDay) {
  Payload p = parse(R"({"kind":"end_of_day","header":{"restaurant":"Lokanta"},
      "meta":{"datetime":"01.03.2025","order_count":57},
      "items":[{"qty":40,"name":"Çay","line_total":400}],
      "totals":{"subtotal":1500,"service_charge":2500.5,"meal_card":0.001,"account":120,"online":0,"total":4120.5},
      "note":"-"})");
  // A report body of 32-column rows (label, blanks, value) and indented lines.
  p.note = "URUN OZETI\nCesit" + sp(26) + "3\n  Nakit 10.00 / Kart 5.00";
  // The note is copied as it stands, without a title: the 26 blanks inside the Cesit row and the
  // two leading blanks of the last row have to survive, because its columns were laid out before
  // it came here. An item row shows name, quantity and amount, 3 + 18 + 11 = 32 columns.
  EXPECT_EQ(lines_of(p), (Lines{
                             sp(4) + "LOKANTA",
                             std::string(32, '='),
                             "",
                             sp(8) + "GUN SONU RAPORU",
                             std::string(32, '-'),
                             "Tarih" + sp(17) + "01.03.2025",
                             "Siparis" + sp(18) + "57 adet",
                             std::string(32, '='),
                             sp(0) + "URUN SATISLARI (indirim oncesi)",
                             std::string(32, '-'),
                             "Çay" + sp(18) + "40x  400,00",
                             std::string(32, '='),
                             "Nakit" + sp(16) + "1.500,00 TL",
                             "Kart" + sp(17) + "2.500,50 TL",
                             "Cari" + sp(19) + "120,00 TL",
                             std::string(32, '-'),
                             "TOPLAM" + sp(15) + "4.120,50 TL",
                             std::string(32, '='),
                             "URUN OZETI",
                             "Cesit" + sp(26) + "3",
                             "  Nakit 10.00 / Kart 5.00",
                             std::string(32, '='),
                             "",
                             sp(8) + "Zelvano Morvika",
                             "",
                         }));
}

// Items and totals are present in the payload so that their absence from the output means
// something. The "-" rule and the "=" rule then follow each other with nothing between them, and
// the report body comes from the note.
TEST(RenderLayout, ShiftXPrintsNeitherItemsNorTotals) {
  Payload p = parse(R"({"kind":"shift_x","meta":{"datetime":"01.03.2025 16:00"},
      "items":[{"qty":1,"name":"Çay"}],"totals":{"total":9},"note":"Kasa 120.00 TL"})");
  // The sentence in brackets is longer than the paper and is cut at 32 columns, which is why its
  // closing bracket is missing.
  EXPECT_EQ(lines_of(p), (Lines{
                             std::string(32, '='),
                             "",
                             sp(8) + "VARDIYA X RAPORU",
                             "(ara mutabakat - vardiya kapanma",
                             std::string(32, '-'),
                             "Rapor" + sp(11) + "01.03.2025 16:00",
                             std::string(32, '-'),
                             std::string(32, '='),
                             "Kasa 120.00 TL",
                             std::string(32, '='),
                             "",
                             sp(8) + "Zelvano Morvika",
                             "",
                         }));
}

// A missing order number leaves the label Siparis with nothing after it, while a missing date and
// a method without a label drop their rows. With no items and no totals, one "-" rule remains. The
// cut at 32 columns counts characters: the long dash is one column, although it takes three bytes
// in UTF-8.
TEST(RenderLayout, RefundSlipWithoutOrderNumberOrItems) {
  Lines lines = lines_of(parse(R"({"kind":"refund_slip","meta":{"payment_method":"havale"}})"));
  EXPECT_EQ(lines,
            (Lines{std::string(32, '='), "", sp(11) + "IADE FISI", "(bilgi amacli — mali belge degil", "",
                   "Siparis : ", std::string(32, '-'), "", std::string(32, '='), "", sp(8) + "Zelvano Morvika", ""}));
}

// The width of 12 becomes 20 before anything is measured. The double-size name then has 20 / 2 =
// 10 columns and is cut to ten characters; measured against 12 it would have kept six.
TEST(RenderLayout, NarrowWidthIsRaisedBeforeLayout) {
  Payload p;
  p.header.restaurant = "Büyük Lokanta Adı";
  Lines lines = lines_of(p, 12);
  EXPECT_EQ(lines.front(), "BÜYÜK LOKA");
  EXPECT_EQ(lines[1], std::string(20, '='));
}

}  // namespace
}  // namespace morvika::printer
