// Whole documents, byte for byte and line for line, against fixtures spelled out from the command table.
#include <gtest/gtest.h>

#include "printer/payload.hpp"
#include "printer/render.hpp"
#include "printer_fixtures.hpp"

namespace morvika::printer {
namespace {

using namespace testing;

// Padding for the byte expectations, as sp() is for the text ones. It is used where the renderer
// emits real blanks, between a label and its right-aligned amount. Centred lines take no padding
// in the bytes, because the printer does the centring itself between kCenter and kLeft.
Bytes B(std::size_t n) {
  return repeat(' ', n);
}

// Builds the string that render_text is compared with. A newline follows every line, the last
// included, so a closing "" in the list adds one bare newline, and an empty list would give an
// empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Puts the common frame around a body. The reset has to lead, since in ESC/POS it clears the
// printer's settings and would undo a code page or alignment chosen before it. The bodies end with
// a line feed of their own; the three further feeds move the paper on before the cut. Neither
// feeds nor cut have a counterpart in the text form, so a change to this trailer shows up in the
// byte comparisons alone.
Bytes finished(const Bytes& body) {
  return kInit + kCodePage857 + kLeft + body + kLf + kLf + kLf + kCut;
}

// A kitchen ticket for a table, parsed from JSON so that the field names are tested along with the
// layout. One payload goes through both renderers: the text comparison shows where lines and
// blanks fall, the byte comparison adds alignment, emphasis, size and code page. Both expectations
// describe the same lines in the same order, so a change to the layout has to be made in both.
TEST(RenderedDocument, TableTicket) {
  // The second item has an allergen list and the third an allergy note, and these print in
  // different places: allergens go on a row under their item, while the allergy note comes out
  // upper-cased in a warning block after the whole list. The \n in the raw string reaches the JSON
  // parser as an escape, so the note has two lines, the first being the copy mark. The source
  // field leaves no line on the ticket.
  Payload p = parse(R"({
    "kind": "order_ticket",
    "header": {"restaurant": "Çınar Lokanta", "address": "Bağdat Cd. 12"},
    "meta": {"table_no": 7, "table_label": "Bahçe", "order_no": 15, "datetime": "01.03.2025 19:45", "source": "pos"},
    "items": [
      {"qty": 2, "name": "Adana Kebap", "unit_price": 280, "line_total": 560,
       "modifiers": [{"name": "Acılı"}, {"name": "Ekstra lavaş", "price_delta": 10, "qty": 2}],
       "note": "Soğansız olsun"},
      {"qty": 1, "name": "Ayran", "line_total": 30, "service_type": "paket", "allergens": ["süt"]},
      {"qty": 1, "name": "Fıstıklı baklava", "line_total": 180, "allergy_note": "fıstık"}
    ],
    "note": "KOPYA / SURET\nKapıya yakın masa"
  })");

  // Centring rounds down: the 13-column address gets (32 - 13) / 2 = 9 blanks. The restaurant name
  // is printed double size, so it is centred in 16 columns and gets (16 - 13) / 2 = 1. Item rows
  // fill the width exactly, 14 + 12 + 6 = 32 for the first. A modifier's price is multiplied by
  // its own quantity and by the item's, so 10 x 2 x 2 shows as +40,00. The unit price of 280 is
  // not printed.
  EXPECT_EQ(render_text(p, 32), joined({
                                    sp(1) + "ÇINAR LOKANTA",
                                    sp(9) + "Bağdat Cd. 12",
                                    std::string(32, '='),
                                    sp(10) + "YENI SIPARIS",
                                    "",
                                    "Masa    : 7 (Bahçe)",
                                    "Sip. No : #15",
                                    "Tarih   : 01.03.2025 19:45",
                                    std::string(32, '-'),
                                    "2x Adana Kebap" + sp(12) + "560,00",
                                    "   - Acılı",
                                    "   - 2x Ekstra lavaş (+40,00)",
                                    "   * Not: Soğansız olsun",
                                    "1x Ayran [PAKET]" + sp(11) + "30,00",
                                    "   ! ALERJEN: süt",
                                    "1x Fıstıklı baklava" + sp(7) + "180,00",
                                    "",
                                    sp(5) + "!!! ALERJI UYARISI !!!",
                                    sp(13) + "FISTIK",
                                    "",
                                    std::string(32, '-'),
                                    "",
                                    sp(9) + "KOPYA / SURET",
                                    "",
                                    "Musteri Notu:",
                                    "Kapıya yakın masa",
                                    std::string(32, '='),
                                    "",
                                    sp(10) + "Tesekkurler!",
                                    "",
                                    sp(8) + "Zelvano Morvika",
                                    "",
                                }));

