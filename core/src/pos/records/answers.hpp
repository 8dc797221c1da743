// The records that command answers carry, shared by the commands of every subsystem: each is written
// compact with every key in its declared order and absent values as null; decimals keep a fractional part
// (12.0). The owning stores fill them from their rows; the form here is the contract with the interface.
// Order lines and their modifiers are in order_lines.hpp; the agent configuration is config::Config.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos/records/order_lines.hpp"
#include "util/record.hpp"

namespace morvika::pos {

// One database backup file.
struct BackupInfo {
  std::string path;
  std::string created_at;
  // A 64-bit count, so files beyond 4 GiB fit; being an integer, it is written without a
  // fractional part.
  std::uint64_t size_bytes = 0;
  // Nothing in the record ties copied_to to extra_error: either, both or neither may be present,
  // so a reader tests each for null by itself.
  std::optional<std::string> copied_to;
  std::optional<std::string> extra_error;
  std::optional<std::string> sha256;

  static constexpr std::string_view kRecordName = "BackupInfo";
  // The one list that tells a visitor the record's keys, their order and which may be null. It
  // hands over member pointers instead of values, so it needs no instance. A new member left out
  // here would be missing from the record without a compile error, although operator== would still
  // compare it. The records below follow the same pattern.
  template <class V>
  static void fields(V& v) {
    v.required("path", &BackupInfo::path);
    v.required("created_at", &BackupInfo::created_at);
    v.required("size_bytes", &BackupInfo::size_bytes);
    v.optional("copied_to", &BackupInfo::copied_to);
    v.optional("extra_error", &BackupInfo::extra_error);
    v.optional("sha256", &BackupInfo::sha256);
  }
  // Compares member by member, with nulls equal to nulls. In the records below that hold decimals
  // the comparison is exact, without a kuruş tolerance.
  friend bool operator==(const BackupInfo&, const BackupInfo&) = default;
};

// A cashier or manager; permission flags that were never set stay null (not false).
struct StaffMember {
  std::int64_t id = 0;
  std::string name;
  std::string role;
  // Starts false, so a member whose row was not fully read does not pass for active; the menu and
  // business records start their flags at true.
  bool is_active = false;
  std::string created_at;
  std::optional<bool> can_void;
  std::optional<bool> can_reports;
  std::optional<bool> can_close_day;
  std::optional<std::int64_t> cloud_user_id;
  // The two limits use different units: this one is a whole number of hundredths, the next a
  // percentage that may have decimals.
  std::optional<std::int64_t> comp_limit_cents;
  // The discount guard lets a member without a limit pass, so null and 0.0 are opposites: with 0.0
  // a 5 percent discount already needs a manager's PIN. With a limit of 10.0, an 10.0005 percent
  // discount passes and 12 percent does not.
  std::optional<double> discount_max_pct;

  static constexpr std::string_view kRecordName = "StaffMember";
  template <class V>
  static void fields(V& v) {
    v.required("id", &StaffMember::id);
    v.required("name", &StaffMember::name);
    v.required("role", &StaffMember::role);
    v.required("is_active", &StaffMember::is_active);
    v.required("created_at", &StaffMember::created_at);
    v.optional("can_void", &StaffMember::can_void);
    v.optional("can_reports", &StaffMember::can_reports);
    v.optional("can_close_day", &StaffMember::can_close_day);
    v.optional("cloud_user_id", &StaffMember::cloud_user_id);
    v.optional("comp_limit_cents", &StaffMember::comp_limit_cents);
    v.optional("discount_max_pct", &StaffMember::discount_max_pct);
  }
  friend bool operator==(const StaffMember&, const StaffMember&) = default;
};

// One expense with its supplier, category and amounts. The day session, the cash movement and the
// staff member are optional references held as ids, so an expense can be carried without any of
// them.
struct Expense {
  std::int64_t local_id = 0;
  std::string uid;
  std::optional<std::int64_t> day_session_id;
  // Not optional, so an unset business goes out as the number 0 and not as null, unlike the ids
  // around it.
  std::int64_t business_id = 0;
  std::string supplier;
  std::optional<std::string> invoice_no;
  std::string category;
  // Whole hundredths, so 12.50 is held as 1250 and sums stay exact; the order and account records
  // further down hold decimal lira instead. Mixing the two without a factor of 100 gives wrong
  // figures.
  std::int64_t amount_cents = 0;
  std::int64_t vat_cents = 0;
  std::string payment_method;
  bool from_drawer = false;
  std::optional<std::string> paid_to;
  // The record does not keep this in step with from_drawer; code that sets one has to see to the
  // other.
  std::optional<std::int64_t> cash_movement_id;
  std::optional<std::int64_t> staff_id;
  // Carried beside the id so that the reader can show a name without a staff lookup; each of the
  // two can be null on its own.
  std::optional<std::string> staff_name;
  std::optional<std::string> note;
  std::string created_at;

