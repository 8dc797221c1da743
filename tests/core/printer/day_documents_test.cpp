/*
 * Checks the texts and payloads built for closing a day: the Z report note, the end-of-day
 * document and the filtered sales report. The Z tests start from one balanced set of facts, change
 * a few fields per case, and compare whole lines of the resulting note. This pins which blocks
 * appear, in which order, and how each expected amount follows from its parts. The other two tests
 * check how report figures are placed in the payload that is handed on for printing.
 */
#include "printer/day_documents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "util/record.hpp"

namespace morvika::printer {
namespace {

// A closed day counted 10 TL short, with one cash refund.
ZReportFacts closed_day() {
  // The figures belong together, and the cases rely on it: 100 float + 915 cash sales - 15 cash
  // refund = 1000 expected, and 990 counted leaves -10. The net is 915 + 300 - 15 = 1200. The
  // day's timestamps are in UTC while the texts are three hours ahead, which puts the closing on
  // the next calendar date; the note prints the texts.
  ZReportFacts f;
  f.day.z_no = 12;
  f.day.opened_at = "2025-03-07T06:00:00+00:00";
  f.day.closed_at = "2025-03-07T22:30:00+00:00";
  f.day.opening_float = 100;
  f.day.counted_cash = 990;
  f.day.expected_cash = 1000;
  f.business_day_text = "07.03.2025";
  f.opened_text = "07.03.2025 09:00";
  f.closed_text = "08.03.2025 01:30";
  f.report.cash_revenue = 915;
  f.report.card_revenue = 300;
  f.report.refund_cash = 15;
  f.report.refund_total = 15;
  f.report.refund_count = 1;
  f.report.net_revenue = 1200;
  return f;
}

// Splits the note at each line feed. A note that ends in a line feed yields a last empty entry,
// which is why some expected runs end with an empty string without another block after them.
std::vector<std::string> lines_of(const ZReportFacts& f) {
  std::vector<std::string> out;
  std::string text = z_report_note(f);
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// The run must appear as neighbouring lines in the given order, so an unexpected line between two
// of them fails the case as surely as a missing one.
bool has_run(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
  return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
}

TEST(DayDocuments, TheZLinesOfAClosedDay) {
  // Pins the complete note, including spacing, blank lines and the final line feed. The cases
  // below look only at parts of it, so a change of layout elsewhere is caught here.
  EXPECT_EQ(z_report_note(closed_day()),
            "Z RAPORU No: 12\n"
            "Is Gunu: 07.03.2025\n"
            "Acilis : 07.03.2025 09:00\n"
            "Kapanis: 08.03.2025 01:30\n"
            "\n"
            "KASA MUTABAKATI\n"
            "Acilis Kasasi : 100.00 TL\n"
            "Nakit Satis   : 915.00 TL\n"
            "Nakit Iade    : -15.00 TL\n"
            "Beklenen Kasa : 1000.00 TL\n"
            "Sayilan Kasa  : 990.00 TL\n"
            "Fark (Eksik)   : -10.00 TL\n"
            "\n"
            "IADELER\n"
            "Toplam Iade   : 15.00 TL (1 adet)\n"
            "  Nakit: 15.00 TL  Kart: 0.00 TL\n"
            "NET CIRO      : 1200.00 TL\n");
}

// Each case changes a fresh copy of the closed day, so fields it leaves alone keep the values
// above. Comparison is exact, padding included: the drawer's difference has three spaces after the
// bracket, while the terminals' is padded to a fixed width, so "Fark (Tam)" is spaced differently
// in the two blocks.
TEST(DayDocuments, TheZLinesFollowWhatTheDayAndItsReportHold) {
  struct Case {
    const char* what;
    std::function<void(ZReportFacts&)> change;
    std::vector<std::string> present;  // consecutive lines
    // Matched as complete lines, not as fragments: a line with the same label but another amount
    // does not count as present.
    std::vector<std::string> absent;
  } cases[] = {
      {"open day: live expected cash, no count",
       [](ZReportFacts& f) {
         // closed_text stays filled in, yet the note prints "- (acik)", so that text alone does
         // not make the day count as closed. Without a count there is neither a counted line nor a
         // difference.
         f.day.closed_at.reset();
         f.day.counted_cash.reset();
         f.day.expected_cash.reset();
         f.live_expected_cash = 1234.5;
       },
       {"Kapanis: - (acik)", "", "KASA MUTABAKATI"},
       {"Sayilan Kasa  : 990.00 TL", "Fark (Eksik)   : -10.00 TL"}},
      {"open day: the live figure",
       [](ZReportFacts& f) {
         // With no stored expectation, an open day takes the live figure, and the terms of the
         // report are not summed: they would give 1000 here, not 1234.50.
         f.day.closed_at.reset();
         f.day.expected_cash.reset();
         f.live_expected_cash = 1234.5;
       },
       {"Beklenen Kasa : 1234.50 TL"},
       {}},
      {"exact", [](ZReportFacts& f) { f.day.counted_cash = 1000; }, {"Fark (Tam)   : 0.00 TL"}, {}},
      {"over", [](ZReportFacts& f) { f.day.counted_cash = 1000.5; }, {"Fark (Fazla)   : 0.50 TL"}, {}},
      {"stored difference", [](ZReportFacts& f) { f.day.over_short = -3; }, {"Fark (Eksik)   : -3.00 TL"}, {}},
      {"stored minus zero", [](ZReportFacts& f) { f.day.over_short = -0.0; }, {"Fark (Tam)   : 0.00 TL"}, {}},
      {"closed without stored expected cash: the report's terms",
       [](ZReportFacts& f) {
         // 100 + 915 + 20 + 5 - 30 - 15 = 995, and 990 counted leaves -5. Each term that enters
         // the sum has its own line above it, so the reader can redo the addition.
         f.day.expected_cash.reset();
         f.report.ar_cash_collected = 20;
         f.report.tip_cash = 5;
         f.report.cash_movements_net = -30;
       },
       {"Acilis Kasasi : 100.00 TL", "Nakit Satis   : 915.00 TL", "Nakit Cari    : 20.00 TL", "Nakit Bahsis  : 5.00 TL",
        "Kasa Hareketi : -30.00 TL", "Nakit Iade    : -15.00 TL", "Beklenen Kasa : 995.00 TL",
        "Sayilan Kasa  : 990.00 TL", "Fark (Eksik)   : -5.00 TL"},
       {}},
      // The cash tips are in the drawer, so they have their line: the block adds up to what it expects.
      {"cash tips on a day with its stored expectation",
       [](ZReportFacts& f) {
         // 100 + 915 + 8 - 15 = 1008, the stored value, so the printed lines still explain it.
         f.day.expected_cash = 1008;
         f.report.tip_cash = 8;
       },
       {"Nakit Satis   : 915.00 TL", "Nakit Bahsis  : 8.00 TL", "Nakit Iade    : -15.00 TL",
        "Beklenen Kasa : 1008.00 TL"},
       {}},
      {"no refund in cash prints a zero without a sign, whatever sign the zero carries",
       [](ZReportFacts& f) {
         // Two ways to a wrong minus sign: a negative zero, and 0.001, which is above zero but
         // rounds to 0.00 once it is printed as a cost with a minus. The sign has to be settled
         // after rounding.
         f.report.refund_cash = -0.0;
         f.report.waste_items = {{1, "Süt", "lt", 1.5, 0.001}};
         f.report.waste_cost = 0.001;
       },
       {"Nakit Iade    : 0.00 TL"},
       {"Nakit Iade    : -0.00 TL", "Zayi Maliyeti : -0.00 TL", "Süt 1.50 lt -0.00 TL"}},
      {"pay-later orders still to collect",
       [](ZReportFacts& f) {
         // Money not yet collected is reported beneath the net and leaves it at 1200; it is no
         // part of the takings.
         f.report.unpaid_counter_count = 2;
         f.report.unpaid_counter_total = 185;
       },
       {"NET CIRO      : 1200.00 TL", "", "Tahsil Edilmemis: 2 siparis / 185.00 TL"},
       {}},
      {"card counted",
       [](ZReportFacts& f) { f.day.counted_card = 290; },
       {"Fark (Eksik)   : -10.00 TL", "KART MUTABAKATI", "Sayilan Kart   : 290.00 TL", "Kart Ciro      : 300.00 TL",
        "Beklenen Kart  : 300.00 TL", "Fark (Eksik)   : -10.00 TL", "Yem.Karti Ciro : 0.00 TL",
        "Beklenen Yem.K.: 0.00 TL", "", "", "IADELER"},
       {}},
      {"only the meal card counted",
       [](ZReportFacts& f) { f.day.counted_meal_card = 45; },
       {"KART MUTABAKATI", "Kart Ciro      : 300.00 TL", "Beklenen Kart  : 300.00 TL", "Sayilan Yem.K. : 45.00 TL",
        "Yem.Karti Ciro : 0.00 TL", "Beklenen Yem.K.: 0.00 TL", "Fark (Fazla)   : 45.00 TL", ""},
       {"Sayilan Kart   : 290.00 TL"}},
      // The terminals paid back what was refunded to cards: they balance at the takings less those refunds.
      {"terminals that balance after card and meal-card refunds",
       [](ZReportFacts& f) {
         // 975 - 380 = 595 for cards and 425 - 45 = 380 for meal cards. The two terminals are
         // balanced separately, each against its own refunds, so a surplus on one cannot hide a
         // shortage on the other.
         f.report.card_revenue = 975;
         f.report.refund_card = 380;
         f.report.meal_card_revenue = 425;
         f.report.refund_meal_card = 45;
         f.day.counted_card = 595;
         f.day.counted_meal_card = 380;
       },
       {"KART MUTABAKATI", "Sayilan Kart   : 595.00 TL", "Kart Ciro      : 975.00 TL", "Kart Iade      : -380.00 TL",
        "Beklenen Kart  : 595.00 TL", "Fark (Tam)     : 0.00 TL", "Sayilan Yem.K. : 380.00 TL",
        "Yem.Karti Ciro : 425.00 TL", "Yem.K. Iade    : -45.00 TL", "Beklenen Yem.K.: 380.00 TL",
        "Fark (Tam)     : 0.00 TL", ""},
       {}},
      // The terminal's batch holds the card tips and what customers paid on their accounts by card.
      {"card tips and account payments by card on the terminals",
       [](ZReportFacts& f) {
         // 120 + 12 + 50 = 182 for cards and 80 + 4 = 84 for meal cards. Terms that are zero, such
         // as the refunds here, get no line at all.
         f.report.card_revenue = 120;
         f.report.tip_card = 12;
         f.report.ar_card_collected = 50;
         f.report.meal_card_revenue = 80;
         f.report.tip_meal_card = 4;
         f.day.counted_card = 182;
         f.day.counted_meal_card = 84;
       },
       {"KART MUTABAKATI", "Sayilan Kart   : 182.00 TL", "Kart Ciro      : 120.00 TL", "Kart Bahsis    : 12.00 TL",
        "Kart Cari      : 50.00 TL", "Beklenen Kart  : 182.00 TL", "Fark (Tam)     : 0.00 TL",
        "Sayilan Yem.K. : 84.00 TL", "Yem.Karti Ciro : 80.00 TL", "Yem.K. Bahsis  : 4.00 TL",
        "Beklenen Yem.K.: 84.00 TL", "Fark (Tam)     : 0.00 TL", ""},
       {"Kart Iade      : 0.00 TL", "Yem.K. Iade    : 0.00 TL"}},
      // Refunds of closed days' sales and tips: the cash one is the drawer's movement, shown apart from the
      // others; the card one is off the terminal's expectation; both are named by method.
      {"refunds of closed days, in cash and to a card",
       [](ZReportFacts& f) {
         // The movements already contain the 30 paid back in cash, so the note prints -50 + 30 =
         // -20 for the others and -30 on a line of its own; printing -50 as well would count the
         // refund twice. The remaining 35 - 30 = 5 went to a card and lowers that terminal's
         // expectation from 300 to 295. The drawer's expectation is the stored 1000, which is not
         // worked out again.
         f.report.cash_movements_net = -50;
         f.report.cross_day_refund_total = 35;
         f.report.cross_day_refund_cash = 30;
         f.report.cross_day_refund_count = 2;
         f.day.counted_card = 295;
       },
       {"Kasa Hareketi : -20.00 TL",
        "Nakit Iade    : -15.00 TL",
        "Onc.Gun Iade  : -30.00 TL",
        "Beklenen Kasa : 1000.00 TL",
        "Sayilan Kasa  : 990.00 TL",
        "Fark (Eksik)   : -10.00 TL",
        "KART MUTABAKATI",
        "Sayilan Kart   : 295.00 TL",
        "Kart Ciro      : 300.00 TL",
        "Onc.Gun Iade   : -5.00 TL",
        "Beklenen Kart  : 295.00 TL",
        "Fark (Tam)     : 0.00 TL",
        "Yem.Karti Ciro : 0.00 TL",
        "Beklenen Yem.K.: 0.00 TL",
        "",
        "",
        "IADELER",
        "Toplam Iade   : 15.00 TL (1 adet)",
        "  Nakit: 15.00 TL  Kart: 0.00 TL",
        "NET CIRO      : 1200.00 TL",
        "",
        "ONCEKI GUN IADELERI",
        "Toplam Iade   : 35.00 TL (2 adet)",
        "  Nakit: 30.00 TL  Kart: 5.00 TL",
        ""},
       {"Kasa Hareketi : -50.00 TL"}},
      {"nothing counted at the terminals",
       [](ZReportFacts&) {},
       {},
       {"KART MUTABAKATI", "Kart Ciro      : 300.00 TL", "Beklenen Kart  : 300.00 TL"}},
      {"no refunds",
       [](ZReportFacts& f) {
         // refund_total still holds 15, so the total alone does not open the refund block. The net
         // line belongs to that block here and goes with it.
         f.report.refund_count = 0;
         f.report.refund_cash = 0;
       },
       {"Fark (Eksik)   : -10.00 TL", ""},
       {"IADELER", "NET CIRO      : 1200.00 TL"}},
      {"meal card and account refunds",
       [](ZReportFacts& f) { f.report.refund_account = 12.5; },
       {"  Nakit: 15.00 TL  Kart: 0.00 TL", "  Yemek Kartı: 0.00 TL  Cari: 12.50 TL", "NET CIRO      : 1200.00 TL"},
       {}},
      {"tips",
       [](ZReportFacts& f) {
         // 10 + 20 = 30 fits on one line. The second line, for meal card and account, appears only
         // when one of those two carries something.
         f.report.tip_total = 30;
         f.report.tip_cash = 10;
         f.report.tip_card = 20;
       },
       {"NET CIRO      : 1200.00 TL", "", "BAHSIS", "Toplam Bahsis : 30.00 TL (Nakit: 10.00 TL  Kart: 20.00 TL)", ""},
       {"  Yemek Kartı: 0.00 TL  Cari: 0.00 TL"}},
      {"a tip charged to a customer account with the check",
       [](ZReportFacts& f) {
         // 10 + 20 + 7.5 = 37.5. Without the second line the two methods on the first would fall
         // short of the total.
         f.report.tip_total = 37.5;
         f.report.tip_cash = 10;
         f.report.tip_card = 20;
         f.report.tip_account = 7.5;
       },
       {"BAHSIS", "Toplam Bahsis : 37.50 TL (Nakit: 10.00 TL  Kart: 20.00 TL)", "  Yemek Kartı: 0.00 TL  Cari: 7.50 TL",
        ""},
       {}},
      {"staff meals alone end the middle part without an empty line",
       [](ZReportFacts& f) {
         // The blank line comes from the block that follows, here the warning about receipts, so
         // the staff meals must not end with one of their own or the gap would double.
         f.report.personnel_items = {{"Çay", 2, 0}};
         f.report.unfiscalized_count = 2;
         f.report.unfiscalized_total = 80;
       },
       {"PERSONEL TUKETIM (ciro disi)", "Çay x2", "", "*** OKC FISI KESILMEMIS: 2 adisyon / 80.00 TL ***"},
       {}},
      {"staff meals and waste",
       [](ZReportFacts& f) {
         // Free items and staff meals show only quantities, since they are outside revenue. Waste
         // shows its cost with a minus, and its quantity keeps two decimals because it is measured
         // in units such as litres.
         f.report.bedelsiz_items = {{"Künefe", 1, 0}};
         f.report.personnel_items = {{"Çay", 2, 0}};
         f.report.waste_items = {{1, "Süt", "lt", 1.5, 30}};
         f.report.waste_cost = 30;
       },
       {"IKRAM / BEDELSIZ (ciro disi)", "Künefe x1", "", "PERSONEL TUKETIM (ciro disi)", "Çay x2", "",
        "ZAYI / FIRE (maliyet, ciro degil)", "Süt 1.50 lt -30.00 TL", "Zayi Maliyeti : -30.00 TL"},
       {}},
      {"payments to verify",
       [](ZReportFacts& f) {
         // The stored method codes are turned into readable names, meal_card into "Yemek karti"
         // and kart into "Kart", and a payment without a table keeps its dash. 40 + 60 gives the
         // total of 100.
         f.report.unverified_payments = {{"5", "meal_card", 40, "x"}, {"-", "kart", 60, "y"}};
         f.report.unverified_total = 100;
       },
       {"", "REFERANSSIZ TAHSILAT (dogrulanacak)", "Masa 5 Yemek karti 40.00 TL", "Masa - Kart 60.00 TL",
        "Toplam        : 100.00 TL"},
       {}},
      // The net leaves out the refunds of closed days' sales (their tips apart): a line names them.
      {"the net beside the refunds of closed days",
       [](ZReportFacts& f) {
         // Of the 35 refunded, 5 was a tip, so the line shows -30. Tips never entered revenue, and
         // taking them off would lower the net by money it never held.
         f.report.cross_day_refund_total = 35;
         f.report.cross_day_refund_count = 2;
         f.report.cross_day_refunds = {{.id = 1, .item_name = "Pide", .amount = 30},
                                       {.id = 2, .item_name = "Bahşiş", .amount = 5, .is_tip = true}};
         f.report.net_revenue = 1155;
       },
       {"IADELER", "Toplam Iade   : 15.00 TL (1 adet)", "  Nakit: 15.00 TL  Kart: 0.00 TL", "Onceki Gun    : -30.00 TL",
        "NET CIRO      : 1155.00 TL", ""},
       {}},
      {"write-offs",
       [](ZReportFacts& f) {
         // The two checks, 120 and 30, add up to the 150 in the heading line. The reasons are not
         // printed beside the tables.
         f.report.loss_count = 2;
         f.report.loss_total = 150;
         f.report.write_offs = {{.table_no = "7", .amount = 120, .reason = "Ödemeden ayrıldı"},
                                {.table_no = "B2", .amount = 30, .reason = "İkram"}};
       },
       {"KAYBA YAZILAN", "Tahsil edilemeyen: -150.00 TL (2 adet)", "  Masa 7 -120.00 TL", "  Masa B2 -30.00 TL", ""},
       {}},
      {"takings: products less discounts with the rounding",
       [](ZReportFacts& f) {
         // 300 + 60 - 60 + 0.10 = 300.10. Parts that are zero are left out, so this block lists
         // just the terms that the sum needs.
         f.report.products = {{"Adana", 2, 300}, {"Ayran", 3, 60}};
         f.report.discount_total = 60;
         f.report.cash_rounding_diff = 0.1;
         f.report.total_revenue = 300.1;
       },
       {"SATIS OZETI", "Urun Satislari: 360.00 TL", "Indirimler    : -60.00 TL", "Yuvarlama     : 0.10 TL",
        "TOPLAM        : 300.10 TL", ""},
       {"Servis Ucreti : 0.00 TL", "Iadeyle Yuv.  : -0.00 TL", "Kayip Tahsilat: 0.00 TL"}},
      {"takings: the rounding a refund paid back",
       [](ZReportFacts& f) {
         // The stored difference is already net of the refund. The note first restores what was
         // rounded at the sale, 0 + 0.20, so that 47.30 + 5 + 0.20 = 52.50 adds up, and then takes
         // the 0.20 off again to end at the net rounding of 0.
         f.report.products = {{"Köfte", 1, 47.3}};
         f.report.service_charge_total = 5;
         f.report.cash_rounding_diff = 0;
         f.report.cash_rounding_refunded = 0.2;
         f.report.total_revenue = 52.5;
       },
       {"SATIS OZETI", "Urun Satislari: 47.30 TL", "Servis Ucreti : 5.00 TL", "Yuvarlama     : 0.20 TL",
        "TOPLAM        : 52.50 TL", "Iadeyle Yuv.  : -0.20 TL", "Net Yuvarlama : 0.00 TL", ""},
       {"Indirimler    : -0.00 TL"}},
      {"takings: what a written-off check collected",
       [](ZReportFacts& f) {
         // 300 + 40 = 340: what was collected before a check was written off counts in the total
         // although its products are not in the sales line.
         f.report.products = {{"Adana", 2, 300}};
         f.report.write_off_collected = 40;
         f.report.total_revenue = 340;
       },
       {"SATIS OZETI", "Urun Satislari: 300.00 TL", "Kayip Tahsilat: 40.00 TL", "TOPLAM        : 340.00 TL", ""},
       {}},
      {"takings: the rounding down a refund paid back adds back, after one sign",
       [](ZReportFacts& f) {
         // The same steps with the sign turned: 110.15 - 0.15 = 110, then the refund gives back
         // +0.15. The plus is written out, because a fixed minus in front of a negative amount
         // would print two signs.
         f.report.products = {{"Köfte", 1, 110.15}};
         f.report.cash_rounding_diff = 0;
         f.report.cash_rounding_refunded = -0.15;
         f.report.total_revenue = 110;
       },
       {"SATIS OZETI", "Urun Satislari: 110.15 TL", "Yuvarlama     : -0.15 TL", "TOPLAM        : 110.00 TL",
        "Iadeyle Yuv.  : +0.15 TL", "Net Yuvarlama : 0.00 TL", ""},
       {"Iadeyle Yuv.  : --0.15 TL"}},
      {"two businesses",
       [](ZReportFacts& f) {
         // A single row is enough to open the breakdown, which follows the drawer block after one
         // blank line.
         f.businesses = {
             {.business_id = 1, .name = "Izgara", .short_code = "A", .net_cents = 5000, .qty = 2, .order_count = 1}};
       },
       {"Fark (Eksik)   : -10.00 TL", "", "ISLETME KIRILIMI", "[A] Izgara"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZReportFacts f = closed_day();
    c.change(f);
    auto lines = lines_of(f);
    // Cases that only check for absence leave the run empty and skip this search.
    if (!c.present.empty()) {
      EXPECT_TRUE(has_run(lines, c.present)) << z_report_note(f);
    }
    for (const auto& a : c.absent) EXPECT_EQ(std::count(lines.begin(), lines.end(), a), 0) << a;
  }
}

// The payload has no fields of its own for cash and card: subtotal carries the cash takings and
// service_charge the card takings. Renaming or recalculating either would change what the printed
// report shows.
TEST(DayDocuments, TheEndOfDayDocumentCarriesTheTakingsByMethod) {
  pos::EndOfDayReport r;
  r.order_count = 3;
  r.products = {{"Adana", 2, 500}, {"Ayran", 1, 30}};
  r.cash_revenue = 330;
  r.card_revenue = 200;
  // Too small to print as anything but 0.00, so the payload carries null for meal cards.
  r.meal_card_revenue = 0.001;
  r.account_revenue = 40;
  // Held in hundredths, unlike the amounts around it: 1250 becomes 12.5. With that, 330 + 200 + 40
  // + 12.5 = 582.5, the total.
  r.online = 1250;
  r.total_revenue = 582.5;
  r.vat_breakdown = {{10, 481.82, 48.18, 530}};
  Payload p = end_of_day_document({"Lokanta", std::nullopt}, "07.03.2025", r, "not");
  EXPECT_EQ(to_text(JsonValue<Payload>::write(p)),
            R"({"kind":"end_of_day","header":{"restaurant":"Lokanta","address":null},)"
            R"("meta":{"order_no":null,"table_no":null,"table_label":null,"datetime":"07.03.2025","source":null,)"
            R"("session_id":null,"order_count":3,"customer_name":null,"payment_method":null,"payment_status":null},)"
            R"("items":[{"business_id":null,"business_code":null,"business_name":null,"qty":2,"name":"Adana",)"
            R"("unit_price":null,"line_total":500.0,"allergens":[],"allergy_note":null,"modifiers":[],"note":null,)"
            R"("service_type":"dinein"},{"business_id":null,"business_code":null,"business_name":null,"qty":1,)"
            R"("name":"Ayran","unit_price":null,"line_total":30.0,"allergens":[],"allergy_note":null,)"
            R"("modifiers":[],"note":null,"service_type":"dinein"}],"note":"not",)"
            R"("totals":{"subtotal":330.0,"service_charge":200.0,"discount":null,"discount_label":null,)"
            R"("total":582.5,"meal_card":null,"account":40.0,"online":12.5,"currency":"TL",)"
            R"("vat_lines":[{"rate":10.0,"base":481.82,"vat":48.18}]}})");
}

// Covers both shapes of the report: one day with sales, then a range of days with none.
TEST(DayDocuments, TheFilteredReportPrintsItsDatesFiltersAndTotals) {
  pos::FilteredReport r{.from_day = "2025-03-07",
                        .to_day = "2025-03-07",
                        .group_title = "URUN BAZLI",
                        .filter_lines = {"Tarih: 2025-03-07", "Odeme: nakit"},
                        .rows = {{"Adana", 3, 750}},
                        .total_qty = 3,
                        .total_revenue = 750,
                        .order_count = 2};
  Payload p = filtered_report_document({}, r);
  EXPECT_EQ(p.meta.datetime, "07.03.2025");
  EXPECT_EQ(p.meta.order_count, 2);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].line_total, 750);
  // Compares the whole structure, so a value that strays into another totals field fails too.
  EXPECT_EQ(p.totals, (PayloadTotals{.total = 750}));
  EXPECT_EQ(p.note,
            "FILTRELI RAPOR\nKirilim: URUN BAZLI\nTarih: 2025-03-07\nOdeme: nakit\n"
            "--------------------------------\nFis sayisi   : 2\nToplam adet  : 3\n"
            "Brut satir cirosu (indirim/iade oncesi): 750.00 TL\n");

  // Different first and last days turn the single date into a range. An empty result still prints
  // its totals, with a sentence saying that nothing matched, and a negative zero loses its sign.
  r.to_day = "2025-03-09";
  r.rows.clear();
  r.total_revenue = -0.0;
  EXPECT_EQ(filtered_report_date_text(r), "07.03.2025 - 09.03.2025");
  EXPECT_TRUE(filtered_report_note(r).ends_with(
      "Brut satir cirosu (indirim/iade oncesi): 0.00 TL\n\nBu filtreye uyan satis YOK.\n"));
}

}  // namespace
}  // namespace morvika::printer
