// Error texts that the interface must recognise start with "POS_ERR:", a code of upper-case letters and
// underscores, and a colon, followed by the Turkish message; any other text is a plain message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::string_view kPosErrPrefix = "POS_ERR:";

namespace pos_err {
inline constexpr std::string_view kWrongPin = "WRONG_PIN";
inline constexpr std::string_view kPinThrottled = "PIN_THROTTLED";
inline constexpr std::string_view kLoginRequired = "LOGIN_REQUIRED";
inline constexpr std::string_view kManagerApprovalRequired = "MANAGER_APPROVAL_REQUIRED";
inline constexpr std::string_view kCompLimitExceeded = "COMP_LIMIT_EXCEEDED";
inline constexpr std::string_view kDiscountLimitExceeded = "DISCOUNT_LIMIT_EXCEEDED";
inline constexpr std::string_view kCreditLimitExceeded = "CREDIT_LIMIT_EXCEEDED";
inline constexpr std::string_view kBusinessConflict = "BUSINESS_CONFLICT";
inline constexpr std::string_view kDayClosed = "DAY_CLOSED";
inline constexpr std::string_view kExpenseLinked = "EXPENSE_LINKED";
inline constexpr std::string_view kPrintFailedOrderSaved = "PRINT_FAILED_ORDER_SAVED";
inline constexpr std::string_view kClockSkewTooLarge = "CLOCK_SKEW_TOO_LARGE";
inline constexpr std::string_view kRestoreBlocked = "RESTORE_BLOCKED";
}  // namespace pos_err

// "POS_ERR:DAY_CLOSED:gün kapalı". The code must be a valid code (a violated assumption otherwise).
std::string pos_err_text(std::string_view code, std::string_view message);
// The same text as an error value, for store functions and handlers.
Error pos_error(std::string_view code, std::string_view message);

struct PosErrParts {
  std::string_view code;
  std::string_view message;
};
// The code and message of a recognisable error text; none for a plain message.
std::optional<PosErrParts> split_pos_err(std::string_view text);

}  // namespace morvika::pos