  static constexpr std::string_view kRecordName = "Expense";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &Expense::local_id);
    v.required("uid", &Expense::uid);
    v.optional("day_session_id", &Expense::day_session_id);
    v.required("business_id", &Expense::business_id);
    v.required("supplier", &Expense::supplier);
    v.optional("invoice_no", &Expense::invoice_no);
    v.required("category", &Expense::category);
    v.required("amount_cents", &Expense::amount_cents);
    v.required("vat_cents", &Expense::vat_cents);
    v.required("payment_method", &Expense::payment_method);
    v.required("from_drawer", &Expense::from_drawer);
    v.optional("paid_to", &Expense::paid_to);
    v.optional("cash_movement_id", &Expense::cash_movement_id);
    v.optional("staff_id", &Expense::staff_id);
    v.optional("staff_name", &Expense::staff_name);
    v.optional("note", &Expense::note);
    v.required("created_at", &Expense::created_at);
  }
  friend bool operator==(const Expense&, const Expense&) = default;
};

// One stock item, with quantities as decimals and its cost as an integer. The uid, server_id and
// sku may all be null, which leaves local_id as the identifier a reader can count on.
struct StockItem {
  std::int64_t local_id = 0;
  std::optional<std::string> uid;
  std::optional<std::int64_t> server_id;
  std::optional<std::string> sku;
  std::string name;
  std::string unit;
  // A decimal, so part units such as 0.25 can be held; compare it with a tolerance after
  // arithmetic, since sums of decimals are not exact.
  double qty_on_hand = 0;
  // Null means that no threshold is given, which a reader must keep apart from a threshold of 0.0.
  std::optional<double> low_threshold;
  // The cost of one unit in whole hundredths: 2.5 units at 1200 are worth 3000, that is 30.00. A
  // cost finer than one hundredth cannot be expressed.
  std::int64_t unit_cost_cents = 0;
  std::int64_t rev = 0;
  std::string source;
  std::string updated_at;

  static constexpr std::string_view kRecordName = "StockItem";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &StockItem::local_id);
    v.optional("uid", &StockItem::uid);
    v.optional("server_id", &StockItem::server_id);
    v.optional("sku", &StockItem::sku);
    v.required("name", &StockItem::name);
    v.required("unit", &StockItem::unit);
    v.required("qty_on_hand", &StockItem::qty_on_hand);
    v.optional("low_threshold", &StockItem::low_threshold);
    v.required("unit_cost_cents", &StockItem::unit_cost_cents);
    v.required("rev", &StockItem::rev);
    v.required("source", &StockItem::source);
    v.required("updated_at", &StockItem::updated_at);
  }
  friend bool operator==(const StockItem&, const StockItem&) = default;
};

