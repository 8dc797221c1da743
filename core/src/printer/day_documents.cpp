#include "printer/day_documents.hpp"

#include <fmt/format.h>

#include <cmath>

#include "printer/eod_text.hpp"
#include "printer/layout_text.hpp"
#include "util/money.hpp"

namespace morvika::printer {
namespace {

constexpr double kShown = 0.001;  // an amount at or below this counts as none
constexpr std::size_t kRuleWidth = 32;

// Two decimals of an amount rounded to kuruş; a zero prints without a sign, whatever sign it carries.
std::string decimals(double v) {
  return fmt::format("{:.2f}", round2(v) + 0.0);
}

std::string amount(double lira) {
  return report_amount(lira);
}

bool shown(double v) {
  return std::abs(v) > kShown;
}

std::string verdict(double difference) {
  if (difference < -kShown) return "Eksik";
  if (difference > kShown) return "Fazla";
  return "Tam";
}

void cash_lines(std::vector<std::string>& out, const ZReportFacts& f) {
  const pos::DaySession& d = f.day;
  const pos::EndOfDayReport& r = f.report;
  out.push_back("KASA MUTABAKATI");
  out.push_back("Acilis Kasasi : " + amount(d.opening_float));
  out.push_back("Nakit Satis   : " + amount(r.cash_revenue));
  if (shown(r.ar_cash_collected)) out.push_back("Nakit Cari    : " + amount(r.ar_cash_collected));
  if (shown(r.tip_cash)) out.push_back("Nakit Bahsis  : " + amount(r.tip_cash));
  // A cash refund of an earlier day is a movement of the drawer, shown apart from the others.
  double moves = round2(r.cash_movements_net + r.cross_day_refund_cash);
  if (shown(moves)) out.push_back("Kasa Hareketi : " + amount(moves));
  out.push_back("Nakit Iade    : " + report_amount_out(r.refund_cash));
  if (shown(r.cross_day_refund_cash)) out.push_back("Onc.Gun Iade  : " + report_amount_out(r.cross_day_refund_cash));
  double expected = z_expected_cash(f);
  out.push_back("Beklenen Kasa : " + amount(expected));
  if (d.counted_cash) {
    double difference = d.over_short ? *d.over_short : round2(*d.counted_cash - expected);
    out.push_back("Sayilan Kasa  : " + amount(*d.counted_cash));
    out.push_back(fmt::format("Fark ({})   : {}", verdict(difference), amount(difference)));
  }
}

// A terminal's difference, labelled like the drawer's and aligned with the card block's colons.
std::string terminal_difference(double counted, double expected) {
  double difference = round2(counted - expected);
  return fmt::format("{:<15}: {}", fmt::format("Fark ({})", verdict(difference)), amount(difference));
}

// The terminals are reconciled as the drawer is: what was taken (sales, the tips put on the card, what
// customers paid on their accounts by card) less what was paid back the same way is what the terminal's own
// Z should show, so a terminal that balances differs by nothing. Each term that is not zero has its line,
// so that the block adds up to its expectation.
void card_lines(std::vector<std::string>& out, const ZReportFacts& f) {
  const pos::DaySession& d = f.day;
  const pos::EndOfDayReport& r = f.report;
  if (!d.counted_card && !d.counted_meal_card) return;
  out.push_back("KART MUTABAKATI");
  if (d.counted_card) out.push_back("Sayilan Kart   : " + amount(*d.counted_card));
  out.push_back("Kart Ciro      : " + amount(r.card_revenue));
  if (shown(r.tip_card)) out.push_back("Kart Bahsis    : " + amount(r.tip_card));
  if (shown(r.ar_card_collected)) out.push_back("Kart Cari      : " + amount(r.ar_card_collected));
  if (shown(r.refund_card)) out.push_back("Kart Iade      : " + report_amount_out(r.refund_card));
  double cross_day_card = cross_day_card_refunds(r);
  if (shown(cross_day_card)) out.push_back("Onc.Gun Iade   : " + report_amount_out(cross_day_card));
  double card_expected = z_expected_card(r);
  out.push_back("Beklenen Kart  : " + amount(card_expected));
  if (d.counted_card) out.push_back(terminal_difference(*d.counted_card, card_expected));
  if (d.counted_meal_card) out.push_back("Sayilan Yem.K. : " + amount(*d.counted_meal_card));
  out.push_back("Yem.Karti Ciro : " + amount(r.meal_card_revenue));
  if (shown(r.tip_meal_card)) out.push_back("Yem.K. Bahsis  : " + amount(r.tip_meal_card));
  if (shown(r.refund_meal_card)) out.push_back("Yem.K. Iade    : " + report_amount_out(r.refund_meal_card));
  double meal_expected = z_expected_meal_card(r);
  out.push_back("Beklenen Yem.K.: " + amount(meal_expected));
  if (d.counted_meal_card) out.push_back(terminal_difference(*d.counted_meal_card, meal_expected));
  out.emplace_back();
}

// The meal-card and account parts of a split by method, when either holds anything.
void meal_card_and_account_line(std::vector<std::string>& out, double meal_card, double account) {
  if (meal_card > kShown || account > kShown) {
    out.push_back(fmt::format("  Yemek Kartı: {}  Cari: {}", amount(meal_card), amount(account)));
  }
}

// The refunds booked today for sales and tips of closed days, by the way the money went back.
void cross_day_refund_lines(std::vector<std::string>& out, const pos::EndOfDayReport& r) {
  if (r.cross_day_refund_count <= 0) return;
  out.push_back("ONCEKI GUN IADELERI");
  out.push_back(
      fmt::format("Toplam Iade   : {} ({} adet)", amount(r.cross_day_refund_total), r.cross_day_refund_count));
  out.push_back(
      fmt::format("  Nakit: {}  Kart: {}", amount(r.cross_day_refund_cash), amount(cross_day_card_refunds(r))));
  out.emplace_back();
}

void refund_and_tip_lines(std::vector<std::string>& out, const pos::EndOfDayReport& r) {
  // The net leaves out the day's refunds and those of closed days' sales: each has its line above it.
  const double cross_day = cross_day_sale_refunds(r);
  if (r.refund_count > 0 || shown(cross_day)) {
    out.push_back("IADELER");
    if (r.refund_count > 0) {
      out.push_back(fmt::format("Toplam Iade   : {} ({} adet)", amount(r.refund_total), r.refund_count));
      out.push_back(fmt::format("  Nakit: {}  Kart: {}", amount(r.refund_cash), amount(r.refund_card)));
      meal_card_and_account_line(out, r.refund_meal_card, r.refund_account);
    }
    if (shown(cross_day)) out.push_back("Onceki Gun    : " + report_amount_out(cross_day));
    out.push_back("NET CIRO      : " + amount(r.net_revenue));
    out.emplace_back();
  }
  if (r.tip_total > kShown) {
    out.push_back("BAHSIS");
    out.push_back(fmt::format("Toplam Bahsis : {} (Nakit: {}  Kart: {})", amount(r.tip_total), amount(r.tip_cash),
                              amount(r.tip_card)));
    meal_card_and_account_line(out, r.tip_meal_card, r.tip_account);
    out.emplace_back();
  }
}

// How the products printed above (their lines before any discount) come to TOPLAM: less what the sales gave
// off them, with the service charges and the cash rounding the sales took, what written-off checks
// collected (whose lines are no product sold) and what was taken on checks still open at the close, less
// what earlier days took on the checks closed in this one (their products are here, that money was not). The rounding the refunds gave back goes with the refunds; what
// is left of it is the day's rounding.
void takings_lines(std::vector<std::string>& out, const pos::EndOfDayReport& r) {
  if (r.products.empty() && !shown(r.total_revenue)) return;
  double products = 0;
  for (const pos::ProductSale& p : r.products) products += p.revenue;
  double rounding = round2(r.cash_rounding_diff + r.cash_rounding_refunded);
  out.push_back("SATIS OZETI");
  out.push_back("Urun Satislari: " + amount(products));
  if (shown(r.discount_total)) out.push_back("Indirimler    : " + report_amount_out(r.discount_total));
  if (shown(r.service_charge_total)) out.push_back("Servis Ucreti : " + amount(r.service_charge_total));
  if (shown(rounding)) out.push_back("Yuvarlama     : " + amount(rounding));
  if (shown(r.write_off_collected)) out.push_back("Kayip Tahsilat: " + amount(r.write_off_collected));
  if (shown(r.open_checks_taken)) out.push_back("Acik Adisyon  : " + amount(r.open_checks_taken));
  if (shown(r.earlier_days_taken)) out.push_back("Onc.Gun Tahsil: " + report_amount_out(r.earlier_days_taken));
  out.push_back("TOPLAM        : " + amount(r.total_revenue));
  if (shown(r.cash_rounding_refunded)) {
    out.push_back("Iadeyle Yuv.  : " + report_amount_out(r.cash_rounding_refunded));
    out.push_back("Net Yuvarlama : " + amount(r.cash_rounding_diff));
  }
  out.emplace_back();
}

// The checks written off on the day: what each left unpaid is on no other line of the Z.
void write_off_lines(std::vector<std::string>& out, const pos::EndOfDayReport& r) {
  if (r.loss_count <= 0) return;
  out.push_back("KAYBA YAZILAN");
  out.push_back(fmt::format("Tahsil edilemeyen: {} ({} adet)", report_amount_out(r.loss_total), r.loss_count));
  for (const pos::WriteOffEntry& w : r.write_offs) {
    out.push_back(fmt::format("  Masa {} {}", w.table_no, report_amount_out(w.amount)));
  }
  out.emplace_back();
}

// The day's edits of paid orders, beside the refunds: what they gave back or took on top of the sales, in
// all and by the way the money was held, so that the drawer's and the terminals' figures have their reason.
void paid_order_edit_lines(std::vector<std::string>& out, const pos::EndOfDayReport& r) {
  const pos::PaidOrderEdits& e = r.paid_order_edits;
  if (e.count <= 0) return;
  out.push_back("SIPARIS DUZENLEMELERI");
  out.push_back(fmt::format("Net Fark      : {} ({} adet)", amount(e.net), e.count));
  out.push_back(fmt::format("  Nakit: {}  Kart: {}", amount(e.cash), amount(e.card)));
  if (shown(e.meal_card)) out.push_back(fmt::format("  Yemek Kartı: {}", amount(e.meal_card)));
  out.emplace_back();
}

void out_of_revenue_lines(std::vector<std::string>& out, const pos::EndOfDayReport& r) {
  if (!r.bedelsiz_items.empty()) {
    out.push_back("IKRAM / BEDELSIZ (ciro disi)");
    for (const pos::ProductSale& p : r.bedelsiz_items) out.push_back(fmt::format("{} x{}", p.name, p.qty));
    out.emplace_back();
  }
  if (!r.personnel_items.empty()) {
    out.push_back("PERSONEL TUKETIM (ciro disi)");
    for (const pos::ProductSale& p : r.personnel_items) out.push_back(fmt::format("{} x{}", p.name, p.qty));
  }
  if (!r.personnel_items.empty() && !r.waste_items.empty()) out.emplace_back();
  if (!r.waste_items.empty()) {
    out.push_back("ZAYI / FIRE (maliyet, ciro degil)");
    for (const pos::WasteEntry& w : r.waste_items) {
      out.push_back(fmt::format("{} {} {} {}", w.name, decimals(w.qty), w.unit, report_amount_out(w.cost)));
    }
    out.push_back("Zayi Maliyeti : " + report_amount_out(r.waste_cost));
  }
}

void closing_lines(std::vector<std::string>& out, const pos::EndOfDayReport& r) {
  if (auto unpaid = unpaid_counter_line(r)) {
    if (!out.empty() && !out.back().empty()) out.emplace_back();
    out.push_back(std::move(*unpaid));
  }
  if (!r.unverified_payments.empty()) {
    out.emplace_back();
    out.push_back("REFERANSSIZ TAHSILAT (dogrulanacak)");
    for (const pos::UnverifiedPayment& p : r.unverified_payments) {
      out.push_back(
          fmt::format("Masa {} {} {}", p.table_no, p.method == "meal_card" ? "Yemek karti" : "Kart", amount(p.amount)));
    }
    out.push_back("Toplam        : " + amount(r.unverified_total));
  }
  if (r.unfiscalized_count > 0) {
    out.emplace_back();
    out.push_back(fmt::format("*** OKC FISI KESILMEMIS: {} adisyon / {} TL ***", r.unfiscalized_count,
                              decimals(r.unfiscalized_total)));
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

double z_expected_cash(const ZReportFacts& f) {
  if (f.day.expected_cash) return *f.day.expected_cash;
  if (!f.day.closed_at && f.live_expected_cash) return *f.live_expected_cash;
  const pos::EndOfDayReport& r = f.report;
  return round2(f.day.opening_float + r.cash_revenue + r.ar_cash_collected + r.tip_cash + r.cash_movements_net -
                r.refund_cash);
}

double cross_day_card_refunds(const pos::EndOfDayReport& r) {
  return round2(r.cross_day_refund_total - r.cross_day_refund_cash);
}

double z_expected_card(const pos::EndOfDayReport& r) {
  return round2(r.card_revenue + r.tip_card + r.ar_card_collected - r.refund_card - cross_day_card_refunds(r));
}

double z_expected_meal_card(const pos::EndOfDayReport& r) {
  return round2(r.meal_card_revenue + r.tip_meal_card - r.refund_meal_card);
}

std::string z_report_note(const ZReportFacts& f) {
  std::vector<std::string> out;
  out.push_back(fmt::format("Z RAPORU No: {}", f.day.z_no));
  if (!f.business_day_text.empty()) out.push_back("Is Gunu: " + f.business_day_text);
  out.push_back("Acilis : " + f.opened_text);
  out.push_back("Kapanis: " + (f.day.closed_at ? f.closed_text : std::string("- (acik)")));
  out.emplace_back();
  cash_lines(out, f);
  card_lines(out, f);
  business_breakdown_text(out, f.businesses, f.products);
  out.emplace_back();
  takings_lines(out, f.report);
  refund_and_tip_lines(out, f.report);
  paid_order_edit_lines(out, f.report);
  cross_day_refund_lines(out, f.report);
  write_off_lines(out, f.report);
  out_of_revenue_lines(out, f.report);
  closing_lines(out, f.report);
  return joined(out);
}

Payload end_of_day_document(PayloadHeader header, std::string datetime, const pos::EndOfDayReport& report,
                            std::optional<std::string> note) {
  Payload p;
  p.kind = std::string(kind::kEndOfDay);
  p.header = std::move(header);
  p.meta.datetime = std::move(datetime);
  p.meta.order_count = report.order_count;
  for (const pos::ProductSale& sale : report.products) {
    p.items.push_back(PayloadItem{.qty = sale.qty, .name = sale.name, .line_total = sale.revenue});
  }
  p.note = std::move(note);
  PayloadTotals t;
  t.subtotal = report.cash_revenue;
  t.service_charge = report.card_revenue;
  auto above_zero = [](double v) { return v > kShown ? std::optional<double>(v) : std::nullopt; };
  t.meal_card = above_zero(report.meal_card_revenue);
  t.account = above_zero(report.account_revenue);
  t.online = above_zero(round2(static_cast<double>(report.online) / 100.0));
  for (const pos::VatBucket& b : report.vat_breakdown) t.vat_lines.push_back(VatLine{b.rate, b.base, b.vat});
  t.total = report.total_revenue;
  p.totals = std::move(t);
  return p;
}

std::string filtered_report_date_text(const pos::FilteredReport& report) {
  if (report.from_day == report.to_day) return pos::day_key_display(report.from_day);
  return fmt::format("{} - {}", pos::day_key_display(report.from_day), pos::day_key_display(report.to_day));
}

std::string filtered_report_note(const pos::FilteredReport& report) {
  std::string text = "FILTRELI RAPOR\n";
  text += fmt::format("Kirilim: {}\n", report.group_title);
  for (const std::string& line : report.filter_lines) text += line + "\n";
  text += std::string(kRuleWidth, '-') + "\n";
  text += fmt::format("Fis sayisi   : {}\n", report.order_count);
  text += fmt::format("Toplam adet  : {}\n", report.total_qty);
  text += fmt::format("Brut satir cirosu (indirim/iade oncesi): {} TL\n", decimals(report.total_revenue));
  if (report.rows.empty()) text += "\nBu filtreye uyan satis YOK.\n";
  return text;
}

Payload filtered_report_document(PayloadHeader header, const pos::FilteredReport& report) {
  Payload p;
  p.kind = std::string(kind::kEndOfDay);
  p.header = std::move(header);
  p.meta.datetime = filtered_report_date_text(report);
  p.meta.order_count = report.order_count;
  for (const pos::FilteredReportRow& row : report.rows) {
    p.items.push_back(PayloadItem{.qty = row.qty, .name = row.label, .line_total = row.revenue});
  }
  p.note = filtered_report_note(report);
  p.totals = PayloadTotals{.total = report.total_revenue};
  return p;
}

}  // namespace morvika::printer
