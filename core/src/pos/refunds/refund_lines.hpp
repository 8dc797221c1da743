// The texts stored with a refund: its lines as the request gave them (`lines_json`, compared byte for byte
// by the double-refund guard and read back by the split and the partial-refund checks) and its gross amount
// per VAT rate (`vat_breakdown_json`), from which the fiscal "IADE %" lines are made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/inputs.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The lines as a compact array of objects with the keys name, qty, amount, menu_item_id in this order
// (`[{"name":"Çay","qty":1,"amount":15.0,"menu_item_id":null}]`), then item_local_id for a line that names
// its order line; "[]" for no lines, and for lines that cannot be written as JSON at all.
std::string refund_lines_json(const std::vector<RefundLineInput>& lines);

// Reads a `lines_json` text back with the rules of RefundLineInput (object or array form, unknown keys
// ignored, a repeated key refused).
Result<std::vector<RefundLineInput>> refund_lines_parse(std::string_view text);

// One line of an order as a refund line draws from it.
struct RefundableLine {
  std::int64_t local_id = 0;
  std::optional<std::int64_t> menu_item_id;
  std::string name;
  std::int64_t qty = 0;
  double unit_price = 0;
  double line_total = 0;
  std::int64_t campaign_cents = 0;  // the line's share of the order's discount
  double vat_rate = 0;              // the till's rate for a line stored without one
  std::int64_t business_id = 1;
  bool live = true;                 // not void
};

// The order's lines in id order, void ones only `with_void`.
Result<std::vector<RefundableLine>> refundable_lines(db::Db& db, std::int64_t order_local_id, bool with_void);

// The lines a refund line gives back: the line of its `item_local_id` (which decides over the menu item it may
// also name); else the lines of its menu item, those of its name first; else the lines of its name that have
// no menu item. Empty when it names none of them.
std::vector<const RefundableLine*> refund_line_targets(const std::vector<RefundableLine>& lines,
                                                       const RefundLineInput& line);

// Holds a refund line to the order's live lines: one that names no line of the order is refused, and so is
// one that names its lines only by menu item or name where they differ in business, VAT rate or price (which
// of them it gives back decides where its money and VAT go).
Status refund_line_names_its_line(const std::vector<RefundableLine>& lines, const RefundLineInput& line);

// What a refund takes back, as far as its VAT depends on it.
struct RefundVatScope {
  double amount = 0;     // lira the refund pays back
  double remaining = 0;  // lira left to refund of the order, every way, before this refund
  bool full = false;
  std::span<const RefundLineInput> lines;  // a refund of lines: the lines
};

// The refund's gross amount per VAT rate, as `[{"gross":15.0,"rate":10.0},...]` in ascending rate, each to the
// kuruş, rates without any left out. What the order took (order_takings: the till and the account, its cash
// rounding left out), shared over the rates as its sale placed them (order_vat_placement: its discount, and a
// check's box-menu allowance and service charge as the day's breakdown places them), less what its earlier
// refunds filed is what is left of each rate. A refund of lines files each line's amount at the rates of the
// order's live lines it names (refund_line_targets), shared by what they sold for after their campaign share; a line naming none is shared as what is left. A full
// refund files what is left of every rate, service charge included, whatever it pays back for the cash
// rounding, which no rate holds; when it leaves part of the order to refund another way, its share `amount /
// remaining` of it. None when the amount is not above 0, nothing is filed, or the order cannot be read.
std::optional<std::string> refund_vat_breakdown(db::Db& db, std::int64_t order_local_id, const RefundVatScope& scope);

// The fiscal lines of a refund: one per entry of the VAT breakdown whose gross is above 0.001 lira, as
// {"name":"IADE %10","qty":1,"unit_price_gross_kurus":1500,"vat":10}. None, or a text that does not read,
// gives no lines.
std::vector<Json> refund_fiscal_lines(const std::optional<std::string>& vat_breakdown_json);

}  // namespace morvika::pos