  // Turkish letters are single bytes of code page 857 here but two bytes each in the UTF-8 text,
  // so padding has to be counted in characters: the baklava row has 7 blanks after 19 characters
  // in both forms. Alignment returns to the left after the line feed of a centred line. Reverse
  // mode starts after the blank line above a block and ends before the one below, which keeps
  // those blank lines unreversed. The allergy title is wrapped in kSize1 although its size is the
  // normal one.
  Bytes body = kCenter + kBoldOn + kSize2 + Bytes{0x80} + A("INAR LOKANTA") + kSize1 + kBoldOff + kLf + kLeft +  //
               kCenter + A("Ba") + Bytes{0xA7} + A("dat Cd. 12") + kLf + kLeft +                                 //
               repeat('=', 32) + kLf +                                                                           //
               kCenter + kBoldOn + A("YENI SIPARIS") + kBoldOff + kLf + kLeft +                                  //
               kLf +                                                                                             //
               A("Masa    : ") + kBoldOn + A("7 (Bah") + Bytes{0x87} + A("e)") + kBoldOff + kLf +                //
               A("Sip. No : #") + kBoldOn + A("15") + kBoldOff + kLf +                                           //
               A("Tarih   : 01.03.2025 19:45") + kLf +                                                           //
               repeat('-', 32) + kLf +                                                                           //
               kBoldOn + A("2x Adana Kebap") + kBoldOff + B(12) + A("560,00") + kLf +                            //
               A("   - Ac") + Bytes{0x8D} + A("l") + Bytes{0x8D} + kLf +                                         //
               A("   - 2x Ekstra lava") + Bytes{0x9F} + A(" (+40,00)") + kLf +                                   //
               A("   * Not: So") + Bytes{0xA7} + A("ans") + Bytes{0x8D} + A("z olsun") + kLf +                   //
               kBoldOn + A("1x Ayran [PAKET]") + kBoldOff + B(11) + A("30,00") + kLf +                           //
               A("   ! ALERJEN: s") + Bytes{0x81} + A("t") + kLf +                                               //
               kBoldOn + A("1x F") + Bytes{0x8D} + A("st") + Bytes{0x8D} + A("kl") + Bytes{0x8D} + A(" baklava") +
               kBoldOff + B(7) + A("180,00") + kLf +                                                         //
               kLf + kReverseOn +                                                                            //
               kCenter + kBoldOn + kSize1 + A("!!! ALERJI UYARISI !!!") + kSize1 + kBoldOff + kLf + kLeft +  //
               kCenter + kBoldOn + A("FISTIK") + kBoldOff + kLf + kLeft +                                    //
               kReverseOff + kLf +                                                                           //
               repeat('-', 32) + kLf +                                                                       //
               kLf + kReverseOn +                                                                            //
               kCenter + kBoldOn + A("KOPYA / SURET") + kBoldOff + kLf + kLeft +                             //
               kReverseOff + kLf +                                                                           //
               A("Musteri Notu:") + kLf +                                                                    //
               A("Kap") + Bytes{0x8D} + A("ya yak") + Bytes{0x8D} + A("n masa") + kLf +                      //
               repeat('=', 32) + kLf +                                                                       //
               kLf +                                                                                         //
               kCenter + A("Tesekkurler!") + kLf + kLeft +                                                   //
               kLf +                                                                                         //
               kCenter + kBoldOn + A("Zelvano Morvika") + kBoldOff + kLf + kLeft +                           //
               kLf;
  // Bold, reverse, size and the cut leave no trace in the text form, so this comparison is the one
  // that catches a change to them.
  EXPECT_EQ(render_escpos(p, 32), finished(body));
}

// A bill with its payload filled in directly, without JSON. It brings together the parts whose
// figures depend on each other: items grouped by business with a subtotal per group, the totals
// block with service charge and discount, and VAT lines with a sum of their own.
TEST(RenderedDocument, BillWithBusinessesAndVatLines) {
  Payload p;
  p.kind = "bill";
  p.header.restaurant = "Merkez";
  // The field holds a Json value because a table number may be text as well as a number. B4 prints
  // as it stands, without the quotes that a JSON string has when serialised.
  p.meta.table_no = Json("B4");
  // The Siparis row takes its 2 from here and not from the item list, which has three entries.
  p.meta.order_count = 2;
  p.meta.datetime = "01.03.2025 21:10";
  // Makes an item with its business filled in. Modifiers, notes and allergens keep their defaults,
  // so such an item takes a single row in the list.
  auto item = [](std::int64_t business, const char* code, const char* business_name, std::int64_t qty, const char* name,
                 double total) {
    PayloadItem i;
    i.business_id = business;
    i.business_code = code;
    i.business_name = business_name;
    i.qty = qty;
    i.name = name;
    i.line_total = total;
    return i;
  };
  // The first and third items belong to business 1 but are not adjacent, so the renderer has to
  // gather them: Künefe moves up ahead of the bar's item, and the group subtotal becomes 90 + 150
  // = 240.
  p.items = {item(1, "A", "Mutfak", 1, "Mercimek Çorbası", 90), item(2, "B", "Bar", 2, "Çay", 40),
             item(1, "A", "Mutfak", 1, "Künefe", 150)};
  // The figures agree with the items and with each other: 90 + 40 + 150 = 280, and 280 + 28 - 28 =
  // 280. The discount is given as a positive amount and gets its minus sign when printed. No
  // currency is set here, and the amounts come out in TL.
  PayloadTotals t;
  t.subtotal = 280;
  t.service_charge = 28;
  t.discount = 28;
  // The outer blanks are trimmed before the label goes into its brackets, giving Indirim
  // (Kampanya).
  t.discount_label = " Kampanya ";
  t.total = 280;
  // The members of an entry are rate, base and VAT amount, in that order. Base and VAT add up to
  // the group subtotals, 218.18 + 21.82 = 240 and 33.33 + 6.67 = 40, and the printed VAT total is
  // 21.82 + 6.67 = 28.49.
  t.vat_lines = {{10, 218.18, 21.82}, {20, 33.33, 6.67}};
  p.totals = t;

  // With no address set, the rule follows the name at once. A group heading shows the code in
  // brackets and the business name in capitals, and the subtotal row repeats the code. Amounts end
  // in the last column, with minus sign and currency counted as part of them: the discount row is
  // 18 + 5 + 9 = 32. The VAT part comes after the total, behind a rule of its own.
  EXPECT_EQ(render_text(p, 32), joined({
                                    sp(5) + "MERKEZ",
                                    std::string(32, '='),
                                    sp(6) + "ADISYON / HESAP FISI",
                                    "",
                                    "Masa    : B4",
                                    "Tarih   : 01.03.2025 21:10",
                                    "Siparis : 2",
                                    std::string(32, '-'),
                                    "[A] MUTFAK",
                                    "1x Mercimek Çorbası" + sp(8) + "90,00",
                                    "1x Künefe" + sp(17) + "150,00",
                                    "   [A] Toplam" + sp(13) + "240,00",
                                    "[B] BAR",
                                    "2x Çay" + sp(21) + "40,00",
                                    "   [B] Toplam" + sp(14) + "40,00",
                                    std::string(32, '-'),
                                    "Ara Toplam" + sp(13) + "280,00 TL",
                                    "Servis" + sp(18) + "28,00 TL",
                                    "Indirim (Kampanya)" + sp(5) + "-28,00 TL",
                                    "TOPLAM" + sp(17) + "280,00 TL",
                                    std::string(32, '-'),
                                    "KDV (fiyatlara dahil)",
                                    "%10 Matrah 218,18" + sp(3) + "KDV 21,82 TL",
                                    "%20 Matrah 33,33" + sp(5) + "KDV 6,67 TL",
                                    "TOPLAM KDV" + sp(14) + "28,49 TL",
                                    std::string(32, '='),
                                    "",
                                    sp(10) + "Tesekkurler!",
                                    "",
                                    sp(8) + "Zelvano Morvika",
                                    "",
                                }));

  // The rows TOPLAM and TOPLAM KDV use double height, which leaves the character width alone, so
  // their blanks are still counted for 32 columns; kSize2 on the restaurant name does halve the
  // columns. Bold covers these two rows with their amounts, whereas on an item row it stops after
  // the name and leaves padding and price plain. Height and bold are switched on in that order and
  // off in the reverse order.
  Bytes body = kCenter + kBoldOn + kSize2 + A("MERKEZ") + kSize1 + kBoldOff + kLf + kLeft +  //
               repeat('=', 32) + kLf +                                                       //
               kCenter + kBoldOn + A("ADISYON / HESAP FISI") + kBoldOff + kLf + kLeft +      //
               kLf +                                                                         //
               A("Masa    : ") + kBoldOn + A("B4") + kBoldOff + kLf +                        //
               A("Tarih   : 01.03.2025 21:10") + kLf +                                       //
               A("Siparis : 2") + kLf +                                                      //
               repeat('-', 32) + kLf +                                                       //
               A("[A] MUTFAK") + kLf +                                                       //
               kBoldOn + A("1x Mercimek ") + Bytes{0x80} + A("orbas") + Bytes{0x8D} + kBoldOff + B(8) + A("90,00") +
               kLf +                                                                                          //
               kBoldOn + A("1x K") + Bytes{0x81} + A("nefe") + kBoldOff + B(17) + A("150,00") + kLf +         //
               A("   [A] Toplam") + B(13) + A("240,00") + kLf +                                               //
               A("[B] BAR") + kLf +                                                                           //
               kBoldOn + A("2x ") + Bytes{0x80} + A("ay") + kBoldOff + B(21) + A("40,00") + kLf +             //
               A("   [B] Toplam") + B(14) + A("40,00") + kLf +                                                //
               repeat('-', 32) + kLf +                                                                        //
               A("Ara Toplam") + B(13) + A("280,00 TL") + kLf +                                               //
               A("Servis") + B(18) + A("28,00 TL") + kLf +                                                    //
               A("Indirim (Kampanya)") + B(5) + A("-28,00 TL") + kLf +                                        //
               kDoubleHeight + kBoldOn + A("TOPLAM") + B(17) + A("280,00 TL") + kBoldOff + kSize1 + kLf +     //
               repeat('-', 32) + kLf +                                                                        //
               A("KDV (fiyatlara dahil)") + kLf +                                                             //
               A("%10 Matrah 218,18") + B(3) + A("KDV 21,82 TL") + kLf +                                      //
               A("%20 Matrah 33,33") + B(5) + A("KDV 6,67 TL") + kLf +                                        //
               kDoubleHeight + kBoldOn + A("TOPLAM KDV") + B(14) + A("28,49 TL") + kBoldOff + kSize1 + kLf +  //
               repeat('=', 32) + kLf +                                                                        //
               kLf +                                                                                          //
               kCenter + A("Tesekkurler!") + kLf + kLeft +                                                    //
               kLf +                                                                                          //
               kCenter + kBoldOn + A("Zelvano Morvika") + kBoldOff + kLf + kLeft +                            //
               kLf;
  EXPECT_EQ(render_escpos(p, 32), finished(body));
}

// The refund slip has a layout of its own, with one total row and no thanks line. Rendering it at
// 48 columns also checks that rules, centring and padding follow the width passed in.
TEST(RenderedDocument, RefundSlip) {
  // Several of these values leave no trace on the slip: the modifier, the item's note, its service
  // type and the subtotal. What remains of the item is quantity, name and amount. The order number
  // is text here and prints without the # that a kitchen ticket puts before it.
  Payload p = parse(R"({
    "kind": "refund_slip",
    "header": {"restaurant": "Çınar", "address": "Moda"},
    "meta": {"order_no": "A-12", "datetime": "02.03.2025 12:00", "payment_method": "kart"},
    "items": [{"qty": 1, "name": "Lahmacun", "line_total": 75, "service_type": "paket",
               "modifiers": [{"name": "Limon", "price_delta": 1}], "note": "acısız"}],
    "totals": {"total": 75, "subtotal": 75},
    "note": "Müşteri iade istedi; ürün soğuk geldi, servis çok geç kaldı"
  })");

