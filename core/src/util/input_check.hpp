// Checks of values that come from outside (the page, a file, the cloud) before they reach a stored row:
// amounts that a kuruş sum can always hold, and texts without controls, direction overrides or megabytes.
// One place, so every command refuses the same things with the same Turkish sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika {

// The largest amount any command takes, either way: a sum of many such amounts in kuruş stays far inside
// int64. Some amounts have a smaller limit of their own (an order line's price).
inline constexpr double kAmountLimitLira = 1'000'000'000.00;
inline constexpr double kOrderLineAmountLimitLira = 1'000'000.00;

// An amount in lira from outside: finite, rounded to kuruş with round2, and at most `limit` either way.
// Judge signs and zero on the answer (0.001 rounds to 0.00, which is not positive). Errors:
// "tutar geçersiz: {amount}" (NaN, infinity), "tutar çok büyük: {amount}".
Result<double> checked_lira(double amount, double limit = kAmountLimitLira);
// The same for an optional amount: none stays none.
Result<std::optional<double>> checked_lira(std::optional<double> amount, double limit = kAmountLimitLira);

// An amount that moves money and so must be something once booked: checked_lira, then above zero after the
// rounding to kuruş. 0.001, 0.004 and 5e-324 round to 0.00: stored, such a payment books nothing and uses
// up its idempotency key, so that the real payment sent later under the same key is never booked. NaN,
// infinity, zero and below answer `not_positive`.
Result<double> checked_positive_lira(double amount, std::string_view not_positive, double limit = kAmountLimitLira);

// An amount already in kuruş (a `*_cents` argument): within the same bound as checked_lira, so that sums of
// such amounts stay inside int64. Error: "tutar çok büyük: {cents}".
Result<std::int64_t> checked_kurus(std::int64_t cents, double limit_lira = kAmountLimitLira);
Result<std::optional<std::int64_t>> checked_kurus(std::optional<std::int64_t> cents,
                                                  double limit_lira = kAmountLimitLira);

// A quantity (stock, count, recipe) from outside: finite and at most `limit` either way, kept as given
// (quantities carry three decimals and more). Errors: "miktar geçersiz: {qty}", "miktar çok büyük: {qty}".
Result<double> checked_quantity(double qty, double limit = kAmountLimitLira);

// A percentage (a discount limit, a VAT rate): finite and 0 to 100. Error: "yüzde 0-100 arasında olmalı: {value}".
Result<double> checked_percent(double value);

// Minutes of a timer or an alert (notification delay, kitchen display warnings, idle lock): at most a day either
// way, so that no sum of minutes with a time can leave the clock's range. Rules that clamp minutes further
// apply after this bound. Error: "dakika geçersiz (en fazla 1440): {minutes}".
inline constexpr std::int64_t kMinutesLimit = 24 * 60;
Result<std::int64_t> checked_minutes(std::int64_t minutes);

// Counts of people and things from outside: from 0 to the count's limit. Errors name the count:
// "{what} 0-{limit} arasında olmalı: {n}".
inline constexpr std::int64_t kGuestCountLimit = 99;  // guests at one table
inline constexpr std::int64_t kCountLimit = 9'999;    // meals, items and the like
Result<std::int64_t> checked_count(std::int64_t n, std::int64_t limit, std::string_view what);

// A place in a sorted list (a menu's sort order): at most 999,999 either way (the cloud may pin rows with
// negative places). Error: "sıra numarası geçersiz (en fazla 999999): {n}".
inline constexpr std::int64_t kPositionLimit = 999'999;
Result<std::int64_t> checked_position(std::int64_t n);

// An id that names a row of this device or of the cloud: 1 or more (the id itself may still name nothing; a
// row that must exist is looked up by its command). Error: "{what} geçersiz: {id}".
Result<std::int64_t> checked_id(std::int64_t id, std::string_view what);

// A folder the page names for the system to write into (the fiscal export, the second backup copy): an
// absolute path, at most 1,024 characters, without control characters, direction marks or invalid UTF-8. A
// relative path would land in whatever directory the program happened to start in. Errors:
// "klasör yolu tam yol olmalı (/ ile başlamalı): {path}", "klasör yolu geçersiz: en fazla 1024 karakter; denetim
// karakteri ve yön işareti içeremez".
Status check_folder_path(std::string_view path);

// A time the page sends to be kept (a reminder): RFC 3339, or a date-time field's value without a zone
// ("2025-03-07T12:00", seconds optional). Error: "zaman geçersiz: {text}".
Status check_time_text(std::string_view text);

// The kinds of free text the system stores, each with its limit and its one refusal text.
enum class TextField {
  name,     // names of people, products, businesses, accounts, stock items: 200 characters
  label,    // labels, titles, reasons, codes, references: 200 characters
  note,     // notes and descriptions: 2,000 characters, tab and line feed allowed
  phone,    // phone numbers: 200 characters
  printer,  // printer targets, labels and addresses: 200 characters
};

// Refuses a NUL, a C0 or C1 control (tab and line feed allowed in notes only), a bidirectional override or
// isolate, invalid UTF-8, and a text longer than the field's limit in characters (Unicode scalar values).
// `max_chars` replaces the field's default limit where a rule gives another one.
Status check_text(TextField field, std::string_view value, std::optional<std::size_t> max_chars = std::nullopt);
inline Status check_optional_text(TextField field, const std::optional<std::string>& value,
                                  std::optional<std::size_t> max_chars = std::nullopt) {
  if (!value) return {};
  return check_text(field, std::string_view(*value), max_chars);
}

// The refusal text of a field kind, as `check_text` answers it.
std::string text_field_error(TextField field, std::size_t max_chars);

// A value quoted in a log line or an error answer: control characters escaped (\n, \r, \t, \u001b, …)
// and cut after 200 characters with "…", so outside text can neither forge a line nor flood a log.
std::string quote_for_log(std::string_view value, std::size_t max_chars = 200);

}  // namespace morvika
