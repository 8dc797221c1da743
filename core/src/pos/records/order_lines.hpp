// The records of an order line as the till enters it and as the system hands it back: the chosen
// modifiers, the line itself, an applied coupon and the delivery details. Every order path (table orders,
// counter sales, staff meals and comps, campaign quotes, payment intents) reads and writes these same
// types; they are written back inside order answers and outbox payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/record.hpp"

namespace morvika::pos {

inline constexpr std::string_view kDefaultStation = "kitchen";
inline constexpr std::string_view kDefaultServiceType = "dinein";

// One chosen modifier of a line; `price_delta` is lira added to the unit price per modifier unit.
struct SelectedModifier {
  std::string name;
  double price_delta = 0;
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> menu_item_id;
  std::int64_t qty = 1;

  static constexpr std::string_view kRecordName = "SelectedModifier";
  template <class V>
  static void fields(V& v) {
    v.required("name", &SelectedModifier::name);
    v.defaulted("price_delta", &SelectedModifier::price_delta, 0.0);
    v.optional("id", &SelectedModifier::id);
    v.optional("menu_item_id", &SelectedModifier::menu_item_id);
    v.defaulted("qty", &SelectedModifier::qty, std::int64_t{1});
  }
  friend bool operator==(const SelectedModifier&, const SelectedModifier&) = default;
};

// One order line as entered at the till; `unit_price` is lira before modifiers.
struct NewOrderItemInput {
  std::optional<std::int64_t> menu_item_id;
  std::string name;
  std::int64_t qty = 1;
  double unit_price = 0;
  std::vector<SelectedModifier> modifiers;
  std::optional<std::string> line_note;
  std::string station{kDefaultStation};
  std::optional<std::string> pay_method;
  std::optional<std::string> allergy_note;
  std::optional<std::int64_t> course;
  std::string service_type{kDefaultServiceType};
  std::optional<std::int64_t> business_id;

  static constexpr std::string_view kRecordName = "NewOrderItemInput";
  template <class V>
  static void fields(V& v) {
    v.optional("menu_item_id", &NewOrderItemInput::menu_item_id);
    v.required("name", &NewOrderItemInput::name);
    v.defaulted("qty", &NewOrderItemInput::qty, std::int64_t{1});
    v.defaulted("unit_price", &NewOrderItemInput::unit_price, 0.0);
    v.defaulted("modifiers", &NewOrderItemInput::modifiers, std::vector<SelectedModifier>{});
    v.optional("line_note", &NewOrderItemInput::line_note);
    v.defaulted("station", &NewOrderItemInput::station, kDefaultStation);
    v.optional("pay_method", &NewOrderItemInput::pay_method);
    v.optional("allergy_note", &NewOrderItemInput::allergy_note);
    v.optional("course", &NewOrderItemInput::course);
    v.defaulted("service_type", &NewOrderItemInput::service_type, kDefaultServiceType);
    v.optional("business_id", &NewOrderItemInput::business_id);
  }
  friend bool operator==(const NewOrderItemInput&, const NewOrderItemInput&) = default;
};

// A coupon the cloud has already validated for the cart; the discount is in kuruş.
struct AppliedCoupon {
  std::int64_t campaign_id = 0;
  std::string campaign_name;
  std::int64_t discount_cents = 0;

  static constexpr std::string_view kRecordName = "AppliedCoupon";
  template <class V>
  static void fields(V& v) {
    v.required("campaign_id", &AppliedCoupon::campaign_id);
    v.required("campaign_name", &AppliedCoupon::campaign_name);
    v.required("discount_cents", &AppliedCoupon::discount_cents);
  }
  friend bool operator==(const AppliedCoupon&, const AppliedCoupon&) = default;
};

// Delivery details of a counter sale; an empty object is a valid value with nothing given.
struct DeliveryInfo {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  std::optional<std::string> note;

  static constexpr std::string_view kRecordName = "DeliveryInfo";
  template <class V>
  static void fields(V& v) {
    v.optional("name", &DeliveryInfo::name);
    v.optional("phone", &DeliveryInfo::phone);
    v.optional("address", &DeliveryInfo::address);
    v.optional("note", &DeliveryInfo::note);
  }
  friend bool operator==(const DeliveryInfo&, const DeliveryInfo&) = default;
};

// The lira total of one line: (unit price + Σ max(modifier qty, 0) × price delta) × quantity, through round2.
// Every order path prices lines with this one rule, so that a line's total never differs between the order,
// its payment and its campaign discount.
double order_line_total(const std::vector<SelectedModifier>& modifiers, std::int64_t qty, double unit_price);

// Order lines as outbox payloads carry them: every key present, absent values null, and the keys of each
// line and each modifier in ascending byte order.
Json write_order_lines_sorted(const std::vector<NewOrderItemInput>& lines);

}  // namespace morvika::pos