// One line of a finalised count: what the system held, what was counted (rounded to kuruş precision), the
// change booked (0: nothing) and the purchase value in kuruş of a shortfall.
struct CountResultLine {
  std::int64_t stock_item_id = 0;
  double system_qty = 0;
  double counted_qty = 0;
  // Take the booked change from here instead of subtracting the two quantities again: in binary
  // decimals 0.3 − 0.1 gives 0.19999999999999998, which would show a false remainder.
  double diff = 0;
  std::int64_t waste_cents = 0;

  static constexpr std::string_view kRecordName = "CountResultLine";
  template <class V>
  static void fields(V& v) {
    v.required("stock_item_id", &CountResultLine::stock_item_id);
    v.required("system_qty", &CountResultLine::system_qty);
    v.required("counted_qty", &CountResultLine::counted_qty);
    v.required("diff", &CountResultLine::diff);
    v.required("waste_cents", &CountResultLine::waste_cents);
  }
  friend bool operator==(const CountResultLine&, const CountResultLine&) = default;
};

// One menu category. Its station may be null, while the position and the active flag are present
// in each answer.
struct MenuCategory {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> station;
  std::int64_t sort_order = 0;
  // Starts true, so a category stays active unless the code that fills it says otherwise.
  bool is_active = true;

  static constexpr std::string_view kRecordName = "MenuCategory";
  template <class V>
  static void fields(V& v) {
    v.required("id", &MenuCategory::id);
    v.required("name", &MenuCategory::name);
    v.optional("station", &MenuCategory::station);
    v.required("sort_order", &MenuCategory::sort_order);
    v.required("is_active", &MenuCategory::is_active);
  }
  friend bool operator==(const MenuCategory&, const MenuCategory&) = default;
};

// One option of a modifier group; MenuModifierGroup holds these by value, so this type has to be
// declared before it.
struct MenuModifier {
  std::int64_t id = 0;
  std::string name;
  // A signed decimal, so the type admits an option that lowers the price as well as one that
  // raises it.
  double price_delta = 0;
  bool is_default = false;
  std::int64_t max_qty = 0;

  static constexpr std::string_view kRecordName = "MenuModifier";
  template <class V>
  static void fields(V& v) {
    v.required("id", &MenuModifier::id);
    v.required("name", &MenuModifier::name);
    v.required("price_delta", &MenuModifier::price_delta);
    v.required("is_default", &MenuModifier::is_default);
    v.required("max_qty", &MenuModifier::max_qty);
  }
  friend bool operator==(const MenuModifier&, const MenuModifier&) = default;
};

// A group of options with its selection bounds. The required flag, the minimum and the maximum are
// three separate values, and the record does not check them against each other, for example that
// the minimum stays within the maximum.
struct MenuModifierGroup {
  std::int64_t id = 0;
  std::string name;
  std::string type;
  bool is_required = false;
  std::int64_t min_select = 0;
  std::int64_t max_select = 0;
  // The order of the options is part of the data: the same options in another order compare
  // unequal. A group without options holds an empty vector, not an absent value.
  std::vector<MenuModifier> options;

  static constexpr std::string_view kRecordName = "MenuModifierGroup";
  template <class V>
  static void fields(V& v) {
    v.required("id", &MenuModifierGroup::id);
    v.required("name", &MenuModifierGroup::name);
    v.required("type", &MenuModifierGroup::type);
    v.required("is_required", &MenuModifierGroup::is_required);
    v.required("min_select", &MenuModifierGroup::min_select);
    v.required("max_select", &MenuModifierGroup::max_select);
    v.required("options", &MenuModifierGroup::options);
  }
  friend bool operator==(const MenuModifierGroup&, const MenuModifierGroup&) = default;
};

