/*
 * Builds the report as a list of lines. Each section function tests its own figures, then either
 * writes a heading with rows through Lines or leaves the list untouched; eod_report_text calls
 * them in print order and joins the lines at the end. Lines holds only a reference to the list, so
 * business_breakdown_text can append to the same list and the blank line between sections still
 * falls in the right place. Report amounts are lira as doubles, while business, product price and
 * expense amounts are whole kurus, converted only when printed.
 */
#include "printer/eod_text.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "printer/layout_text.hpp"

namespace morvika::printer {
namespace {

constexpr std::size_t kWidth = 32;
// Strictly below one kurus, so a real amount of 0.01 still shows while the residue of adding
// doubles does not.
constexpr double kShown = 0.001;  // below this an amount counts as nothing to show

std::string money(double lira) {
  return report_amount(lira);
}

std::string minus_money(double lira) {
  return report_amount_out(lira);
}

// Callers add up in whole kurus and convert last, so the printed sums carry no floating-point
// drift.
std::string kurus_money(std::int64_t kurus) {
  return money(static_cast<double>(kurus) / 100.0);
}

// A quantity that may be fractional: its whole part when it is whole, otherwise two decimals.
std::string qty_text(double v) {
  double whole = std::trunc(v);
  // The whole part is cut toward zero, so 2.0 prints "2" and 2.5 prints "2.50", but a value a hair
  // under 3 is compared with 2 and prints "3.00".
  if (std::abs(v - whole) < 2.22e-16) return fmt::format("{}", static_cast<std::int64_t>(whole));
  return fmt::format("{:.2f}", v);
}

// Works on the size of the amount, so a negative difference counts as something to show; exactly
// 0.001 does not.
bool shown(double v) {
  return std::abs(v) > kShown;
}

// The lines of the report; every section opens with an empty line once something was written.
class Lines {
 public:
  // Keeps a reference, not a copy: the list must outlive this object, and several Lines over one
  // list see each other's output.
  explicit Lines(std::vector<std::string>& out) : out_(out) {}
  void heading(std::string_view title) {
    if (!out_.empty()) out_.emplace_back();
    out_.emplace_back(title);
  }
  void row(std::string_view label, std::string_view value) { out_.push_back(report_row(label, value)); }
  // Neither padded nor cut, unlike row, so a long text can pass the 32 columns.
  void plain(std::string line) { out_.push_back(std::move(line)); }

