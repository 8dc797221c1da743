// The records of a table check ("adisyon") as the store reads it and the commands, printing and the
// interface use it: the check itself, the orders other devices and QR ordering placed for its table, and
// what its box menus cover. JSON keys are the field names, written in declared order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos/records/answers.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::pos {

// One line of a remote order as the cloud sends it in `items_json`.
struct RemoteOrderItem {
  std::string name_snapshot;
  std::int64_t qty = 0;
  double unit_price = 0;
  double line_total = 0;
  std::optional<std::string> line_note;
  std::optional<std::string> station;
  std::optional<std::string> status;
  std::optional<std::string> menu_item_uid;
  std::vector<Json> modifiers;  // passed on as the cloud wrote them
  std::string service_type{kDefaultServiceType};

  static constexpr std::string_view kRecordName = "RemoteOrderItem";
  template <class V>
  static void fields(V& v) {
    v.required("name_snapshot", &RemoteOrderItem::name_snapshot);
    v.required("qty", &RemoteOrderItem::qty);
    v.required("unit_price", &RemoteOrderItem::unit_price);
    v.required("line_total", &RemoteOrderItem::line_total);
    v.optional("line_note", &RemoteOrderItem::line_note);
    v.optional("station", &RemoteOrderItem::station);
    v.optional("status", &RemoteOrderItem::status);
    v.optional("menu_item_uid", &RemoteOrderItem::menu_item_uid);
    v.defaulted("modifiers", &RemoteOrderItem::modifiers, std::vector<Json>{});
    v.defaulted("service_type", &RemoteOrderItem::service_type, kDefaultServiceType);
  }
  friend bool operator==(const RemoteOrderItem&, const RemoteOrderItem&) = default;
};

// An order of the cloud for one of the device's tables (waiters' devices, QR ordering, other terminals).
struct RemoteOrder {
  std::int64_t server_id = 0;
  std::optional<std::int64_t> table_id;
  std::optional<std::int64_t> session_server_id;
  std::string session_status;
  std::int64_t order_no = 0;
  std::string status;
  std::string source;
  double total = 0;
  std::optional<std::string> customer_note;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  bool kds_prepared = false;
  std::vector<RemoteOrderItem> items;

  static constexpr std::string_view kRecordName = "RemoteOrder";
  template <class V>
  static void fields(V& v) {
    v.required("server_id", &RemoteOrder::server_id);
    v.optional("table_id", &RemoteOrder::table_id);
    v.optional("session_server_id", &RemoteOrder::session_server_id);
    v.required("session_status", &RemoteOrder::session_status);
    v.required("order_no", &RemoteOrder::order_no);
    v.required("status", &RemoteOrder::status);
    v.required("source", &RemoteOrder::source);
    v.required("total", &RemoteOrder::total);
    v.optional("customer_note", &RemoteOrder::customer_note);
    v.optional("created_at", &RemoteOrder::created_at);
    v.optional("updated_at", &RemoteOrder::updated_at);
    v.required("kds_prepared", &RemoteOrder::kds_prepared);
    v.required("items", &RemoteOrder::items);
  }
  friend bool operator==(const RemoteOrder&, const RemoteOrder&) = default;
};

// A check with its orders, the open remote orders of its table and the table's payment state; amounts in
// lira.
struct Session {
  std::int64_t local_id = 0;
  std::optional<std::int64_t> server_id;
  std::int64_t table_id = 0;
  std::string table_no;
  std::optional<std::string> table_label;
  std::string status;
  std::int64_t guest_count = 0;
  double subtotal = 0;
  double service_charge = 0;
  double total = 0;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::vector<Order> orders;  // every order, void ones included, by id, with its refunded total
  double remote_total = 0;
  std::vector<RemoteOrder> remote_orders;  // only for an open check
  bool server_closed_hint = false;
  double online_paid = 0;
  bool payment_lock = false;
  std::optional<std::string> payment_lock_since;
  std::optional<std::string> bill_printed_at;
  std::optional<std::string> note;
  std::optional<std::string> note_remind_at;
  std::optional<std::int64_t> waiter_staff_id;
  double cash_rounding_diff = 0;
  std::int64_t transfer_rev = 0;
  std::int64_t reopen_rev = 0;

  static constexpr std::string_view kRecordName = "Session";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &Session::local_id);
    v.optional("server_id", &Session::server_id);
    v.required("table_id", &Session::table_id);
    v.required("table_no", &Session::table_no);
    v.optional("table_label", &Session::table_label);
    v.required("status", &Session::status);
    v.required("guest_count", &Session::guest_count);
    v.required("subtotal", &Session::subtotal);
    v.required("service_charge", &Session::service_charge);
    v.required("total", &Session::total);
    v.required("opened_at", &Session::opened_at);
    v.optional("closed_at", &Session::closed_at);
    v.required("orders", &Session::orders);
    v.required("remote_total", &Session::remote_total);
    v.required("remote_orders", &Session::remote_orders);
    v.required("server_closed_hint", &Session::server_closed_hint);
    v.required("online_paid", &Session::online_paid);
    v.required("payment_lock", &Session::payment_lock);
    v.optional("payment_lock_since", &Session::payment_lock_since);
    v.optional("bill_printed_at", &Session::bill_printed_at);
    v.optional("note", &Session::note);
    v.optional("note_remind_at", &Session::note_remind_at);
    v.optional("waiter_staff_id", &Session::waiter_staff_id);
    v.required("cash_rounding_diff", &Session::cash_rounding_diff);
    v.required("transfer_rev", &Session::transfer_rev);
    v.required("reopen_rev", &Session::reopen_rev);
  }
  friend bool operator==(const Session&, const Session&) = default;
};

// One item that the box menus of a check include: how many the check holds, how many of those the box
// menus cover (free of charge) and how many are paid beyond the coverage.
struct BundleConsumptionRow {
  std::int64_t included_item_id = 0;
  std::string name;                   // the item's current menu name; empty when the item is gone
  std::optional<std::int64_t> limit;  // none when some covering box menu has no limit
  std::int64_t sold_qty = 0;
  std::int64_t included_qty = 0;
  std::int64_t extra_qty = 0;

  static constexpr std::string_view kRecordName = "BundleConsumptionRow";
  template <class V>
  static void fields(V& v) {
    v.required("included_item_id", &BundleConsumptionRow::included_item_id);
    v.required("name", &BundleConsumptionRow::name);
    v.optional("limit", &BundleConsumptionRow::limit);
    v.required("sold_qty", &BundleConsumptionRow::sold_qty);
    v.required("included_qty", &BundleConsumptionRow::included_qty);
    v.required("extra_qty", &BundleConsumptionRow::extra_qty);
  }
  friend bool operator==(const BundleConsumptionRow&, const BundleConsumptionRow&) = default;
};

}  // namespace morvika::pos
