// Which rows of `session_payments` stand. A reopen does not take a close's rows off the check: it marks
// them undone and books beside them rows of the opposite amounts and tips, at the reopen's own time and
// business day. Every sum over a span of time or of days then holds what that span's drawer and terminals
// took and gave back, and a span holding both cancels the undone close out. What a check was paid by, by
// which methods, and which checks a span counts, are read from the rows that stand: the payments taken
// before the close (interim, account and their refunds) and the rows of the close that stands.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace morvika::pos {

// `close_entry` of a row a close wrote (its QR row included) or a write-off's QR row, while it stands.
inline constexpr std::string_view kCloseEntryClose = "close";
// `close_entry` of a close's row a reopen undid, and of the row that books the undoing.
inline constexpr std::string_view kCloseEntryUndone = "undone";
inline constexpr std::string_view kCloseEntryReversal = "reversal";

// The condition that a row of `session_payments` stands, on the bare table.
inline constexpr std::string_view kStandingPayment = "(close_entry IS NULL OR close_entry = 'close')";

// The same condition on the table under `alias`.
inline std::string standing_payment(std::string_view alias) {
  return fmt::format("({0}.close_entry IS NULL OR {0}.close_entry = 'close')", alias);
}

}  // namespace morvika::pos
