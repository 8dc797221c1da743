// The structured command arguments: every record the interface sends under `input`, `args`, `lines`,
// `splits` or `items`. Keys are snake_case except in FilteredReportArgs; each key is accepted in exactly one
// form. Reading follows util/record.hpp (sorted keys, the last of a repeated key, unknown keys ignored,
// only optional fields accept null). What the values mean is for the commands that consume them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos/records/order_lines.hpp"
#include "util/record.hpp"

namespace morvika::pos {

// ---- table orders ----

struct SendOrderInput {
  std::int64_t session_id = 0;
  // Nothing in this record asks for at least one line: an empty array satisfies the required key,
  // so the command has to deal with an order that has no items.
  std::vector<NewOrderItemInput> items;
  std::optional<std::string> customer_note;
  std::optional<AppliedCoupon> coupon;
  std::optional<std::string> approver_pin;  // a manager's, for lines priced below the cashier's limit

  static constexpr std::string_view kRecordName = "SendOrderInput";
  // One list serves any visitor. Each call pairs a key with a member pointer, so no instance is
  // needed here. A member added above but left out of this list is never read, though operator==
  // still compares it.
  template <class V>
  static void fields(V& v) {
    // The 0 in the member initialiser is what code building the record by hand starts with. It is
    // no fallback for reading, where the key has to be present.
    v.required("session_id", &SendOrderInput::session_id);
    v.required("items", &SendOrderInput::items);
    v.optional("customer_note", &SendOrderInput::customer_note);
    v.optional("coupon", &SendOrderInput::coupon);
    v.optional("approver_pin", &SendOrderInput::approver_pin);
  }
  // Compares member by member, so NewOrderItemInput and AppliedCoupon need an operator== of their
  // own. A newly added member is included without touching this line.
  friend bool operator==(const SendOrderInput&, const SendOrderInput&) = default;
};

// ---- counter sales and their edits ----

struct CreateOrderInput {
  std::string customer_name;
  // Plain text, not an enum: any string gets past the field list, and an unknown method is only
  // noticed by the code that interprets it.
  std::string payment_method;
  // The three amounts are independent and none is tied to payment_method or to the total of the
  // items. Absent is distinct from 0: an empty optional does not equal one holding 0.0.
  std::optional<double> cash_amount;
  std::optional<double> card_amount;
  std::optional<double> meal_card_amount;
  std::optional<std::string> meal_card_provider;
  std::optional<std::int64_t> account_id;
  std::vector<NewOrderItemInput> items;
  // Type and value belong together, but each is optional on its own, so one can arrive without the
  // other.
  std::optional<std::string> discount_type;
  std::optional<double> discount_value;
  std::optional<AppliedCoupon> coupon;
  std::optional<DeliveryInfo> delivery;
  std::optional<std::string> client_request_id;
  std::optional<std::string> approver_pin;

  static constexpr std::string_view kRecordName = "CreateOrderInput";
  template <class V>
  static void fields(V& v) {
    // A missing key gives an empty name, while null is refused because the member is not optional.
    // EditOrderInput takes null for the same key.
    v.defaulted("customer_name", &CreateOrderInput::customer_name, std::string_view());
    v.required("payment_method", &CreateOrderInput::payment_method);
    v.optional("cash_amount", &CreateOrderInput::cash_amount);
    v.optional("card_amount", &CreateOrderInput::card_amount);
    v.optional("meal_card_amount", &CreateOrderInput::meal_card_amount);
    v.optional("meal_card_provider", &CreateOrderInput::meal_card_provider);
    v.optional("account_id", &CreateOrderInput::account_id);
    v.required("items", &CreateOrderInput::items);
    v.optional("discount_type", &CreateOrderInput::discount_type);
    v.optional("discount_value", &CreateOrderInput::discount_value);
    v.optional("coupon", &CreateOrderInput::coupon);
    v.optional("delivery", &CreateOrderInput::delivery);
    v.optional("client_request_id", &CreateOrderInput::client_request_id);
    v.optional("approver_pin", &CreateOrderInput::approver_pin);
  }
  friend bool operator==(const CreateOrderInput&, const CreateOrderInput&) = default;
};

// The whole new content of a counter order. Unlike CreateOrderInput, an absent customer name stays absent.
struct EditOrderInput {
  // Empty when no name was sent, which the command can tell from a name sent as empty text.
  // CreateOrderInput loses that difference.
  std::optional<std::string> customer_name;
  std::string payment_method;
  std::optional<double> cash_amount;
  std::optional<double> card_amount;
  std::optional<double> meal_card_amount;
  std::optional<std::string> meal_card_provider;
  // The full list of lines, not the changes to the old one, hence required.
  std::vector<NewOrderItemInput> items;
  std::optional<std::string> discount_type;
  std::optional<double> discount_value;
  std::optional<std::string> approver_pin;

