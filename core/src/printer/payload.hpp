// The print document: everything one printout (kitchen ticket, bill, slip, report) needs, built in memory by
// the payload builders and report commands or read from a cloud print job. Text arrives formatted, money as
// lira numbers. JSON keys are the field names; unknown keys are ignored, a repeated key is refused, absent
// keys take the defaults below, and a record may also come as an array of its values in declared order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::printer {

// The layouts the renderer knows; any other kind prints without a heading.
namespace kind {
inline constexpr std::string_view kOrderTicket = "order_ticket";
inline constexpr std::string_view kBill = "bill";
inline constexpr std::string_view kBillPreview = "bill_preview";
inline constexpr std::string_view kCounterSlip = "counter_slip";
inline constexpr std::string_view kCustomerSlip = "customer_slip";
inline constexpr std::string_view kRefundSlip = "refund_slip";
inline constexpr std::string_view kEndOfDay = "end_of_day";
inline constexpr std::string_view kShiftX = "shift_x";
inline constexpr std::string_view kTest = "test";
}  // namespace kind

struct PayloadHeader {
  std::optional<std::string> restaurant;
  std::optional<std::string> address;

  static constexpr std::string_view kRecordName = "PayloadHeader";
  template <class V>
  static void fields(V& v) {
    v.optional("restaurant", &PayloadHeader::restaurant);
    v.optional("address", &PayloadHeader::address);
  }
  friend bool operator==(const PayloadHeader&, const PayloadHeader&) = default;
};

struct PayloadMeta {
  std::optional<Json> order_no;  // any JSON value, printed by json_value_text
  std::optional<Json> table_no;
  std::optional<std::string> table_label;
  std::optional<std::string> datetime;  // already formatted by the producer
  std::optional<std::string> source;
  std::optional<std::int64_t> session_id;
  std::optional<std::int64_t> order_count;
  std::optional<std::string> customer_name;
  std::optional<std::string> payment_method;
  // "unpaid" for an order whose money has not come in yet (a pay-later order not collected); the payment
  // line then says so. Any other value, or none, is paid.
  std::optional<std::string> payment_status;

  static constexpr std::string_view kRecordName = "PayloadMeta";
  template <class V>
  static void fields(V& v) {
    v.optional("order_no", &PayloadMeta::order_no);
    v.optional("table_no", &PayloadMeta::table_no);
    v.optional("table_label", &PayloadMeta::table_label);
    v.optional("datetime", &PayloadMeta::datetime);
    v.optional("source", &PayloadMeta::source);
    v.optional("session_id", &PayloadMeta::session_id);
    v.optional("order_count", &PayloadMeta::order_count);
    v.optional("customer_name", &PayloadMeta::customer_name);
    v.optional("payment_method", &PayloadMeta::payment_method);
    v.optional("payment_status", &PayloadMeta::payment_status);
  }
  friend bool operator==(const PayloadMeta&, const PayloadMeta&) = default;
};

struct PayloadModifier {
  std::string name;
  double price_delta = 0;  // per unit of the option, lira
  std::int64_t qty = 1;    // options per unit of the line

  static constexpr std::string_view kRecordName = "PayloadModifier";
  template <class V>
  static void fields(V& v) {
    v.defaulted("name", &PayloadModifier::name, std::string_view());
    v.defaulted("price_delta", &PayloadModifier::price_delta, 0.0);
    v.defaulted("qty", &PayloadModifier::qty, std::int64_t{1});
  }
  friend bool operator==(const PayloadModifier&, const PayloadModifier&) = default;
};

inline constexpr std::string_view kServiceTypeDineIn = "dinein";
inline constexpr std::string_view kServiceTypeTakeAway = "paket";

struct PayloadItem {
  std::optional<std::int64_t> business_id;  // none: grouped as business 0
  std::optional<std::string> business_code;
  std::optional<std::string> business_name;
  std::int64_t qty = 0;
  std::string name;
  std::optional<double> unit_price;  // carried, not printed
  std::optional<double> line_total;  // lira; none (also null) prints as 0
  std::vector<std::string> allergens;
  std::optional<std::string> allergy_note;
  std::vector<PayloadModifier> modifiers;
  std::optional<std::string> note;
  std::string service_type = std::string(kServiceTypeDineIn);