// One menu item with its modifier groups and their options nested inside, three levels deep, so a
// single answer carries the whole tree and no second lookup by id is needed.
struct MenuItemView {
  std::int64_t id = 0;
  std::optional<std::int64_t> category_id;
  std::string name;
  // A decimal amount, while cost_cents below counts hundredths: a price of 45.0 with a cost of
  // 1800 leaves 27.0, and subtracting them directly would give nonsense.
  double price = 0;
  bool is_available = true;
  std::int64_t sort_order = 0;
  std::vector<MenuModifierGroup> modifier_groups;
  bool is_box_menu = false;
  bool no_solo_ticket = false;
  std::int64_t business_id = 0;
  std::int64_t cost_cents = 0;
  // The two image references are independent and may both be null; image_rev is present even then,
  // starting at 0.
  std::optional<std::string> image_url;
  std::int64_t image_rev = 0;
  std::optional<std::string> image_local;

  static constexpr std::string_view kRecordName = "MenuItemView";
  template <class V>
  static void fields(V& v) {
    v.required("id", &MenuItemView::id);
    v.optional("category_id", &MenuItemView::category_id);
    v.required("name", &MenuItemView::name);
    v.required("price", &MenuItemView::price);
    v.required("is_available", &MenuItemView::is_available);
    v.required("sort_order", &MenuItemView::sort_order);
    v.required("modifier_groups", &MenuItemView::modifier_groups);
    v.required("is_box_menu", &MenuItemView::is_box_menu);
    v.required("no_solo_ticket", &MenuItemView::no_solo_ticket);
    v.required("business_id", &MenuItemView::business_id);
    v.required("cost_cents", &MenuItemView::cost_cents);
    v.optional("image_url", &MenuItemView::image_url);
    v.required("image_rev", &MenuItemView::image_rev);
    v.optional("image_local", &MenuItemView::image_local);
  }
  friend bool operator==(const MenuItemView&, const MenuItemView&) = default;
};

// One item a box menu includes, as the cloud writes the list into `companions_json`: the included item's
// global uid (never a local id) and how many of it one box menu holds.
struct Companion {
  std::string menu_item_uid;
  double qty = 1;

  static constexpr std::string_view kRecordName = "Companion";
  template <class V>
  static void fields(V& v) {
    v.required("menu_item_uid", &Companion::menu_item_uid);
    // The default of 1 stands both here and in the member initialiser. Change them together, or a
    // companion built in code and one filled from this default would differ.
    v.defaulted("qty", &Companion::qty, 1.0);
  }
  friend bool operator==(const Companion&, const Companion&) = default;
};

// A saved or parked cart; `lines_json` is the cart's lines as a JSON document carried as a string.
struct CartDraft {
  std::int64_t id = 0;
  std::optional<std::string> label;
  std::string status;
  std::string mode;
  // As a string inside a JSON record the document is escaped, so a reader parses twice: first the
  // record, then this text. Equality works on the text too, so "[1,2]" and "[1, 2]" make two
  // drafts unequal.
  std::string lines_json;
  std::optional<std::int64_t> staff_id;
  std::string created_at;
  std::string updated_at;

  static constexpr std::string_view kRecordName = "CartDraft";
  template <class V>
  static void fields(V& v) {
    v.required("id", &CartDraft::id);
    v.optional("label", &CartDraft::label);
    v.required("status", &CartDraft::status);
    v.required("mode", &CartDraft::mode);
    v.required("lines_json", &CartDraft::lines_json);
    v.optional("staff_id", &CartDraft::staff_id);
    v.required("created_at", &CartDraft::created_at);
    v.required("updated_at", &CartDraft::updated_at);
  }
  friend bool operator==(const CartDraft&, const CartDraft&) = default;
};

// A customer account; amounts in lira.
struct ArAccount {
  std::int64_t local_id = 0;
  std::string uid;
  std::string name;
  std::optional<std::string> phone;
  // Decimal lira, not hundredths, and exact in equality: a balance of 0.1 + 0.2 does not equal one
  // of 0.3.
  double balance = 0;
  std::optional<std::string> note;
  std::string created_at;
  std::string updated_at;
  // Null and 0.0 are different answers here as well: the first says that no limit is given, the
  // second gives a limit of zero.
  std::optional<double> credit_limit;