  static constexpr std::string_view kRecordName = "EditOrderInput";
  // Has no account_id, coupon, delivery or client_request_id, unlike CreateOrderInput. As unknown
  // keys are ignored, a sender that reuses the create form here gets no error for those four;
  // their values are just dropped.
  template <class V>
  static void fields(V& v) {
    v.optional("customer_name", &EditOrderInput::customer_name);
    v.required("payment_method", &EditOrderInput::payment_method);
    v.optional("cash_amount", &EditOrderInput::cash_amount);
    v.optional("card_amount", &EditOrderInput::card_amount);
    v.optional("meal_card_amount", &EditOrderInput::meal_card_amount);
    v.optional("meal_card_provider", &EditOrderInput::meal_card_provider);
    v.required("items", &EditOrderInput::items);
    v.optional("discount_type", &EditOrderInput::discount_type);
    v.optional("discount_value", &EditOrderInput::discount_value);
    v.optional("approver_pin", &EditOrderInput::approver_pin);
  }
  friend bool operator==(const EditOrderInput&, const EditOrderInput&) = default;
};

// ---- complimentary and staff-meal orders ----

struct CreatePersonnelInput {
  std::optional<std::string> note;
  // The one key that must be sent. There is no payment method or amount in this record, and the
  // note, reason, approver and beneficiary may all be absent.
  std::vector<NewOrderItemInput> items;
  std::optional<std::string> reason;
  std::optional<std::string> approver_pin;
  std::optional<std::int64_t> beneficiary_staff_id;
  std::optional<std::string> client_request_id;

  static constexpr std::string_view kRecordName = "CreatePersonnelInput";
  template <class V>
  static void fields(V& v) {
    v.optional("note", &CreatePersonnelInput::note);
    v.required("items", &CreatePersonnelInput::items);
    v.optional("reason", &CreatePersonnelInput::reason);
    v.optional("approver_pin", &CreatePersonnelInput::approver_pin);
    v.optional("beneficiary_staff_id", &CreatePersonnelInput::beneficiary_staff_id);
    v.optional("client_request_id", &CreatePersonnelInput::client_request_id);
  }
  friend bool operator==(const CreatePersonnelInput&, const CreatePersonnelInput&) = default;
};

// ---- split payment at close ----

// One check line assigned to a part; the quantity may be a fraction of the line.
struct SplitItem {
  std::int64_t item_local_id = 0;
  // Binary fractions do not add up exactly: shares of 0.1 and 0.2 sum to slightly more than 0.3.
  // Code that totals a line's shares over the parts cannot rely on exact equality with the line's
  // quantity.
  double qty = 0;

  static constexpr std::string_view kRecordName = "SplitItem";
  template <class V>
  static void fields(V& v) {
    v.required("item_local_id", &SplitItem::item_local_id);
    // Required, so a forgotten quantity is not taken for a share of 0. The type itself still lets
    // 0 and negative values through.
    v.required("qty", &SplitItem::qty);
  }
  friend bool operator==(const SplitItem&, const SplitItem&) = default;
};

// One payment of the split: how it is paid, how much, and optionally which check lines it covers.
// The amount is sent, not derived from the items, and nothing here makes the two agree.
struct SplitPart {
  std::string method;
  double amount = 0;
  std::optional<std::string> meal_card_provider;
  std::vector<SplitItem> items;
  std::optional<std::int64_t> account_id;

