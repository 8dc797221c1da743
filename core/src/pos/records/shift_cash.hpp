// The records of the drawer: cashier shifts, the X report, the table payments of a time window by method,
// and cash movements as the interface lists them. Amounts are lira rounded to kuruş.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/record.hpp"

namespace morvika::pos {

// One cashier shift. Also stored inside a day's Z report, where it may be read back from an object (any
// key order, a repeated key refused) or from an array that holds all twelve values.
struct Shift {
  std::int64_t id = 0;
  std::int64_t day_session_id = 0;
  std::optional<std::int64_t> staff_id;
  std::string opened_at;
  std::optional<std::string> closed_at;
  double opening_float = 0;
  std::optional<double> counted_cash;
  std::optional<double> expected_cash;
  std::optional<double> over_short;
  std::optional<std::string> note;
  std::optional<std::string> variance_reason;
  std::optional<std::int64_t> approved_by_staff_id;

  static constexpr std::string_view kRecordName = "Shift";
  static constexpr bool kArrayExactLength = true;
  template <class V>
  static void fields(V& v) {
    v.required("id", &Shift::id);
    v.required("day_session_id", &Shift::day_session_id);
    v.optional("staff_id", &Shift::staff_id);
    v.required("opened_at", &Shift::opened_at);
    v.optional("closed_at", &Shift::closed_at);
    v.required("opening_float", &Shift::opening_float);
    v.optional("counted_cash", &Shift::counted_cash);
    v.optional("expected_cash", &Shift::expected_cash);
    v.optional("over_short", &Shift::over_short);
    v.optional("note", &Shift::note);
    v.optional("variance_reason", &Shift::variance_reason);
    v.optional("approved_by_staff_id", &Shift::approved_by_staff_id);
  }
  friend bool operator==(const Shift&, const Shift&) = default;
};

// The table payments (`session_payments`) of a time window, summed per method.
struct PaymentTotals {
  double total = 0;
  double cash = 0;
  double card = 0;
  double meal_card = 0;
  double account = 0;
  double online = 0;
  std::int64_t session_count = 0;

  static constexpr std::string_view kRecordName = "PaymentTotals";
  template <class V>
  static void fields(V& v) {
    v.required("total", &PaymentTotals::total);
    v.required("cash", &PaymentTotals::cash);
    v.required("card", &PaymentTotals::card);
    v.required("meal_card", &PaymentTotals::meal_card);
    v.required("account", &PaymentTotals::account);
    v.required("online", &PaymentTotals::online);
    v.required("session_count", &PaymentTotals::session_count);
  }
  friend bool operator==(const PaymentTotals&, const PaymentTotals&) = default;
};

// The mid-shift reading of the drawer; nothing is closed or stored by taking it.
struct ShiftXReport {
  std::int64_t shift_id = 0;
  std::optional<std::int64_t> staff_id;
  std::string opened_at;
  std::string generated_at;
  double opening_float = 0;
  double cash_sales = 0;
  double ar_cash = 0;
  double cash_refunds = 0;
  double cash_tips = 0;
  double cash_moves = 0;
  double expected_cash = 0;
  std::int64_t order_count = 0;

  static constexpr std::string_view kRecordName = "ShiftXReport";
  template <class V>
  static void fields(V& v) {
    v.required("shift_id", &ShiftXReport::shift_id);
    v.optional("staff_id", &ShiftXReport::staff_id);
    v.required("opened_at", &ShiftXReport::opened_at);
    v.required("generated_at", &ShiftXReport::generated_at);
    v.required("opening_float", &ShiftXReport::opening_float);
    v.required("cash_sales", &ShiftXReport::cash_sales);
    v.required("ar_cash", &ShiftXReport::ar_cash);
    v.required("cash_refunds", &ShiftXReport::cash_refunds);
    v.required("cash_tips", &ShiftXReport::cash_tips);
    v.required("cash_moves", &ShiftXReport::cash_moves);
    v.required("expected_cash", &ShiftXReport::expected_cash);
    v.required("order_count", &ShiftXReport::order_count);
  }
  friend bool operator==(const ShiftXReport&, const ShiftXReport&) = default;
};

// One cash movement as the interface lists it, with the name of the cashier who made it ("" for none).
struct CashMovement {
  std::int64_t local_id = 0;
  std::string kind;
  double amount = 0;
  std::string reason;
  std::optional<std::string> note;
  std::optional<std::int64_t> staff_id;
  std::string staff_name;
  std::string created_at;

  static constexpr std::string_view kRecordName = "CashMovement";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &CashMovement::local_id);
    v.required("kind", &CashMovement::kind);
    v.required("amount", &CashMovement::amount);
    v.required("reason", &CashMovement::reason);
    v.optional("note", &CashMovement::note);
    v.optional("staff_id", &CashMovement::staff_id);
    v.required("staff_name", &CashMovement::staff_name);
    v.required("created_at", &CashMovement::created_at);
  }
  friend bool operator==(const CashMovement&, const CashMovement&) = default;
};

}  // namespace morvika::pos