  static constexpr std::string_view kRecordName = "ArAccount";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &ArAccount::local_id);
    v.required("uid", &ArAccount::uid);
    v.required("name", &ArAccount::name);
    v.optional("phone", &ArAccount::phone);
    v.required("balance", &ArAccount::balance);
    v.optional("note", &ArAccount::note);
    v.required("created_at", &ArAccount::created_at);
    v.required("updated_at", &ArAccount::updated_at);
    v.optional("credit_limit", &ArAccount::credit_limit);
  }
  friend bool operator==(const ArAccount&, const ArAccount&) = default;
};

// One stored line of an order.
struct OrderItem {
  std::int64_t local_id = 0;
  std::optional<std::int64_t> menu_item_id;
  bool no_solo_ticket = false;
  // The name is held in the line itself and cannot be null, so a line whose menu_item_id is null
  // can still be shown.
  std::string name_snapshot;
  std::int64_t qty = 0;
  double unit_price = 0;
  std::vector<SelectedModifier> modifiers;
  // Carried as stored, not worked out again from unit_price and qty. The item check of a split
  // bill divides the stored line total by the quantity to value a share.
  double line_total = 0;
  std::optional<std::string> line_note;
  std::string station;
  // The text "void" has consequences outside this record: the split close leaves such lines out of
  // what can be shared among the parts.
  std::string status;
  std::optional<std::string> pay_method;
  std::optional<std::string> allergens;
  std::optional<std::string> allergy_note;
  std::int64_t course = 0;
  std::string service_type;
  std::int64_t business_id = 0;
  std::int64_t cost_cents = 0;

  static constexpr std::string_view kRecordName = "OrderItem";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &OrderItem::local_id);
    v.optional("menu_item_id", &OrderItem::menu_item_id);
    v.required("no_solo_ticket", &OrderItem::no_solo_ticket);
    v.required("name_snapshot", &OrderItem::name_snapshot);
    v.required("qty", &OrderItem::qty);
    v.required("unit_price", &OrderItem::unit_price);
    v.required("modifiers", &OrderItem::modifiers);
    v.required("line_total", &OrderItem::line_total);
    v.optional("line_note", &OrderItem::line_note);
    v.required("station", &OrderItem::station);
    v.required("status", &OrderItem::status);
    v.optional("pay_method", &OrderItem::pay_method);
    v.optional("allergens", &OrderItem::allergens);
    v.optional("allergy_note", &OrderItem::allergy_note);
    v.required("course", &OrderItem::course);
    v.required("service_type", &OrderItem::service_type);
    v.required("business_id", &OrderItem::business_id);
    v.required("cost_cents", &OrderItem::cost_cents);
  }
  friend bool operator==(const OrderItem&, const OrderItem&) = default;
};

// One stored order with its lines; amounts in lira.
struct Order {
  std::int64_t local_id = 0;
  std::optional<std::int64_t> server_id;
  std::int64_t local_order_no = 0;
  std::string local_order_ref;
  // A "void" order takes its lines with it in the split close, whatever status the lines
  // themselves have.
  std::string status;
  double subtotal = 0;
  double total = 0;
  std::string currency;
  std::optional<std::string> customer_note;
  std::string created_at;
  std::optional<std::string> printed_at;
  std::optional<std::string> customer_name;
  std::optional<std::string> payment_method;
  std::optional<std::string> payment_status;
  std::optional<std::string> queue_status;
  std::optional<std::int64_t> queue_no;
  std::optional<std::string> day;
  // The same three methods as PaymentSplit, but nullable: null says that no such part is given,
  // while 0.0 is a stated amount.
  std::optional<double> cash_amount;
  std::optional<double> card_amount;
  std::optional<double> meal_card_amount;
  std::optional<std::string> meal_card_provider;
  std::optional<std::string> discount_type;
  // The value as entered, to be read with discount_type, whereas discount_applied is the amount
  // taken off. On a subtotal of 200.0, "yuzde" with 10.0 takes off 20.0 and "tutar" with 10.0
  // takes off 10.0.
  double discount_value = 0;
  double discount_applied = 0;
  std::string source;
  // A nested record that is null as a whole when there is no delivery, so a reader tests this
  // before its texts.
  std::optional<DeliveryInfo> delivery;
  std::optional<std::int64_t> campaign_id;
  std::optional<std::string> campaign_name;
  // Not optional: an order without refunds sends 0.0, so sums over orders need no null test.
  double refunded_total = 0;
  std::vector<OrderItem> items;