  static constexpr std::string_view kRecordName = "PayloadItem";
  template <class V>
  static void fields(V& v) {
    v.optional("business_id", &PayloadItem::business_id);
    v.optional("business_code", &PayloadItem::business_code);
    v.optional("business_name", &PayloadItem::business_name);
    v.defaulted("qty", &PayloadItem::qty, std::int64_t{0});
    v.defaulted("name", &PayloadItem::name, std::string_view());
    v.optional("unit_price", &PayloadItem::unit_price);
    v.optional("line_total", &PayloadItem::line_total);
    v.defaulted("allergens", &PayloadItem::allergens, std::vector<std::string>{});
    v.optional("allergy_note", &PayloadItem::allergy_note);
    v.defaulted("modifiers", &PayloadItem::modifiers, std::vector<PayloadModifier>{});
    v.optional("note", &PayloadItem::note);
    v.defaulted("service_type", &PayloadItem::service_type, kServiceTypeDineIn);
  }
  friend bool operator==(const PayloadItem&, const PayloadItem&) = default;
};

struct VatLine {
  double rate = 0;  // percent
  double base = 0;  // net lira at that rate
  double vat = 0;   // VAT lira at that rate

  static constexpr std::string_view kRecordName = "VatLine";
  template <class V>
  static void fields(V& v) {
    v.required("rate", &VatLine::rate);
    v.required("base", &VatLine::base);
    v.required("vat", &VatLine::vat);
  }
  friend bool operator==(const VatLine&, const VatLine&) = default;
};

inline constexpr std::string_view kDefaultCurrency = "TL";

// In the end-of-day document the fields carry the day's takings by method: subtotal cash, service_charge
// card, then meal_card, account and online.
struct PayloadTotals {
  std::optional<double> subtotal;
  std::optional<double> service_charge;
  std::optional<double> discount;
  std::optional<std::string> discount_label;
  double total = 0;
  std::optional<double> meal_card;
  std::optional<double> account;
  std::optional<double> online;
  std::string currency = std::string(kDefaultCurrency);
  std::vector<VatLine> vat_lines;  // VAT included in the prices, per rate

  static constexpr std::string_view kRecordName = "PayloadTotals";
  template <class V>
  static void fields(V& v) {
    v.optional("subtotal", &PayloadTotals::subtotal);
    v.optional("service_charge", &PayloadTotals::service_charge);
    v.optional("discount", &PayloadTotals::discount);
    v.optional("discount_label", &PayloadTotals::discount_label);
    v.defaulted("total", &PayloadTotals::total, 0.0);
    v.optional("meal_card", &PayloadTotals::meal_card);
    v.optional("account", &PayloadTotals::account);
    v.optional("online", &PayloadTotals::online);
    v.defaulted("currency", &PayloadTotals::currency, kDefaultCurrency);
    v.defaulted("vat_lines", &PayloadTotals::vat_lines, std::vector<VatLine>{});
  }
  friend bool operator==(const PayloadTotals&, const PayloadTotals&) = default;
};

struct Payload {
  std::string kind;
  PayloadHeader header;
  PayloadMeta meta;
  std::vector<PayloadItem> items;
  std::optional<std::string> note;  // customer note (maybe led by the copy mark) or a report body
  std::optional<PayloadTotals> totals;

  static constexpr std::string_view kRecordName = "Payload";
  template <class V>
  static void fields(V& v) {
    v.defaulted("kind", &Payload::kind, std::string_view());
    v.defaulted("header", &Payload::header, PayloadHeader{});
    v.defaulted("meta", &Payload::meta, PayloadMeta{});
    v.defaulted("items", &Payload::items, std::vector<PayloadItem>{});
    v.optional("note", &Payload::note);
    v.optional("totals", &Payload::totals);
  }
  friend bool operator==(const Payload&, const Payload&) = default;
};

// Reads a print document from JSON text, refusing a repeated key at any depth. The error is the JSON
// reader's message.
Result<Payload> payload_from_json_text(std::string_view text);

// The printed text of a JSON value: a string unchanged, a number in decimal, null (or none) as empty, any
// other value as its compact JSON text.
std::string json_value_text(const std::optional<Json>& value);

}  // namespace morvika::printer
