// The records of the per-business reports: what each business sold in a window, the check that the
// split adds up, and what each business is owed of the money taken. Amounts in kuruş. Written compact with
// the keys in declared order, which is the order the report pages and the printed day report read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/record.hpp"

namespace morvika::pos {

// One business in the breakdown of a window.
struct BusinessBreakdownRow {
  std::int64_t business_id = 0;
  std::string name;
  std::string short_code;
  std::string color;
  std::int64_t gross_cents = 0;
  std::int64_t discount_cents = 0;
  std::int64_t net_cents = 0;  // gross − discount
  std::int64_t refund_cents = 0;
  std::int64_t cost_cents = 0;
  std::int64_t profit_cents = 0;  // net − refund − cost
  std::int64_t qty = 0;
  std::int64_t order_count = 0;
  std::int64_t unknown_cost_qty = 0;  // sold without a known cost

  static constexpr std::string_view kRecordName = "BusinessBreakdownRow";
  template <class V>
  static void fields(V& v) {
    v.required("business_id", &BusinessBreakdownRow::business_id);
    v.required("name", &BusinessBreakdownRow::name);
    v.required("short_code", &BusinessBreakdownRow::short_code);
    v.required("color", &BusinessBreakdownRow::color);
    v.required("gross_cents", &BusinessBreakdownRow::gross_cents);
    v.required("discount_cents", &BusinessBreakdownRow::discount_cents);
    v.required("net_cents", &BusinessBreakdownRow::net_cents);
    v.required("refund_cents", &BusinessBreakdownRow::refund_cents);
    v.required("cost_cents", &BusinessBreakdownRow::cost_cents);
    v.required("profit_cents", &BusinessBreakdownRow::profit_cents);
    v.required("qty", &BusinessBreakdownRow::qty);
    v.required("order_count", &BusinessBreakdownRow::order_count);
    v.required("unknown_cost_qty", &BusinessBreakdownRow::unknown_cost_qty);
  }
  friend bool operator==(const BusinessBreakdownRow&, const BusinessBreakdownRow&) = default;
};

// Whether the breakdown of a window adds up to the orders' own totals.
struct BusinessDistributionCheck {
  bool ok = true;
  std::int64_t expected_gross_cents = 0;
  std::int64_t allocated_gross_cents = 0;
  std::int64_t expected_discount_cents = 0;
  std::int64_t allocated_discount_cents = 0;
  std::string message;

  static constexpr std::string_view kRecordName = "BusinessDistributionCheck";
  template <class V>
  static void fields(V& v) {
    v.required("ok", &BusinessDistributionCheck::ok);
    v.required("expected_gross_cents", &BusinessDistributionCheck::expected_gross_cents);
    v.required("allocated_gross_cents", &BusinessDistributionCheck::allocated_gross_cents);
    v.required("expected_discount_cents", &BusinessDistributionCheck::expected_discount_cents);
    v.required("allocated_discount_cents", &BusinessDistributionCheck::allocated_discount_cents);
    v.required("message", &BusinessDistributionCheck::message);
  }
  friend bool operator==(const BusinessDistributionCheck&, const BusinessDistributionCheck&) = default;
};

// What one business is owed of the money taken in a window, less its refunds; either may be negative.
struct BusinessSettlementRow {
  std::int64_t business_id = 0;
  std::string name;
  std::string short_code;
  std::string color;
  std::int64_t cash_cents = 0;
  std::int64_t non_cash_cents = 0;  // every method but cash and customer accounts

  static constexpr std::string_view kRecordName = "BusinessSettlementRow";
  template <class V>
  static void fields(V& v) {
    v.required("business_id", &BusinessSettlementRow::business_id);
    v.required("name", &BusinessSettlementRow::name);
    v.required("short_code", &BusinessSettlementRow::short_code);
    v.required("color", &BusinessSettlementRow::color);
    v.required("cash_cents", &BusinessSettlementRow::cash_cents);
    v.required("non_cash_cents", &BusinessSettlementRow::non_cash_cents);
  }
  friend bool operator==(const BusinessSettlementRow&, const BusinessSettlementRow&) = default;
};

// One business and product of a window: what the product profit report answers and the printed day
// report lists per business.
struct BusinessProductRow {
  std::optional<std::int64_t> menu_item_id;
  std::string name;
  std::int64_t business_id = 0;
  std::string business_code;  // "?" when no business row has the id
  std::int64_t qty = 0;
  std::int64_t revenue_cents = 0;
  std::int64_t cost_cents = 0;
  std::int64_t profit_cents = 0;  // revenue − cost
  bool cost_unknown = false;
  std::int64_t unit_min_cents = 0;
  std::int64_t unit_max_cents = 0;

  static constexpr std::string_view kRecordName = "BusinessProductRow";
  template <class V>
  static void fields(V& v) {
    v.optional("menu_item_id", &BusinessProductRow::menu_item_id);
    v.required("name", &BusinessProductRow::name);
    v.required("business_id", &BusinessProductRow::business_id);
    v.required("business_code", &BusinessProductRow::business_code);
    v.required("qty", &BusinessProductRow::qty);
    v.required("revenue_cents", &BusinessProductRow::revenue_cents);
    v.required("cost_cents", &BusinessProductRow::cost_cents);
    v.required("profit_cents", &BusinessProductRow::profit_cents);
    v.required("cost_unknown", &BusinessProductRow::cost_unknown);
    v.required("unit_min_cents", &BusinessProductRow::unit_min_cents);
    v.required("unit_max_cents", &BusinessProductRow::unit_max_cents);
  }
  friend bool operator==(const BusinessProductRow&, const BusinessProductRow&) = default;
};

}  // namespace morvika::pos