 private:
  std::vector<std::string>& out_;
};

// The products and how they come to the day's sales, as the Z's summary does: less the discounts, with the
// service charges and the rounding the sales took, what written-off checks collected and what was taken on
// checks still open at the end, less what earlier days took on the checks closed today.
void products_section(Lines& l, const pos::EndOfDayReport& r) {
  // A day whose sales are all money of checks sold on other days (or on none) still has its summary.
  if (r.products.empty() && !shown(r.write_off_collected) && !shown(r.open_checks_taken) &&
      !shown(r.earlier_days_taken))
    return;
  // With no products but money from other days' checks, these stay at zero and the first three
  // rows print zeros above the amounts that explain the sales.
  std::int64_t qty = 0;
  double revenue = 0;
  for (const auto& p : r.products) {
    qty += p.qty;
    revenue += p.revenue;
  }
  // Rounded to whole kurus so that both the test and the printed row use a clean figure: 0.1 + 0.2
  // gives 0.30000000000000004, which becomes 0.30.
  const double rounding = std::round((r.cash_rounding_diff + r.cash_rounding_refunded) * 100.0) / 100.0;
  l.heading("URUN OZETI");
  l.row("Cesit", fmt::format("{}", r.products.size()));
  l.row("Toplam Adet", fmt::format("{}", qty));
  l.row("Urun Cirosu", money(revenue));
  if (shown(r.discount_total)) l.row("Indirimler", minus_money(r.discount_total));
  if (shown(r.service_charge_total)) l.row("Servis Ucreti", money(r.service_charge_total));
  bool beyond = false;
  // Tests the raw amount but prints the text it is given, so a caller can show a positive amount
  // as a deduction. Any row written here also switches on the closing total.
  auto beyond_row = [&](double v, std::string_view label, std::string value) {
    if (!shown(v)) return;
    l.row(label, value);
    beyond = true;
  };
  beyond_row(rounding, "Yuvarlama", money(rounding));
  beyond_row(r.write_off_collected, "Kayip Tahsilat", money(r.write_off_collected));
  beyond_row(r.open_checks_taken, "Acik Adisyon Tahsilati", money(r.open_checks_taken));
  beyond_row(r.earlier_days_taken, "Onceki Gun Tahsilati", minus_money(r.earlier_days_taken));
  // Once the sales hold more than the products and their discounts, their total closes the summary.
  if (beyond) l.row("Satis Toplami", money(r.total_revenue));
}

void revenue_section(Lines& l, const pos::EndOfDayReport& r) {
  const double cross_day = cross_day_sale_refunds(r);
  // The last test matters when neither kind of refund is present: gross 1000 and net 980 still
  // print the section, since the net is then a figure of its own.
  if (!shown(r.refund_total) && !shown(cross_day) && !shown(r.net_revenue - r.total_revenue)) return;
  l.heading("CIRO OZETI");
  l.row("Brut Satis", money(r.total_revenue));
  if (shown(r.refund_total)) l.row("Iade", minus_money(r.refund_total));
  // Tips given back are no revenue: only the sales' part takes from the net.
  if (shown(cross_day)) l.row("Onceki Gun Iade", minus_money(cross_day));
  l.row("NET CIRO", money(r.net_revenue));
}

void vat_section(Lines& l, const pos::EndOfDayReport& r) {
  if (r.vat_breakdown.empty()) return;
  l.heading("KDV KIRILIMI (fiyatlara dahil)");
  double vat = 0;
  for (const auto& b : r.vat_breakdown) {
    // The rate loses its decimals. With base 1000.00 and tax 200.00 at 20 the line takes 31
    // columns; larger amounts run past 32.
    l.plain(fmt::format("%{:.0f}  Matrah {:.2f}  KDV {:.2f}", b.rate, b.base, b.vat));
    vat += b.vat;
  }
  l.row("TOPLAM KDV", money(vat));
}

void box_usage_section(Lines& l, const std::vector<pos::CompanionUsage>& usage) {
  if (usage.empty()) return;
  l.heading("MENU ICI / AYRI SATILAN");
  for (const auto& u : usage) {
    l.plain(fmt::format("[{}] {}", u.business_code, u.name));
    l.row("  Menu icinde", qty_text(u.in_menu_qty));
    l.row("  Ayri satilan", fmt::format("{}", u.standalone_qty));
    l.row("  TOPLAM", qty_text(u.total_qty));
  }
}

void expenses_section(Lines& l, const std::vector<pos::Expense>& expenses) {
  if (expenses.empty()) return;
  l.heading("BUGUN ALINANLAR");
  std::int64_t total = 0;
  std::int64_t drawer = 0;
  for (const auto& e : expenses) {
    // The star marks what the drawer paid; other suppliers get a blank in its place so that the
    // names stay aligned.
    l.row(fmt::format("{}{}", e.from_drawer ? "*" : " ", e.supplier), kurus_money(e.amount_cents));
    if (e.staff_name && !e.staff_name->empty()) l.plain(fmt::format("   {} / {}", *e.staff_name, e.payment_method));
    total += e.amount_cents;
    // A part of the total, not an addition to it: 120 lira paid elsewhere and 30 from the drawer
    // give a total of 150 with 30 on the starred line.
    if (e.from_drawer) drawer += e.amount_cents;
  }
  l.row("TOPLAM GIDER", kurus_money(total));
  if (drawer >= 1) l.row("* Kasadan odenen", kurus_money(drawer));
}

void payments_section(Lines& l, const pos::EndOfDayReport& r) {
  // Rows are gathered before anything is written, because the heading may appear only when at
  // least one of these independent tests passes.
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& m : r.meal_card_providers) {
    rows.emplace_back(fmt::format("Yem.K. {} ({})", m.provider.empty() ? "belirtilmemis" : m.provider, m.count),
                      money(m.revenue));
  }
  // This row and the account row go by their count, so a sale of zero value is still listed; the
  // collections and drawer movements below go by amount.
  if (r.paket_count > 0) rows.emplace_back(fmt::format("Paket ({} adet)", r.paket_count), money(r.paket_revenue));
  if (r.account_count > 0) rows.emplace_back(fmt::format("Cari ({} adet)", r.account_count), money(r.account_revenue));
  if (shown(r.ar_cash_collected)) rows.emplace_back("Nakit Cari Tahsilat", money(r.ar_cash_collected));
  if (shown(r.ar_card_collected)) rows.emplace_back("Kart Cari Tahsilat", money(r.ar_card_collected));
  if (shown(r.cash_movements_net)) rows.emplace_back("Kasa Hareketi", money(r.cash_movements_net));
  if (rows.empty()) return;
  l.heading("ODEME DETAYI");
  for (const auto& [label, value] : rows) l.row(label, value);
}

// The meal-card and account parts of a split by method, when either holds anything.
void meal_card_and_account_line(Lines& l, double meal_card, double account) {
  if (shown(meal_card) || shown(account)) l.plain(fmt::format("  Yem.K. {:.2f} / Cari {:.2f}", meal_card, account));
}

void tips_section(Lines& l, const pos::EndOfDayReport& r) {
  // The total alone decides: when it is nothing to show, the split by method and the staff rows
  // are left out as well.
  if (!shown(r.tip_total)) return;
  l.heading("BAHSIS (ciroya dahil degil)");
  l.row("Toplam", money(r.tip_total));
  l.plain(fmt::format("  Nakit {:.2f} / Kart {:.2f}", r.tip_cash, r.tip_card));
  meal_card_and_account_line(l, r.tip_meal_card, r.tip_account);
  for (const auto& t : r.tips_by_staff) {
    l.row(fmt::format("  {} ({})", t.staff_name, t.session_count), money(t.tip_total));
  }
}

void refunds_section(Lines& l, const pos::EndOfDayReport& r) {
  // Either kind of refund opens the section, and each then prints only its own part.
  if (r.refund_count < 1 && r.cross_day_refund_count <= 0) return;
  l.heading("IADELER");
  if (r.refund_count >= 1) {
    l.row(fmt::format("Bugun ({} adet)", r.refund_count), money(r.refund_total));
    l.plain(fmt::format("  Nakit {:.2f} / Kart {:.2f}", r.refund_cash, r.refund_card));
    meal_card_and_account_line(l, r.refund_meal_card, r.refund_account);
  }
  if (r.cross_day_refund_count > 0) {
    // This is the report's own total, whereas the revenue section uses cross_day_sale_refunds,
    // which leaves tips out; the two need not agree.
    l.row(fmt::format("Onceki Gun ({} adet)", r.cross_day_refund_count), money(r.cross_day_refund_total));
  }
}

// The edits of paid orders, as the refunds beside them: how many, and the money they moved by method.
void paid_order_edits_section(Lines& l, const pos::EndOfDayReport& r) {
  const pos::PaidOrderEdits& e = r.paid_order_edits;
  // Goes by the count, not the money, so edits that cancel each other out are still reported, with
  // a net of zero.
  if (e.count <= 0) return;
  l.heading("SIPARIS DUZENLEMELERI");
  l.row(fmt::format("Net Fark ({} adet)", e.count), money(e.net));
  l.plain(fmt::format("  Nakit {:.2f} / Kart {:.2f}", e.cash, e.card));
  if (shown(e.meal_card)) l.plain(fmt::format("  Yem.K. {:.2f}", e.meal_card));
}

void shifts_section(Lines& l, const pos::EndOfDayReport& r) {
  // A shift without a cash difference has nothing to compare, so the heading waits until one shift
  // has it; the second loop skips the others.
  bool any = false;
  for (const auto& s : r.shifts) any = any || s.over_short.has_value();
  if (!any) return;
  l.heading("VARDIYA KASA FARKI");
  for (const auto& s : r.shifts) {
    if (!s.over_short) continue;
    double d = *s.over_short;
    // A difference of 5 reads "Fazla", -5 reads "Eksik", and anything within 0.001 of zero reads
    // "Tam". An exact match still gets its row.
    std::string_view verdict = d > kShown ? "Fazla" : d < -kShown ? "Eksik" : "Tam";
    l.row(fmt::format("Vardiya #{} {}", s.id, verdict), money(d));
  }
}

void losses_section(Lines& l, const pos::EndOfDayReport& r) {
  // The two blocks are independent: unverified payments print under their own heading even on a
  // day without losses.
  if (r.loss_count > 0) {
    l.heading("KAYBA YAZILAN");
    l.row(fmt::format("Toplam ({} adet)", r.loss_count), minus_money(r.loss_total));
    for (const auto& w : r.write_offs) l.row(fmt::format("  Masa {}", w.table_no), minus_money(w.amount));
  }
  if (!r.unverified_payments.empty()) {
    l.heading("DOGRULANMAMIS TAHSILAT");
    l.row(fmt::format("Toplam ({} adet)", r.unverified_payments.size()), money(r.unverified_total));
  }
}

void seating_section(Lines& l, const pos::SeatingStats& s) {
  // The average and the turnover are printed only when at least one check was closed.
  if (s.closed_sessions <= 0) return;
  l.heading("OTURMA");
  l.row("Kapanan Adisyon", fmt::format("{}", s.closed_sessions));
  if (s.total_guests > 0) l.row("Misafir", fmt::format("{}", s.total_guests));
  l.row("Ort. Oturma", fmt::format("{:.0f} dk", s.avg_seating_min));
  l.row("Masa Devri", fmt::format("{:.2f}", s.turnover_per_table));
}

void item_lists_section(Lines& l, const pos::EndOfDayReport& r) {
  // Pairs of title and pointer, so neither list is copied. Both elements must have the same type,
  // so a list of another item type cannot join this loop.
  for (const auto& [title, items] :
       {std::pair{"PERSONEL TUKETIM", &r.personnel_items}, std::pair{"BEDELSIZ", &r.bedelsiz_items}}) {
    if (items->empty()) continue;
    l.heading(title);
    for (const auto& p : *items) l.plain(fmt::format("{} x{}", p.name, p.qty));
  }
  if (!r.waste_items.empty()) {
    l.heading("ZAYI / FIRE (maliyet)");
    for (const auto& w : r.waste_items) {
      l.plain(fmt::format("{} {:.2f} {} {}", w.name, w.qty, w.unit, minus_money(w.cost)));
    }
    l.plain("Zayi Maliyeti: " + minus_money(r.waste_cost));
  }
}

// A unit price as printed: whole lira when it is whole.
std::string price_text(std::int64_t cents) {
  if (cents % 100 == 0) return fmt::format("{}", cents / 100);
  return fmt::format("{:.2f}", static_cast<double>(cents) / 100.0);
}

// The prices a product row was charged at: its one price, or the lowest and the highest when it was sold at
// more than one (an average would be a price nobody paid).
std::string unit_price_text(const pos::BusinessProductRow& p) {
  // With a lowest price of 1000 and a highest of 1250 the result is "10-12.50".
  if (p.unit_min_cents == p.unit_max_cents) return price_text(p.unit_min_cents);
  return fmt::format("{}-{}", price_text(p.unit_min_cents), price_text(p.unit_max_cents));
}

}  // namespace