  // The total of 75 is printed negated, on a row of 11 + 28 + 9 = 48 columns. The double-size name
  // is centred in 48 / 2 = 24 columns, which gives (24 - 5) / 2 = 9 blanks. The customer's note is
  // 59 characters long and still forms one line, as the renderer does not wrap it to the 48
  // columns.
  EXPECT_EQ(render_text(p, 48), joined({
                                    sp(9) + "ÇINAR",
                                    sp(22) + "Moda",
                                    std::string(48, '='),
                                    "",
                                    sp(19) + "IADE FISI",
                                    sp(6) + "(bilgi amacli — mali belge degildir)",
                                    "",
                                    "Siparis : A-12",
                                    "Tarih   : 02.03.2025 12:00",
                                    "Yontem  : KART",
                                    std::string(48, '-'),
                                    "1x Lahmacun" + sp(32) + "75,00",
                                    std::string(48, '-'),
                                    "IADE TUTARI" + sp(28) + "-75,00 TL",
                                    "",
                                    "Müşteri iade istedi; ürün soğuk geldi, servis çok geç kaldı",
                                    "",
                                    std::string(48, '='),
                                    "",
                                    sp(16) + "Zelvano Morvika",
                                    "",
                                }));

  // Code page 857 has no long dash, so the bytes carry a hyphen where the text form keeps the
  // dash. One character replaces one, which leaves the centring of that sentence unchanged. The
  // order number is bold, while date and payment method are plain.
  Bytes body = kCenter + kBoldOn + kSize2 + Bytes{0x80} + A("INAR") + kSize1 + kBoldOff + kLf + kLeft +         //
               kCenter + A("Moda") + kLf + kLeft +                                                              //
               repeat('=', 48) + kLf +                                                                          //
               kLf +                                                                                            //
               kCenter + kBoldOn + A("IADE FISI") + kBoldOff + kLf + kLeft +                                    //
               kCenter + A("(bilgi amacli - mali belge degildir)") + kLf + kLeft +                              //
               kLf +                                                                                            //
               A("Siparis : ") + kBoldOn + A("A-12") + kBoldOff + kLf +                                         //
               A("Tarih   : 02.03.2025 12:00") + kLf +                                                          //
               A("Yontem  : KART") + kLf +                                                                      //
               repeat('-', 48) + kLf +                                                                          //
               kBoldOn + A("1x Lahmacun") + kBoldOff + B(32) + A("75,00") + kLf +                               //
               repeat('-', 48) + kLf +                                                                          //
               kDoubleHeight + kBoldOn + A("IADE TUTARI") + B(28) + A("-75,00 TL") + kBoldOff + kSize1 + kLf +  //
               kLf +                                                                                            //
               A("M") + Bytes{0x81, 0x9F} + A("teri iade istedi; ") + Bytes{0x81} + A("r") + Bytes{0x81} + A("n so") +
               Bytes{0xA7} + A("uk geldi, servis ") + Bytes{0x87} + A("ok ge") + Bytes{0x87} + A(" kald") +
               Bytes{0x8D} + kLf +                                                  //
               kLf +                                                                //
               repeat('=', 48) + kLf +                                              //
               kLf +                                                                //
               kCenter + kBoldOn + A("Zelvano Morvika") + kBoldOff + kLf + kLeft +  //
               kLf;
  // The frame added by finished() does not depend on the paper width, so it serves 48 columns as
  // well as 32.
  EXPECT_EQ(render_escpos(p, 48), finished(body));
}

}  // namespace
}  // namespace morvika::printer
