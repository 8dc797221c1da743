/*
 * Checks the plain-text part of the end-of-day report, made of optional sections that appear only
 * when they have something to say. eod_report_text joins them with blank lines and returns nothing
 * when none applies; report_row lays out a label and a value in 32 columns. The expected texts are
 * compared in full, so section order, padding and rounding are all fixed here. Amounts arrive in
 * two units: the day report holds lira, while expenses and business rows hold hundredths.
 */
#include "printer/eod_text.hpp"

#include <gtest/gtest.h>

namespace morvika::printer {
namespace {

using pos::EndOfDayReport;

// Turns a missing report into a visible marker, so a comparison against expected text fails with a
// readable difference.
std::string text_of(const EndOfDayReport& r, const std::vector<pos::BusinessBreakdownRow>& b = {},
                    const std::vector<pos::BusinessProductRow>& p = {}, const std::vector<pos::CompanionUsage>& u = {},
                    const std::vector<pos::Expense>& e = {}) {
  return eod_report_text(r, b, p, u, e).value_or("<yok>");
}

TEST(EodTextTest, NothingToShowGivesNoText) {
  // Both amounts are above zero but below 0.001, and a shift without a cash difference has nothing
  // to report, so no section opens.
  EndOfDayReport r;
  r.refund_total = 0.0004;
  r.net_revenue = 0.0009;
  r.shifts.push_back({.id = 1});  // without over/short
  EXPECT_FALSE(eod_report_text(r, {}, {}, {}, {}));
}

// Width is counted in characters, not bytes: "Çeşit" takes 5 columns although it is 7 bytes long
// in UTF-8. The 31-character label with a one-digit value would fill 32 columns exactly but leave
// no gap, so it gets one space and runs to 33.
TEST(EodTextTest, RowsFillThirtyTwoColumnsOrJoinWithOneSpace) {
  struct Case {
    std::string_view label, value, line;
  } cases[] = {
      {"Onceki Gun Iade", "-12.50 TL", "Onceki Gun Iade        -12.50 TL"},
      {"Çeşit", "3", "Çeşit                          3"},
      {"Bir etiket ki otuz bir karakter", "1", "Bir etiket ki otuz bir karakter 1"},
      {"Uzun bir etiket ve uzun bir", "12345.00 TL", "Uzun bir etiket ve uzun bir 12345.00 TL"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_row(c.label, c.value), c.line) << c.label;
  EXPECT_EQ(report_row("Onceki Gun Iade", "-12.50 TL").size(), 32u);
}

// The threshold is 0.001 lira. At 0.0004 the section stays shut; at 0.002 it opens, though the
// refund prints as 0.00, without a minus.
TEST(EodTextTest, RevenueSectionOpensOnlyBeyondATenthOfAKurus) {
  EndOfDayReport r;
  r.total_revenue = 100;
  r.net_revenue = 100;
  r.refund_total = 0.0004;
  EXPECT_FALSE(eod_report_text(r, {}, {}, {}, {}));
  r.refund_total = 0.002;
  EXPECT_EQ(text_of(r),
            "CIRO OZETI\n"
            "Brut Satis             100.00 TL\n"
            "Iade                     0.00 TL\n"
            "NET CIRO               100.00 TL");
  r.refund_total = 12.5;
  // A tip given back on a later day is no revenue: only the sale's 12.50 takes from the net.
  r.cross_day_refund_total = 17.5;
  // 17.50 - 5 = 12.50 is the sale's share, and 100 - 12.50 - 12.50 = 75 matches the net.
  r.cross_day_refunds = {{.id = 1, .item_name = "Pide", .amount = 12.5}, {.id = 2, .amount = 5, .is_tip = true}};
  r.net_revenue = 75;
  // The direction of the rounding goes into the label as (-), and the amount is printed without a
  // sign.
  r.cash_rounding_diff = -0.25;
  EXPECT_EQ(text_of(r),
            "CIRO OZETI\n"
            "Brut Satis             100.00 TL\n"
            "Iade                   -12.50 TL\n"
            "Onceki Gun Iade        -12.50 TL\n"
            "NET CIRO                75.00 TL\n"
            "\n"
            "YUVARLAMA\n"
            "Yuvarlama farki (-)      0.25 TL");
}

TEST(EodTextTest, ShiftsBoxMenuQuantitiesAndExpenses) {
  EndOfDayReport r;
  // Shift 3 has no difference recorded and is left out, which is not the same as a difference of
  // zero. Shift 4 is off by less than can be printed, so it counts as exact and shows 0.00 without
  // a minus.
  r.shifts = {{.id = 3}, {.id = 4}, {.id = 5}};
  r.shifts[1].over_short = -0.0005;
  r.shifts[2].over_short = -2.5;
  // Whole quantities print without decimals, 3.0 as 3, and others with two, 2.5 as 2.50.
  std::vector<pos::CompanionUsage> usage = {
      {.name = "Kola", .business_code = "A", .standalone_qty = 2, .in_menu_qty = 3.0, .total_qty = 5.0},
      {.name = "Ayran", .business_code = "B", .standalone_qty = 0, .in_menu_qty = 2.5, .total_qty = 2.5},
  };
  // 12 + 5000 hundredths give 50.12 in total, of which only the starred 0.12 left the drawer. The
  // second expense has no staff name and therefore no line beneath it.
  std::vector<pos::Expense> expenses = {
      {.supplier = "Manav", .amount_cents = 12, .payment_method = "nakit", .from_drawer = true, .staff_name = "Ali"},
      {.supplier = "Toptanci", .amount_cents = 5000, .payment_method = "kart"},
  };
  EXPECT_EQ(text_of(r, {}, {}, usage, expenses),
            "MENU ICI / AYRI SATILAN\n"
            "[A] Kola\n"
            "  Menu icinde                  3\n"
            "  Ayri satilan                 2\n"
            "  TOPLAM                       5\n"
            "[B] Ayran\n"
            "  Menu icinde               2.50\n"
            "  Ayri satilan                 0\n"
            "  TOPLAM                    2.50\n"
            "\n"
            "BUGUN ALINANLAR\n"
            "*Manav                   0.12 TL\n"
            "   Ali / nakit\n"
            " Toptanci               50.00 TL\n"
            "TOPLAM GIDER            50.12 TL\n"
            "* Kasadan odenen         0.12 TL\n"
            "\n"
            "VARDIYA KASA FARKI\n"
            "Vardiya #4 Tam           0.00 TL\n"
            "Vardiya #5 Eksik        -2.50 TL");
  // With nothing paid from the drawer, the line that sums up drawer payments must go as well.
  expenses.resize(1);
  expenses[0].from_drawer = false;
  EXPECT_EQ(text_of(EndOfDayReport{}, {}, {}, {}, expenses).find("Kasadan"), std::string::npos);
}

// Money that came in outside sales is shown by where it went, and the tips by the method that carried them,
// so that each part adds up to its total.
TEST(EodTextTest, AccountCollectionsAndTipsByMethod) {
  // 15 + 12 + 4.50 = 31.50. The account collections stand in a section of their own and are not
  // added to the tips.
  EndOfDayReport r;
  r.ar_cash_collected = 40;
  r.ar_card_collected = 50;
  r.tip_total = 31.5;
  r.tip_cash = 15;
  r.tip_card = 12;
  r.tip_account = 4.5;
  EXPECT_EQ(text_of(r),
            "ODEME DETAYI\n"
            "Nakit Cari Tahsilat     40.00 TL\n"
            "Kart Cari Tahsilat      50.00 TL\n"
            "\n"
            "BAHSIS (ciroya dahil degil)\n"
            "Toplam                  31.50 TL\n"
            "  Nakit 15.00 / Kart 12.00\n"
            "  Yem.K. 0.00 / Cari 4.50");
  // 15 + 12 = 27 is covered by cash and card alone, so the second line of methods disappears.
  r.tip_account = 0;
  r.tip_total = 27;
  EXPECT_EQ(text_of(r).find("Yem.K."), std::string::npos);
}

// Revenue is net of refunds: 9000 - 500 hundredths give 85.00. The product block adds up its own
// rows, 3 + 6 + 2 = 11 pieces and 45 + 660 + 13.50 = 718.50, independently of the quantity in the
// business row. A business without products, like the second one, has no variety line and no
// product block.
TEST(EodTextTest, BusinessSectionsWithUnitPrices) {
  std::vector<pos::BusinessBreakdownRow> businesses = {
      {.business_id = 1,
       .name = "Kafe",
       .short_code = "K",
       .net_cents = 9000,
       .refund_cents = 500,
       .qty = 6,
       .order_count = 2},
      {.business_id = 2, .name = "Bar", .short_code = "B", .net_cents = 0, .qty = 0, .order_count = 0},
  };
  // Equal lowest and highest prices print once, differing ones as a range. Whole prices lose their
  // decimals, so 1500 shows as 15 and 675 as 6.75.
  std::vector<pos::BusinessProductRow> products = {
      {.name = "Tost", .business_id = 1, .qty = 3, .revenue_cents = 4500, .unit_min_cents = 1500,
       .unit_max_cents = 1500},
      // 3 × 100 and 3 × 120: the prices charged, never their average 110.
      {.name = "Kofte", .business_id = 1, .qty = 6, .revenue_cents = 66000, .unit_min_cents = 10000,
       .unit_max_cents = 12000},
      {.name = "Su", .business_id = 1, .qty = 2, .revenue_cents = 1350, .unit_min_cents = 675, .unit_max_cents = 675},
  };
  // The function appends to lines that are already there, so its first heading must be set off by
  // a blank line.
  std::vector<std::string> lines = {"ONCE"};
  business_breakdown_text(lines, businesses, products);
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  EXPECT_EQ(joined,
            "ONCE\n"
            "\n"
            "ISLETME KIRILIMI\n"
            "[K] Kafe\n"
            "  Cesit                   3 urun\n"
            "  Adet                 6 (2 fis)\n"
            "  Ciro                  85.00 TL\n"
            "[B] Bar\n"
            "  Adet                 0 (0 fis)\n"
            "  Ciro                   0.00 TL\n"
            "\n"
            "ISLETME x URUN\n"
            "[K] Kafe\n"
            "  Tost 3x15                45.00\n"
            "  Kofte 6x100-120         660.00\n"
            "  Su 2x6.75                13.50\n"
            "  ARA TOPLAM (11 adet) 718.50 TL\n");
}

// The same warning is first alone and then second, which shows that the blank line depends on what
// came before it and not on the section itself.
TEST(EodTextTest, TheFirstSectionHasNoBlankLineBeforeIt) {
  EndOfDayReport r;
  r.unfiscalized_count = 2;
  r.unfiscalized_total = 150;
  EXPECT_EQ(text_of(r), "*** OKC FISI KESILMEMIS: 2 adisyon / 150.00 TL ***");
  // The third value is the revenue of the whole row, not a unit price: 15 + 10 = 25, and 3 + 2 = 5
  // pieces.
  r.products = {{"Çay", 3, 15}, {"Su", 2, 10}};
  EXPECT_EQ(text_of(r),
            "URUN OZETI\n"
            "Cesit                          2\n"
            "Toplam Adet                    5\n"
            "Urun Cirosu             25.00 TL\n"
            "\n"
            "*** OKC FISI KESILMEMIS: 2 adisyon / 150.00 TL ***");
}

}  // namespace
}  // namespace morvika::printer