// One blank between label and value is the minimum. "Toplam Adet" and "42" use 13 columns, leaving
// 19 blanks; 31 used columns leave one, and from 32 on the line grows instead of losing text.
// Characters are counted rather than bytes, since a Turkish letter takes two bytes in UTF-8 and
// would shorten the padding.
std::string report_row(std::string_view label, std::string_view value) {
  std::size_t used = char_count(label) + char_count(value);
  if (used + 1 > kWidth) return fmt::format("{} {}", label, value);
  return fmt::format("{}{}{}", label, std::string(kWidth - used, ' '), value);
}

double cross_day_sale_refunds(const pos::EndOfDayReport& report) {
  double sales = 0;
  for (const auto& c : report.cross_day_refunds) {
    if (!c.is_tip) sales += c.amount;
  }
  // Repeated adding leaves residue: ten refunds of 0.10 sum to 0.9999999999999999, which this
  // turns into 1.00.
  return std::round(sales * 100.0) / 100.0;
}

std::optional<std::string> unpaid_counter_line(const pos::EndOfDayReport& report) {
  if (report.unpaid_counter_count <= 0) return std::nullopt;
  return fmt::format("Tahsil Edilmemis: {} siparis / {}", report.unpaid_counter_count,
                     money(report.unpaid_counter_total));
}