  static constexpr std::string_view kRecordName = "SplitPart";
  template <class V>
  static void fields(V& v) {
    v.required("method", &SplitPart::method);
    v.required("amount", &SplitPart::amount);
    v.optional("meal_card_provider", &SplitPart::meal_card_provider);
    // A part may name an amount only. A missing key and an empty array both end as an empty list,
    // so the command cannot tell them apart.
    v.defaulted("items", &SplitPart::items, std::vector<SplitItem>{});
    v.optional("account_id", &SplitPart::account_id);
  }
  friend bool operator==(const SplitPart&, const SplitPart&) = default;
};

// ---- refunds ----

struct RefundLineInput {
  std::string name;
  // Whole units only, unlike the fractional quantity of SplitItem.
  std::int64_t qty = 1;
  double amount = 0;
  // Two order lines of the same product share this id; item_local_id is what tells them apart.
  std::optional<std::int64_t> menu_item_id;
  std::optional<std::int64_t> item_local_id;  // the order line it gives back (its `local_id`)

  static constexpr std::string_view kRecordName = "RefundLineInput";
  template <class V>
  static void fields(V& v) {
    v.required("name", &RefundLineInput::name);
    // Repeats the member initialiser, and the two must stay equal, or a record built in code would
    // differ from one read without the key. With just a name sent, the line reads as qty 1, amount
    // 0 and no ids.
    v.defaulted("qty", &RefundLineInput::qty, std::int64_t{1});
    // An amount left out and an amount sent as 0 look the same afterwards.
    v.defaulted("amount", &RefundLineInput::amount, 0.0);
    v.optional("menu_item_id", &RefundLineInput::menu_item_id);
    v.optional("item_local_id", &RefundLineInput::item_local_id);
  }
  friend bool operator==(const RefundLineInput&, const RefundLineInput&) = default;
};

// Either the whole order or chosen lines. The record does not force a choice: full may be true
// with lines present, or false with none.
struct RefundInput {
  std::int64_t order_local_id = 0;
  std::string method;
  std::optional<std::string> provider;
  std::optional<std::string> reason;
  bool full = false;
  std::vector<RefundLineInput> lines;
  std::optional<std::string> stock_disposition;
  std::optional<std::string> approver_pin;

  static constexpr std::string_view kRecordName = "RefundInput";
  template <class V>
  static void fields(V& v) {
    v.required("order_local_id", &RefundInput::order_local_id);
    v.required("method", &RefundInput::method);
    v.optional("provider", &RefundInput::provider);
    v.optional("reason", &RefundInput::reason);
    // With only order_local_id and method sent, full is false and lines is empty, so the request
    // names nothing to give back. The command has to handle that case.
    v.defaulted("full", &RefundInput::full, false);
    v.defaulted("lines", &RefundInput::lines, std::vector<RefundLineInput>{});
    v.optional("stock_disposition", &RefundInput::stock_disposition);
    v.optional("approver_pin", &RefundInput::approver_pin);
  }
  friend bool operator==(const RefundInput&, const RefundInput&) = default;
};

// ---- expenses ----

struct ExpenseInput {
  std::optional<std::int64_t> business_id;
  std::string supplier;
  std::optional<std::string> invoice_no;
  std::string category;
  // Integer cents, while the order, split and refund inputs carry their amounts as double. Values
  // cannot be passed between them without conversion.
  std::int64_t amount_cents = 0;
  std::int64_t vat_cents = 0;
  std::string payment_method;
  // Separate from payment_method, and neither sets the other: a sender that leaves this key out
  // gets false whatever the method is.
  bool from_drawer = false;
  std::optional<std::string> paid_to;
  std::optional<std::string> note;
  std::optional<std::string> idem_uid;

