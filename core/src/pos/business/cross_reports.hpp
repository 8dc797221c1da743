// What crosses between the businesses of one order: the amendments that took value from one business's
// line while others had lines in the order, and the orders whose baskets mix businesses. Both read on the
// caller's connection (the caller holds the SharedDb lock) over a window compared as text with the stored
// times (at or after `from` and, with a `to`, at or before it); they show every business's figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/db.hpp"
#include "pos/records/business_detail_reports.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One side of a stored amendment, "code:amount": the code before the first ":" and the amount after it as
// a signed decimal (an optional "+" or "-"); an amount that is empty, not a number or beyond 64 bits reads
// 0. Without a ":" the whole text is the code; no text gives an empty code. Never fails: the texts were
// written by older versions too.
std::pair<std::string, std::int64_t> read_amend_side(std::optional<std::string_view> text);

// The "cross_business_amend" audit rows of the window by time, with the name of the cashier who made
// each, and the net kuruş each code gained or gave (by code in byte order, entries that net to 0 kept).
Result<CrossAmendReport> business_cross_amends(db::Db& db, const std::string& from,
                                               const std::optional<std::string>& to);

// The counted orders of the window (as the business breakdown counts them: by payment time, unpaid ones
// out) sorted into single-business and mixed baskets: counts, average basket values (truncated) and, per
// business, the part of its line value that was sold in mixed orders. An id the registry lacks shows "?".
Result<CrossBasketReport> business_cross_basket(db::Db& db, const std::string& from,
                                                const std::optional<std::string>& to);

}  // namespace morvika::pos
