// The records of the detailed business reports: the amendments and mixed baskets that cross businesses,
// the takings per payment method, per hour and per staff member, and the staff meals and complimentary
// orders. Amounts in kuruş. Written compact with the keys in declared order, which is the order the report
// pages read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "util/record.hpp"
#include "util/record_tuple.hpp"

namespace morvika::pos {

// One amendment that took value from a business's line in an order holding lines of other businesses.
struct CrossAmendRow {
  std::string created_at;
  std::optional<std::string> staff_name;  // none when the cashier's row is gone or none was logged in
  std::string from_business;              // the giving business's code
  std::string to_business;                // the receiving one's, "?" when several
  std::int64_t amount_cents = 0;
  std::optional<std::string> reason;
  std::optional<std::string> ref_label;  // the order's uid
  std::optional<std::int64_t> approved_by;

  static constexpr std::string_view kRecordName = "CrossAmendRow";
  template <class V>
  static void fields(V& v) {
    v.required("created_at", &CrossAmendRow::created_at);
    v.optional("staff_name", &CrossAmendRow::staff_name);
    v.required("from_business", &CrossAmendRow::from_business);
    v.required("to_business", &CrossAmendRow::to_business);
    v.required("amount_cents", &CrossAmendRow::amount_cents);
    v.optional("reason", &CrossAmendRow::reason);
    v.optional("ref_label", &CrossAmendRow::ref_label);
    v.optional("approved_by", &CrossAmendRow::approved_by);
  }
  friend bool operator==(const CrossAmendRow&, const CrossAmendRow&) = default;
};

struct CrossAmendReport {
  std::vector<CrossAmendRow> rows;
  // (code, kuruş gained, negative when given away), by code in byte order, zeros kept.
  std::vector<std::tuple<std::string, std::int64_t>> net_shift;

  static constexpr std::string_view kRecordName = "CrossAmendReport";
  template <class V>
  static void fields(V& v) {
    v.required("rows", &CrossAmendReport::rows);
    v.required("net_shift", &CrossAmendReport::net_shift);
  }
  friend bool operator==(const CrossAmendReport&, const CrossAmendReport&) = default;
};

// Orders whose lines belong to several businesses against single-business ones. Basket values are line
// totals before order discounts.
struct CrossBasketReport {
  std::int64_t total_orders = 0;
  std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> single_counts;  // (business, code, orders)
  std::int64_t cross_orders = 0;
  std::int64_t cross_avg_basket_cents = 0;
  std::int64_t single_avg_basket_cents = 0;
  // (business, code, percent of its line value sold in mixed orders)
  std::vector<std::tuple<std::int64_t, std::string, double>> cross_revenue_share_pct;

  static constexpr std::string_view kRecordName = "CrossBasketReport";
  template <class V>
  static void fields(V& v) {
    v.required("total_orders", &CrossBasketReport::total_orders);
    v.required("single_counts", &CrossBasketReport::single_counts);
    v.required("cross_orders", &CrossBasketReport::cross_orders);
    v.required("cross_avg_basket_cents", &CrossBasketReport::cross_avg_basket_cents);
    v.required("single_avg_basket_cents", &CrossBasketReport::single_avg_basket_cents);
    v.required("cross_revenue_share_pct", &CrossBasketReport::cross_revenue_share_pct);
  }
  friend bool operator==(const CrossBasketReport&, const CrossBasketReport&) = default;
};

// One product, name, business and payment method of a window.
struct BusinessPaymentBreakdownRow {
  std::optional<std::int64_t> menu_item_id;
  std::string name;
  std::int64_t business_id = 0;
  std::string business_code;
  std::string business_name;
  std::string method;
  std::int64_t qty = 0;
  std::int64_t revenue_cents = 0;

  static constexpr std::string_view kRecordName = "BusinessPaymentBreakdownRow";
  template <class V>
  static void fields(V& v) {
    v.optional("menu_item_id", &BusinessPaymentBreakdownRow::menu_item_id);
    v.required("name", &BusinessPaymentBreakdownRow::name);
    v.required("business_id", &BusinessPaymentBreakdownRow::business_id);
    v.required("business_code", &BusinessPaymentBreakdownRow::business_code);
    v.required("business_name", &BusinessPaymentBreakdownRow::business_name);
    v.required("method", &BusinessPaymentBreakdownRow::method);
    v.required("qty", &BusinessPaymentBreakdownRow::qty);
    v.required("revenue_cents", &BusinessPaymentBreakdownRow::revenue_cents);
  }
  friend bool operator==(const BusinessPaymentBreakdownRow&, const BusinessPaymentBreakdownRow&) = default;
};

// One local hour of the day and business.
struct BusinessHourlyRow {
  std::int64_t hour = 0;
  std::int64_t business_id = 0;
  std::string business_code;
  std::int64_t revenue_cents = 0;
  std::int64_t order_count = 0;

  static constexpr std::string_view kRecordName = "BusinessHourlyRow";
  template <class V>
  static void fields(V& v) {
    v.required("hour", &BusinessHourlyRow::hour);
    v.required("business_id", &BusinessHourlyRow::business_id);
    v.required("business_code", &BusinessHourlyRow::business_code);
    v.required("revenue_cents", &BusinessHourlyRow::revenue_cents);
    v.required("order_count", &BusinessHourlyRow::order_count);
  }
  friend bool operator==(const BusinessHourlyRow&, const BusinessHourlyRow&) = default;
};

// One staff member (or the orders taken by nobody) and business.
struct BusinessStaffSalesRow {
  std::optional<std::int64_t> staff_id;
  std::string staff_name;
  std::int64_t business_id = 0;
  std::string business_code;
  std::string business_name;
  std::int64_t net_cents = 0;  // line totals less the business's share of the order discounts
  std::int64_t order_count = 0;
  std::int64_t qty = 0;

  static constexpr std::string_view kRecordName = "BusinessStaffSalesRow";
  template <class V>
  static void fields(V& v) {
    v.optional("staff_id", &BusinessStaffSalesRow::staff_id);
    v.required("staff_name", &BusinessStaffSalesRow::staff_name);
    v.required("business_id", &BusinessStaffSalesRow::business_id);
    v.required("business_code", &BusinessStaffSalesRow::business_code);
    v.required("business_name", &BusinessStaffSalesRow::business_name);
    v.required("net_cents", &BusinessStaffSalesRow::net_cents);
    v.required("order_count", &BusinessStaffSalesRow::order_count);
    v.required("qty", &BusinessStaffSalesRow::qty);
  }
  friend bool operator==(const BusinessStaffSalesRow&, const BusinessStaffSalesRow&) = default;
};

// One business and item name of the staff meals or of the complimentary orders.
struct BusinessConsumptionRow {
  std::int64_t business_id = 0;
  std::string business_code;
  std::string business_name;
  std::string name;
  std::int64_t qty = 0;
  std::int64_t amount_cents = 0;

  static constexpr std::string_view kRecordName = "BusinessConsumptionRow";
  template <class V>
  static void fields(V& v) {
    v.required("business_id", &BusinessConsumptionRow::business_id);
    v.required("business_code", &BusinessConsumptionRow::business_code);
    v.required("business_name", &BusinessConsumptionRow::business_name);
    v.required("name", &BusinessConsumptionRow::name);
    v.required("qty", &BusinessConsumptionRow::qty);
    v.required("amount_cents", &BusinessConsumptionRow::amount_cents);
  }
  friend bool operator==(const BusinessConsumptionRow&, const BusinessConsumptionRow&) = default;
};

}  // namespace morvika::pos