  static constexpr std::string_view kRecordName = "Order";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &Order::local_id);
    v.optional("server_id", &Order::server_id);
    v.required("local_order_no", &Order::local_order_no);
    v.required("local_order_ref", &Order::local_order_ref);
    v.required("status", &Order::status);
    v.required("subtotal", &Order::subtotal);
    v.required("total", &Order::total);
    v.required("currency", &Order::currency);
    v.optional("customer_note", &Order::customer_note);
    v.required("created_at", &Order::created_at);
    v.optional("printed_at", &Order::printed_at);
    v.optional("customer_name", &Order::customer_name);
    v.optional("payment_method", &Order::payment_method);
    v.optional("payment_status", &Order::payment_status);
    v.optional("queue_status", &Order::queue_status);
    v.optional("queue_no", &Order::queue_no);
    v.optional("day", &Order::day);
    v.optional("cash_amount", &Order::cash_amount);
    v.optional("card_amount", &Order::card_amount);
    v.optional("meal_card_amount", &Order::meal_card_amount);
    v.optional("meal_card_provider", &Order::meal_card_provider);
    v.optional("discount_type", &Order::discount_type);
    v.required("discount_value", &Order::discount_value);
    v.required("discount_applied", &Order::discount_applied);
    v.required("source", &Order::source);
    v.optional("delivery", &Order::delivery);
    v.optional("campaign_id", &Order::campaign_id);
    v.optional("campaign_name", &Order::campaign_name);
    v.required("refunded_total", &Order::refunded_total);
    v.required("items", &Order::items);
  }
  friend bool operator==(const Order&, const Order&) = default;
};

// One business. The local id and the uid are present in each answer, while server_id and
// printer_target may be null.
struct Business {
  std::int64_t id = 0;
  std::string name;
  std::string short_code;
  std::string color;
  // Starts true like the menu flags, so code that fills the record must set it for an inactive
  // business.
  bool is_active = true;
  std::int64_t sort_order = 0;
  std::optional<std::int64_t> server_id;
  std::string uid;
  std::optional<std::string> printer_target;

  static constexpr std::string_view kRecordName = "Business";
  template <class V>
  static void fields(V& v) {
    v.required("id", &Business::id);
    v.required("name", &Business::name);
    v.required("short_code", &Business::short_code);
    v.required("color", &Business::color);
    v.required("is_active", &Business::is_active);
    v.required("sort_order", &Business::sort_order);
    v.optional("server_id", &Business::server_id);
    v.required("uid", &Business::uid);
    v.optional("printer_target", &Business::printer_target);
  }
  friend bool operator==(const Business&, const Business&) = default;
};

// One business day; amounts in lira.
struct DaySession {
  std::int64_t id = 0;
  std::int64_t z_no = 0;
  std::string opened_at;
  std::optional<std::string> closed_at;
  double opening_float = 0;
  // The counted and expected figures are nullable so that a day not yet counted differs from one
  // counted at nothing: null means no count, 0.0 an empty drawer.
  std::optional<double> counted_cash;
  std::optional<double> expected_cash;
  std::optional<double> over_short;
  std::optional<std::string> note;
  std::optional<double> counted_card;
  std::optional<double> counted_meal_card;
  std::optional<std::string> variance_reason;
  // An id without a name beside it, unlike Expense, which carries staff_name too; showing the
  // approver takes a lookup.
  std::optional<std::int64_t> variance_approved_by;