void business_breakdown_text(std::vector<std::string>& lines, const std::vector<pos::BusinessBreakdownRow>& businesses,
                             const std::vector<pos::BusinessProductRow>& products) {
  if (businesses.empty()) return;
  Lines l(lines);
  // Scans the whole list for each business and keeps its order. The pointers lead into `products`,
  // so that vector must not change while they are in use.
  auto products_of = [&](std::int64_t id) {
    std::vector<const pos::BusinessProductRow*> out;
    for (const auto& p : products) {
      if (p.business_id == id) out.push_back(&p);
    }
    return out;
  };
  l.heading("ISLETME KIRILIMI");
  for (const auto& b : businesses) {
    l.plain(fmt::format("[{}] {}", b.short_code, b.name));
    // Counts product rows, not pieces sold; without any, the line is left out rather than printed
    // as zero.
    std::size_t k = products.empty() ? 0 : products_of(b.business_id).size();
    if (k > 0) l.row("  Cesit", fmt::format("{} urun", k));
    l.row("  Adet", fmt::format("{} ({} fis)", b.qty, b.order_count));
    // Refunds come off here in kurus: 125000 less 5000 prints as 1200 lira.
    l.row("  Ciro", kurus_money(b.net_cents - b.refund_cents));
  }
  if (products.empty()) return;
  l.heading("ISLETME x URUN");
  for (const auto& b : businesses) {
    auto own = products_of(b.business_id);
    // A business without products appears in the first section only, and a product whose business
    // is not in `businesses` appears in neither.
    if (own.empty()) continue;
    l.plain(fmt::format("[{}] {}", b.short_code, b.name));
    std::int64_t qty = 0;
    std::int64_t revenue = 0;
    for (const auto* p : own) {
      l.row(fmt::format("  {} {}x{}", p->name, p->qty, unit_price_text(*p)),
            fmt::format("{:.2f}", static_cast<double>(p->revenue_cents) / 100.0));
      qty += p->qty;
      revenue += p->revenue_cents;
    }
    // Summed from the product rows, while the revenue in the first section comes from the business
    // row; nothing here forces the two to match.
    l.row(fmt::format("  ARA TOPLAM ({} adet)", qty), kurus_money(revenue));
  }
}

