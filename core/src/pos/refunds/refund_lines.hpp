// The texts stored with a refund: its lines as the request gave them (`lines_json`, compared byte for byte
// by the double-refund guard and read back by the split and the partial-refund checks) and its gross amount
// per VAT rate (`vat_breakdown_json`), from which the fiscal "IADE %" lines are made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/inputs.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The lines as a compact array of objects with the keys name, qty, amount, menu_item_id in this order
// (`[{"name":"Çay","qty":1,"amount":15.0,"menu_item_id":null}]`); "[]" for no lines, and for lines that
// cannot be written as JSON at all.
std::string refund_lines_json(const std::vector<RefundLineInput>& lines);

// Reads a `lines_json` text back with the rules of RefundLineInput (object or array form, unknown keys
// ignored, a repeated key refused).
Result<std::vector<RefundLineInput>> refund_lines_parse(std::string_view text);

// The refund's gross amount per VAT rate of the order's non-void items (a NULL rate is the default rate),
// as `[{"gross":15.0,"rate":10.0},...]` in ascending rate: each rate's item total, less the items' shares of
// the order's discount, times the refund's share of all of them (at most 1), rounded to kuruş. None when the refund or
// the order total is not above 0, the order has no non-void item, or the items cannot be read.
std::optional<std::string> refund_vat_breakdown(db::Db& db, std::int64_t order_local_id, double amount,
                                                double order_total);

// The fiscal lines of a refund: one per entry of the VAT breakdown whose gross is above 0.001 lira, as
// {"name":"IADE %10","qty":1,"unit_price_gross_kurus":1500,"vat":10}. None, or a text that does not read,
// gives no lines.
std::vector<Json> refund_fiscal_lines(const std::optional<std::string>& vat_breakdown_json);

}  // namespace morvika::pos