  static constexpr std::string_view kRecordName = "ExpenseInput";
  template <class V>
  static void fields(V& v) {
    v.optional("business_id", &ExpenseInput::business_id);
    v.required("supplier", &ExpenseInput::supplier);
    v.optional("invoice_no", &ExpenseInput::invoice_no);
    v.required("category", &ExpenseInput::category);
    v.required("amount_cents", &ExpenseInput::amount_cents);
    // An expense sent without VAT and one sent with a VAT of 0 read alike.
    v.defaulted("vat_cents", &ExpenseInput::vat_cents, std::int64_t{0});
    v.required("payment_method", &ExpenseInput::payment_method);
    v.defaulted("from_drawer", &ExpenseInput::from_drawer, false);
    v.optional("paid_to", &ExpenseInput::paid_to);
    v.optional("note", &ExpenseInput::note);
    v.optional("idem_uid", &ExpenseInput::idem_uid);
  }
  friend bool operator==(const ExpenseInput&, const ExpenseInput&) = default;
};

// ---- menu ----

struct CategoryInput {
  std::string name;
  std::optional<std::string> station;
  std::int64_t sort_order = 0;
  bool is_active = true;

  static constexpr std::string_view kRecordName = "CategoryInput";
  template <class V>
  static void fields(V& v) {
    // No key of this record is required, so an empty object reads without error as an unnamed,
    // active category with sort order 0 and no station. A missing name therefore reaches the
    // command as empty text.
    v.defaulted("name", &CategoryInput::name, std::string_view());
    v.optional("station", &CategoryInput::station);
    v.defaulted("sort_order", &CategoryInput::sort_order, std::int64_t{0});
    // Left out means true. An edit that omits the key for an inactive category arrives as active,
    // so senders have to repeat the current state.
    v.defaulted("is_active", &CategoryInput::is_active, true);
  }
  friend bool operator==(const CategoryInput&, const CategoryInput&) = default;
};

struct MenuItemInput {
  std::optional<std::int64_t> category_id;
  std::string name;
  // A double next to the integer cost_cents; do not assume the two share a unit when working out a
  // margin.
  double price = 0;
  bool is_available = true;
  std::int64_t sort_order = 0;
  bool is_box_menu = false;
  bool no_solo_ticket = false;
  std::optional<std::int64_t> business_id;
  std::int64_t cost_cents = 0;

  static constexpr std::string_view kRecordName = "MenuItemInput";
  template <class V>
  static void fields(V& v) {
    v.optional("category_id", &MenuItemInput::category_id);
    v.defaulted("name", &MenuItemInput::name, std::string_view());
    v.defaulted("price", &MenuItemInput::price, 0.0);
    // The one flag here that falls back to true; is_box_menu and no_solo_ticket fall back to
    // false. As in CategoryInput, an omitted key cannot be told from the fallback sent on purpose.
    v.defaulted("is_available", &MenuItemInput::is_available, true);
    v.defaulted("sort_order", &MenuItemInput::sort_order, std::int64_t{0});
    v.defaulted("is_box_menu", &MenuItemInput::is_box_menu, false);
    v.defaulted("no_solo_ticket", &MenuItemInput::no_solo_ticket, false);
    v.optional("business_id", &MenuItemInput::business_id);
    v.defaulted("cost_cents", &MenuItemInput::cost_cents, std::int64_t{0});
  }
  friend bool operator==(const MenuItemInput&, const MenuItemInput&) = default;
};

// ---- stock and recipes ----

inline constexpr std::string_view kDefaultStockUnit = "adet";
// Named once because CountLine uses it both as member initialiser and as reading fallback, which
// have to match.
inline constexpr std::string_view kDefaultCountReason = "count_adjustment";

struct StockItemInput {
  std::optional<std::string> sku;
  std::string name;
  // Braces are needed: the std::string constructor taking a string_view is explicit, so
  // initialising with = would not compile.
  std::string unit{kDefaultStockUnit};
  double qty_on_hand = 0;
  // No threshold differs from a threshold of 0, which is why this is optional while the quantity
  // and cost beside it fall back to 0.
  std::optional<double> low_threshold;
  std::int64_t unit_cost_cents = 0;