std::optional<std::string> eod_report_text(const pos::EndOfDayReport& report,
                                           const std::vector<pos::BusinessBreakdownRow>& businesses,
                                           const std::vector<pos::BusinessProductRow>& products,
                                           const std::vector<pos::CompanionUsage>& box_usage,
                                           const std::vector<pos::Expense>& expenses) {
  std::vector<std::string> out;
  // Shares `out` with business_breakdown_text below, so the order of these calls is the order on
  // paper.
  Lines l(out);
  products_section(l, report);
  revenue_section(l, report);
  if (shown(report.cash_rounding_diff)) {
    l.heading("YUVARLAMA");
    // The sign goes into the label and the amount is printed without it: -0.35 becomes "(-)" with
    // 0.35.
    l.row(report.cash_rounding_diff > 0 ? "Yuvarlama farki (+)" : "Yuvarlama farki (-)",
          money(std::abs(report.cash_rounding_diff)));
  }
  vat_section(l, report);
  business_breakdown_text(out, businesses, products);
  box_usage_section(l, box_usage);
  expenses_section(l, expenses);
  payments_section(l, report);
  tips_section(l, report);
  refunds_section(l, report);
  paid_order_edits_section(l, report);
  shifts_section(l, report);
  losses_section(l, report);
  seating_section(l, report.seating);
  item_lists_section(l, report);
  // Written as a heading only to get the empty line before it; no rows follow.
  if (auto unpaid = unpaid_counter_line(report)) l.heading(*unpaid);
  if (report.unfiscalized_count > 0) {
    if (!out.empty()) out.emplace_back();
    out.push_back(fmt::format("*** OKC FISI KESILMEMIS: {} adisyon / {:.2f} TL ***", report.unfiscalized_count,
                              report.unfiscalized_total));
  }
  if (out.empty()) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The separator goes before every line but the first, which keeps the text free of a final
    // line end.
    if (i > 0) text += '\n';
    text += out[i];
  }
  return text;
}

}  // namespace morvika::printer
