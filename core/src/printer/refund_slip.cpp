/*
 * Turns a booked refund into a printable payload and sends nothing itself. Small helpers derive
 * the order number, the item lines and the note from the refund and the order, each giving an
 * empty result when there is nothing to show. The builder puts them together with the caller's
 * header, time and amount, and the refund layout of the renderer later reads exactly these fields.
 */
#include "printer/refund_slip.hpp"

#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::printer {
namespace {

std::optional<Json> order_number(const std::optional<pos::Order>& order) {
  if (!order) return std::nullopt;
  if (order->queue_no) return Json(*order->queue_no);
  return Json(order->local_order_ref);
}

PayloadItem slip_item(std::string name, std::int64_t qty, double line_total) {
  PayloadItem item;
  item.name = std::move(name);
  item.qty = qty;
  item.line_total = line_total;
  return item;
}

// Lines of 2 for 30.00, 0 for 5.25 and 0 for 4.75 give one item of 30.00 and a closing "Diğer" of
// 10.00. A negative quantity, or a zero quantity without a positive amount, adds nothing.
std::vector<PayloadItem> refunded_lines(const pos::RefundInput& input) {
  std::vector<PayloadItem> items;
  if (input.full) return items;
  double amount_only = 0;
  for (const pos::RefundLineInput& line : input.lines) {
    if (line.qty >= 1) {
      items.push_back(slip_item(line.name, line.qty, line.amount));
    } else if (line.qty == 0 && line.amount > 0) {
      amount_only += line.amount;
    }
  }
  if (amount_only > 0) items.push_back(slip_item("Diğer", 1, round2(amount_only)));
  return items;
}

std::optional<std::string> slip_note(const pos::RefundInput& input) {
  std::vector<std::string> lines;
  if (input.reason && !is_blank(*input.reason)) lines.push_back("Neden: " + *input.reason);
  if (input.stock_disposition == "restock") lines.emplace_back("Urun stoga geri eklendi.");
  if (input.stock_disposition == "waste") lines.emplace_back("Urun zayi (fire) olarak defterlendi.");
  if (lines.empty()) return std::nullopt;
  std::string note = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) note += "\n" + lines[i];
  return note;
}

}  // namespace

Payload build_refund_slip(const pos::RefundInput& input, double amount, const std::optional<pos::Order>& order,
                          PayloadHeader header, std::string datetime) {
  Payload p;
  p.kind = std::string(kind::kRefundSlip);
  p.header = std::move(header);
  p.meta.order_no = order_number(order);
  p.meta.datetime = std::move(datetime);
  p.meta.payment_method = input.method;
  p.items = refunded_lines(input);
  p.note = slip_note(input);
  // Only the total is set, and without a sign: refund_slip_layout writes the minus itself.
  PayloadTotals totals;
  totals.total = amount;
  p.totals = std::move(totals);
  return p;
}

}  // namespace morvika::printer