  static constexpr std::string_view kRecordName = "DaySession";
  template <class V>
  static void fields(V& v) {
    v.required("id", &DaySession::id);
    v.required("z_no", &DaySession::z_no);
    v.required("opened_at", &DaySession::opened_at);
    v.optional("closed_at", &DaySession::closed_at);
    v.required("opening_float", &DaySession::opening_float);
    v.optional("counted_cash", &DaySession::counted_cash);
    v.optional("expected_cash", &DaySession::expected_cash);
    v.optional("over_short", &DaySession::over_short);
    v.optional("note", &DaySession::note);
    v.optional("counted_card", &DaySession::counted_card);
    v.optional("counted_meal_card", &DaySession::counted_meal_card);
    v.optional("variance_reason", &DaySession::variance_reason);
    v.optional("variance_approved_by", &DaySession::variance_approved_by);
  }
  friend bool operator==(const DaySession&, const DaySession&) = default;
};

// One business's share of a card payment intent (camelCase keys, as the payment page reads them).
struct PaymentIntentLeg {
  std::int64_t business_id = 0;
  // The name, short code and colour travel with the leg, so the page can draw it without loading
  // the Business record.
  std::string business_name;
  std::string short_code;
  std::string color;
  std::int64_t amount_cents = 0;
  std::string status;
  std::optional<std::string> confirmed_at;
  std::optional<std::int64_t> confirmed_by_staff_id;

  static constexpr std::string_view kRecordName = "PaymentIntentLeg";
  template <class V>
  static void fields(V& v) {
    // The key is spelled out apart from the member name, so renaming a member leaves the answer
    // unchanged, while altering a key breaks the page that reads it.
    v.required("businessId", &PaymentIntentLeg::business_id);
    v.required("businessName", &PaymentIntentLeg::business_name);
    v.required("shortCode", &PaymentIntentLeg::short_code);
    v.required("color", &PaymentIntentLeg::color);
    v.required("amountCents", &PaymentIntentLeg::amount_cents);
    v.required("status", &PaymentIntentLeg::status);
    v.optional("confirmedAt", &PaymentIntentLeg::confirmed_at);
    v.optional("confirmedByStaffId", &PaymentIntentLeg::confirmed_by_staff_id);
  }
  friend bool operator==(const PaymentIntentLeg&, const PaymentIntentLeg&) = default;
};

// A card payment split over businesses (camelCase keys).
struct PaymentIntent {
  std::int64_t id = 0;
  std::string uid;
  std::string scope;
  std::int64_t session_local_id = 0;
  // An intent names its check in each case but an order only where one applies, so this may be
  // null while session_local_id may not.
  std::optional<std::int64_t> order_local_id;
  std::string method;
  std::string status;
  // The record does not verify that the legs add up to this: legs of 7000 and 5000 belong under
  // 12000, and code that changes a leg has to keep the total in step.
  std::int64_t total_cents = 0;
  std::vector<PaymentIntentLeg> legs;
  std::string created_at;
  std::string updated_at;

  static constexpr std::string_view kRecordName = "PaymentIntent";
  template <class V>
  static void fields(V& v) {
    v.required("id", &PaymentIntent::id);
    v.required("uid", &PaymentIntent::uid);
    v.required("scope", &PaymentIntent::scope);
    v.required("sessionLocalId", &PaymentIntent::session_local_id);
    v.optional("orderLocalId", &PaymentIntent::order_local_id);
    v.required("method", &PaymentIntent::method);
    v.required("status", &PaymentIntent::status);
    v.required("totalCents", &PaymentIntent::total_cents);
    v.required("legs", &PaymentIntent::legs);
    v.required("createdAt", &PaymentIntent::created_at);
    v.required("updatedAt", &PaymentIntent::updated_at);
  }
  friend bool operator==(const PaymentIntent&, const PaymentIntent&) = default;
};