  static constexpr std::string_view kRecordName = "StockItemInput";
  template <class V>
  static void fields(V& v) {
    v.optional("sku", &StockItemInput::sku);
    v.defaulted("name", &StockItemInput::name, std::string_view());
    v.defaulted("unit", &StockItemInput::unit, kDefaultStockUnit);
    v.defaulted("qty_on_hand", &StockItemInput::qty_on_hand, 0.0);
    v.optional("low_threshold", &StockItemInput::low_threshold);
    v.defaulted("unit_cost_cents", &StockItemInput::unit_cost_cents, std::int64_t{0});
  }
  friend bool operator==(const StockItemInput&, const StockItemInput&) = default;
};

struct CountLine {
  std::int64_t stock_item_id = 0;
  double counted_qty = 0;
  std::string reason{kDefaultCountReason};

  static constexpr std::string_view kRecordName = "CountLine";
  template <class V>
  static void fields(V& v) {
    v.required("stock_item_id", &CountLine::stock_item_id);
    // Required, where qty_on_hand of StockItemInput falls back to 0: a forgotten count must not
    // pass for a count of zero.
    v.required("counted_qty", &CountLine::counted_qty);
    v.defaulted("reason", &CountLine::reason, kDefaultCountReason);
  }
  friend bool operator==(const CountLine&, const CountLine&) = default;
};

// One ingredient of a menu item; also the answer form of a stored recipe line.
struct RecipeLine {
  // The menu item itself is not in the record, so whoever handles a list of these lines needs its
  // id from elsewhere.
  std::int64_t stock_item_id = 0;
  double qty_per_unit = 0;

  static constexpr std::string_view kRecordName = "RecipeLine";
  template <class V>
  static void fields(V& v) {
    v.required("stock_item_id", &RecipeLine::stock_item_id);
    v.required("qty_per_unit", &RecipeLine::qty_per_unit);
  }
  friend bool operator==(const RecipeLine&, const RecipeLine&) = default;
};

// ---- customer accounts ----

struct ArAccountInput {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> note;

  static constexpr std::string_view kRecordName = "ArAccountInput";
  template <class V>
  static void fields(V& v) {
    v.defaulted("name", &ArAccountInput::name, std::string_view());
    // Null and a missing key both leave the phone empty, so an edit cannot distinguish clearing it
    // from not mentioning it. The same goes for the note.
    v.optional("phone", &ArAccountInput::phone);
    v.optional("note", &ArAccountInput::note);
  }
  friend bool operator==(const ArAccountInput&, const ArAccountInput&) = default;
};

// ---- reports ----

// The one record whose keys are camelCase, as the report page sends them.
struct FilteredReportArgs {
  std::string from_day;
  std::optional<std::string> to_day;
  std::optional<std::int64_t> business_id;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> pay_method;
  std::optional<std::string> group_by;
  // Three states: absent, false and true. Testing the optional itself asks only whether the key
  // was sent, so a sent false would pass such a test; read the value.
  std::optional<bool> include_box_drinks;

  static constexpr std::string_view kRecordName = "FilteredReportArgs";
  template <class V>
  static void fields(V& v) {
    // The key differs from the member name, and only the key counts. Sending from_day leaves the
    // required fromDay missing, while sending to_day is ignored as unknown and the report runs
    // without an end day being noticed as lost.
    v.required("fromDay", &FilteredReportArgs::from_day);
    v.optional("toDay", &FilteredReportArgs::to_day);
    v.optional("businessId", &FilteredReportArgs::business_id);
    v.optional("categoryId", &FilteredReportArgs::category_id);
    v.optional("payMethod", &FilteredReportArgs::pay_method);
    v.optional("groupBy", &FilteredReportArgs::group_by);
    v.optional("includeBoxDrinks", &FilteredReportArgs::include_box_drinks);
  }
  friend bool operator==(const FilteredReportArgs&, const FilteredReportArgs&) = default;
};

}  // namespace morvika::pos
