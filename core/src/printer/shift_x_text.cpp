/*
 * Lays out the shift's cash reconciliation as plain text: each label is padded by hand so that the
 * values line up, and the figures are taken from the report as they stand, with no sum recomputed
 * here.
 */
#include "printer/shift_x_text.hpp"

#include <fmt/format.h>

#include <cmath>

#include "printer/layout_text.hpp"

namespace morvika::printer {
namespace {

constexpr double kNothing = 0.001;

std::string amount(double lira) {
  return report_amount(lira);
}

}  // namespace

std::vector<std::string> shift_x_lines(const pos::ShiftXReport& report, std::string_view opened_local) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Vardiya No    : {}", report.shift_id));
  lines.push_back(fmt::format("Acilis        : {}", opened_local));
  lines.emplace_back();
  lines.emplace_back("KASA MUTABAKATI");
  lines.push_back("Acilis Kasasi : " + amount(report.opening_float));
  lines.push_back("Nakit Satis   : " + amount(report.cash_sales));
  lines.push_back("Nakit Cari    : " + amount(report.ar_cash));
  // The absolute value is compared, so an amount of -5.00 still gets its line, while a rounding
  // remainder such as 0.0004 does not.
  if (std::abs(report.cash_tips) > kNothing) lines.push_back("Nakit Bahsis  : " + amount(report.cash_tips));
  if (std::abs(report.cash_moves) > kNothing) lines.push_back("Kasa Hareketi : " + amount(report.cash_moves));
  lines.push_back("Nakit Iade    : " + report_amount_out(report.cash_refunds));
  lines.push_back("Beklenen Kasa : " + amount(report.expected_cash));
  return lines;
}

}  // namespace morvika::printer