// What has been paid on a check and what remains; amounts in lira.
struct SessionPaymentStatus {
  double total = 0;
  double online_paid = 0;
  double prepaid = 0;
  // Sent as a figure of its own, so the interface shows it without repeating the settlement
  // arithmetic.
  double remaining = 0;
  bool closed = false;

  static constexpr std::string_view kRecordName = "SessionPaymentStatus";
  template <class V>
  static void fields(V& v) {
    v.required("total", &SessionPaymentStatus::total);
    v.required("online_paid", &SessionPaymentStatus::online_paid);
    v.required("prepaid", &SessionPaymentStatus::prepaid);
    v.required("remaining", &SessionPaymentStatus::remaining);
    v.required("closed", &SessionPaymentStatus::closed);
  }
  friend bool operator==(const SessionPaymentStatus&, const SessionPaymentStatus&) = default;
};

// A check's payments summed by method and meal-card provider.
struct PaymentBreakdownRow {
  std::string method;
  double amount = 0;
  // Part of the grouping: 120.0 on one meal card and 80.0 on another stay two rows with the same
  // method, so a reader looking for the method's total has to add them up.
  std::optional<std::string> meal_card_provider;

  static constexpr std::string_view kRecordName = "PaymentBreakdownRow";
  template <class V>
  static void fields(V& v) {
    v.required("method", &PaymentBreakdownRow::method);
    v.required("amount", &PaymentBreakdownRow::amount);
    v.optional("meal_card_provider", &PaymentBreakdownRow::meal_card_provider);
  }
  friend bool operator==(const PaymentBreakdownRow&, const PaymentBreakdownRow&) = default;
};

// Row counts of a CSV import.
struct ImportTotals {
  // The three counts are unsigned, so subtracting a larger one from a smaller wraps round to a
  // huge number instead of going negative.
  std::uint64_t create = 0;
  std::uint64_t update = 0;
  std::uint64_t skip = 0;

  static constexpr std::string_view kRecordName = "ImportTotals";
  template <class V>
  static void fields(V& v) {
    v.required("create", &ImportTotals::create);
    v.required("update", &ImportTotals::update);
    v.required("skip", &ImportTotals::skip);
  }
  friend bool operator==(const ImportTotals&, const ImportTotals&) = default;
};

// One row of a count breakdown.
struct LabelCount {
  std::string label;
  std::int64_t count = 0;

  static constexpr std::string_view kRecordName = "LabelCount";
  template <class V>
  static void fields(V& v) {
    v.required("label", &LabelCount::label);
    v.required("count", &LabelCount::count);
  }
  friend bool operator==(const LabelCount&, const LabelCount&) = default;
};

// What a refund gave back, and what can still be refunded on its order.
struct RefundCreated {
  std::string method;
  std::int64_t refund_local_id = 0;
  std::int64_t order_local_id = 0;
  double amount = 0;
  // The refund is already deducted: with 100.0 still refundable, an amount of 30.0 leaves 70.0
  // here, and subtracting the amount again would count it twice.
  double remaining_after = 0;

  static constexpr std::string_view kRecordName = "RefundCreated";
  template <class V>
  static void fields(V& v) {
    v.required("method", &RefundCreated::method);
    v.required("refund_local_id", &RefundCreated::refund_local_id);
    v.required("order_local_id", &RefundCreated::order_local_id);
    v.required("amount", &RefundCreated::amount);
    v.required("remaining_after", &RefundCreated::remaining_after);
  }
  friend bool operator==(const RefundCreated&, const RefundCreated&) = default;
};

}  // namespace morvika::pos
