// The end-of-day report: what a business day, or the time window of a Z report, sold, refunded, counted and
// lost. Its JSON form (eod_json.hpp) is stored as a closed day's Z snapshot, sent to the cloud and answered
// to the interface, so the keys, their order and their value kinds below are binding for every producer and
// consumer. Money is lira rounded to kuruş unless a field says otherwise.
//
// On reading, a part record needs every key but those declared optional; the report itself needs only the
// eight `required` keys, every other key taking the default shown when it is absent (never when it is null).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos/records/shift_cash.hpp"
#include "pos/records/tips.hpp"
#include "util/record.hpp"

namespace morvika::pos {

// Sales of one product name (also the staff-meal and complimentary lines).
struct ProductSale {
  std::string name;
  std::int64_t qty = 0;
  double revenue = 0;

  static constexpr std::string_view kRecordName = "ProductSale";
  template <class V>
  static void fields(V& v) {
    v.required("name", &ProductSale::name);
    v.required("qty", &ProductSale::qty);
    v.required("revenue", &ProductSale::revenue);
  }
  friend bool operator==(const ProductSale&, const ProductSale&) = default;
};

// Meal-card revenue of one provider ("" when a payment named none).
struct MealCardProviderSale {
  std::string provider;
  double revenue = 0;
  std::int64_t count = 0;

  static constexpr std::string_view kRecordName = "MealCardProviderSale";
  template <class V>
  static void fields(V& v) {
    v.required("provider", &MealCardProviderSale::provider);
    v.required("revenue", &MealCardProviderSale::revenue);
    v.required("count", &MealCardProviderSale::count);
  }
  friend bool operator==(const MealCardProviderSale&, const MealCardProviderSale&) = default;
};

struct RefundEntry {
  std::string order_local_ref;
  std::optional<std::int64_t> queue_no;
  double amount = 0;
  std::string method;  // "nakit", "kart", "meal_card" or "account"
  std::optional<std::string> reason;
  std::string scope;  // "full" or "partial"
  std::string created_at;

  static constexpr std::string_view kRecordName = "RefundEntry";
  template <class V>
  static void fields(V& v) {
    v.required("order_local_ref", &RefundEntry::order_local_ref);
    v.optional("queue_no", &RefundEntry::queue_no);
    v.required("amount", &RefundEntry::amount);
    v.required("method", &RefundEntry::method);
    v.optional("reason", &RefundEntry::reason);
    v.required("scope", &RefundEntry::scope);
    v.required("created_at", &RefundEntry::created_at);
  }
  friend bool operator==(const RefundEntry&, const RefundEntry&) = default;
};

// The edits of paid counter orders made in the report's span: how many, and what they moved, new less old,
// in all and by the way the money was held (a cash order edited from 80.50 to 59.50 gives cash -21.00).
struct PaidOrderEdits {
  std::int64_t count = 0;
  double net = 0;
  double cash = 0;
  double card = 0;
  double meal_card = 0;

  static constexpr std::string_view kRecordName = "PaidOrderEdits";
  template <class V>
  static void fields(V& v) {
    v.required("count", &PaidOrderEdits::count);
    v.required("net", &PaidOrderEdits::net);
    v.required("cash", &PaidOrderEdits::cash);
    v.required("card", &PaidOrderEdits::card);
    v.required("meal_card", &PaidOrderEdits::meal_card);
  }
  friend bool operator==(const PaidOrderEdits&, const PaidOrderEdits&) = default;
};

// A correction recorded today for a sale of an earlier day.
struct CrossDayRefundEntry {
  std::int64_t id = 0;
  std::int64_t ref_day_id = 0;
  std::string item_name;
  double amount = 0;
  bool is_cash = false;
  std::optional<std::string> note;
  std::string created_at;
  bool is_tip = false;

  static constexpr std::string_view kRecordName = "CrossDayRefundEntry";
  template <class V>
  static void fields(V& v) {
    v.required("id", &CrossDayRefundEntry::id);
    v.required("ref_day_id", &CrossDayRefundEntry::ref_day_id);
    v.required("item_name", &CrossDayRefundEntry::item_name);
    v.required("amount", &CrossDayRefundEntry::amount);
    v.required("is_cash", &CrossDayRefundEntry::is_cash);
    v.optional("note", &CrossDayRefundEntry::note);
    v.required("created_at", &CrossDayRefundEntry::created_at);
    v.required("is_tip", &CrossDayRefundEntry::is_tip);
  }
  friend bool operator==(const CrossDayRefundEntry&, const CrossDayRefundEntry&) = default;
};

// VAT of one rate: base + vat = gross to the kuruş.
struct VatBucket {
  double rate = 0;
  double base = 0;
  double vat = 0;
  double gross = 0;

  static constexpr std::string_view kRecordName = "VatBucket";
  template <class V>
  static void fields(V& v) {
    v.required("rate", &VatBucket::rate);
    v.required("base", &VatBucket::base);
    v.required("vat", &VatBucket::vat);
    v.required("gross", &VatBucket::gross);
  }
  friend bool operator==(const VatBucket&, const VatBucket&) = default;
};

struct WasteEntry {
  std::int64_t stock_item_id = 0;
  std::string name;
  std::string unit;
  double qty = 0;
  double cost = 0;

  static constexpr std::string_view kRecordName = "WasteEntry";
  template <class V>
  static void fields(V& v) {
    v.required("stock_item_id", &WasteEntry::stock_item_id);
    v.required("name", &WasteEntry::name);
    v.required("unit", &WasteEntry::unit);
    v.required("qty", &WasteEntry::qty);
    v.required("cost", &WasteEntry::cost);
  }
  friend bool operator==(const WasteEntry&, const WasteEntry&) = default;
};

// A check written off as a loss, with its unpaid remainder.
struct WriteOffEntry {
  std::string table_no;
  double amount = 0;
  std::string reason;
  std::optional<std::int64_t> staff_id;
  std::optional<std::string> staff_name;
  std::optional<std::string> closed_at;

  static constexpr std::string_view kRecordName = "WriteOffEntry";
  template <class V>
  static void fields(V& v) {
    v.required("table_no", &WriteOffEntry::table_no);
    v.required("amount", &WriteOffEntry::amount);
    v.required("reason", &WriteOffEntry::reason);
    v.optional("staff_id", &WriteOffEntry::staff_id);
    v.optional("staff_name", &WriteOffEntry::staff_name);
    v.optional("closed_at", &WriteOffEntry::closed_at);
  }
  friend bool operator==(const WriteOffEntry&, const WriteOffEntry&) = default;
};

struct SeatingStats {
  std::int64_t closed_sessions = 0;
  std::int64_t total_guests = 0;
  double avg_seating_min = 0;
  double turnover_per_table = 0;

  static constexpr std::string_view kRecordName = "SeatingStats";
  template <class V>
  static void fields(V& v) {
    v.required("closed_sessions", &SeatingStats::closed_sessions);
    v.required("total_guests", &SeatingStats::total_guests);
    v.required("avg_seating_min", &SeatingStats::avg_seating_min);
    v.required("turnover_per_table", &SeatingStats::turnover_per_table);
  }
  friend bool operator==(const SeatingStats&, const SeatingStats&) = default;
};

// A payment flagged for verification ("-" as the table when its check no longer exists).
struct UnverifiedPayment {
  std::string table_no;
  std::string method;
  double amount = 0;
  std::string created_at;

  static constexpr std::string_view kRecordName = "UnverifiedPayment";
  template <class V>
  static void fields(V& v) {
    v.required("table_no", &UnverifiedPayment::table_no);
    v.required("method", &UnverifiedPayment::method);
    v.required("amount", &UnverifiedPayment::amount);
    v.required("created_at", &UnverifiedPayment::created_at);
  }
  friend bool operator==(const UnverifiedPayment&, const UnverifiedPayment&) = default;
};

struct EndOfDayReport {
  std::string day;
  std::vector<ProductSale> products;
  double total_revenue = 0;
  double cash_revenue = 0;
  double card_revenue = 0;
  double meal_card_revenue = 0;
  std::vector<MealCardProviderSale> meal_card_providers;
  double account_revenue = 0;
  std::int64_t account_count = 0;
  double ar_cash_collected = 0;
  double cash_movements_net = 0;
  std::int64_t online = 0;  // kuruş, not lira
  std::int64_t order_count = 0;
  std::vector<ProductSale> personnel_items;
  std::vector<ProductSale> bedelsiz_items;
  std::vector<RefundEntry> refunds;
  double refund_total = 0;
  double refund_cash = 0;
  double refund_card = 0;
  double refund_meal_card = 0;
  double refund_account = 0;
  std::int64_t refund_count = 0;
  double cross_day_refund_total = 0;
  double cross_day_refund_cash = 0;
  std::int64_t cross_day_refund_count = 0;
  std::vector<CrossDayRefundEntry> cross_day_refunds;
  double net_revenue = 0;
  double paket_revenue = 0;
  std::int64_t paket_count = 0;
  std::vector<Shift> shifts;
  std::vector<VatBucket> vat_breakdown;
  std::int64_t unfiscalized_count = 0;
  double unfiscalized_total = 0;
  double tip_total = 0;
  double tip_cash = 0;
  double tip_card = 0;  // "kart" only
  std::vector<TipEntry> tips_by_staff;
  double waste_cost = 0;
  std::vector<WasteEntry> waste_items;
  double loss_total = 0;
  std::int64_t loss_count = 0;
  std::vector<WriteOffEntry> write_offs;
  SeatingStats seating;
  std::vector<UnverifiedPayment> unverified_payments;
  double unverified_total = 0;
  double cash_rounding_diff = 0;
  // Pay-later counter orders still to collect at the report's end (earlier days' included): their money is
  // on no Z yet, and the close names them so that they are not forgotten.
  std::int64_t unpaid_counter_count = 0;
  double unpaid_counter_total = 0;
  // What customers paid on their accounts by card at this device: on the card terminal beside the sales,
  // as `ar_cash_collected` is in the drawer.
  double ar_card_collected = 0;
  // The tips that went onto a meal card and those charged to a customer account with the check; `tip_card`
  // holds the card ones only, so the four parts add up to `tip_total`.
  double tip_meal_card = 0;
  double tip_account = 0;
  // What the sales gave off their lines: the orders' discounts (typed, coupons, campaigns) and the menu
  // allowances of checks; and the service charges checks were closed with. The products (lines before any
  // discount) less the discounts, with the service charges and the cash rounding taken, come to the takings.
  double discount_total = 0;
  double service_charge_total = 0;
  // The cash rounding the refunds gave back, which `cash_rounding_diff` no longer counts: with it, the
  // rounding the sales took.
  double cash_rounding_refunded = 0;
  PaidOrderEdits paid_order_edits;
  // What the checks written off collected before they were: in the takings, on no product line (their lines
  // are sold to nobody), so that the products less the discounts, with the service charges, the cash rounding
  // and this, come to `total_revenue`.
  double write_off_collected = 0;
  // Money taken on checks still open at the report's end, in the takings but on no product line yet; and
  // what earlier days took on the checks closed here, whose products are here but that money on those days'
  // takings. The products less the discounts, with the other lines, this and less that, come to the takings.
  double open_checks_taken = 0;
  double earlier_days_taken = 0;

  static constexpr std::string_view kRecordName = "EndOfDayReport";
  template <class V>
  static void fields(V& v) {
    using R = EndOfDayReport;
    v.required("day", &R::day);
    v.required("products", &R::products);
    v.required("total_revenue", &R::total_revenue);
    v.required("cash_revenue", &R::cash_revenue);
    v.required("card_revenue", &R::card_revenue);
    v.defaulted("meal_card_revenue", &R::meal_card_revenue, 0.0);
    v.defaulted("meal_card_providers", &R::meal_card_providers, std::vector<MealCardProviderSale>{});
    v.defaulted("account_revenue", &R::account_revenue, 0.0);
    v.defaulted("account_count", &R::account_count, 0);
    v.defaulted("ar_cash_collected", &R::ar_cash_collected, 0.0);
    v.defaulted("cash_movements_net", &R::cash_movements_net, 0.0);
    v.defaulted("online", &R::online, 0);
    v.required("order_count", &R::order_count);
    v.required("personnel_items", &R::personnel_items);
    v.required("bedelsiz_items", &R::bedelsiz_items);
    v.defaulted("refunds", &R::refunds, std::vector<RefundEntry>{});
    v.defaulted("refund_total", &R::refund_total, 0.0);
    v.defaulted("refund_cash", &R::refund_cash, 0.0);
    v.defaulted("refund_card", &R::refund_card, 0.0);
    v.defaulted("refund_meal_card", &R::refund_meal_card, 0.0);
    v.defaulted("refund_account", &R::refund_account, 0.0);
    v.defaulted("refund_count", &R::refund_count, 0);
    v.defaulted("cross_day_refund_total", &R::cross_day_refund_total, 0.0);
    v.defaulted("cross_day_refund_cash", &R::cross_day_refund_cash, 0.0);
    v.defaulted("cross_day_refund_count", &R::cross_day_refund_count, 0);
    v.defaulted("cross_day_refunds", &R::cross_day_refunds, std::vector<CrossDayRefundEntry>{});
    v.defaulted("net_revenue", &R::net_revenue, 0.0);
    v.defaulted("paket_revenue", &R::paket_revenue, 0.0);
    v.defaulted("paket_count", &R::paket_count, 0);
    v.defaulted("shifts", &R::shifts, std::vector<Shift>{});
    v.defaulted("vat_breakdown", &R::vat_breakdown, std::vector<VatBucket>{});
    v.defaulted("unfiscalized_count", &R::unfiscalized_count, 0);
    v.defaulted("unfiscalized_total", &R::unfiscalized_total, 0.0);
    v.defaulted("tip_total", &R::tip_total, 0.0);
    v.defaulted("tip_cash", &R::tip_cash, 0.0);
    v.defaulted("tip_card", &R::tip_card, 0.0);
    v.defaulted("tips_by_staff", &R::tips_by_staff, std::vector<TipEntry>{});
    v.defaulted("waste_cost", &R::waste_cost, 0.0);
    v.defaulted("waste_items", &R::waste_items, std::vector<WasteEntry>{});
    v.defaulted("loss_total", &R::loss_total, 0.0);
    v.defaulted("loss_count", &R::loss_count, 0);
    v.defaulted("write_offs", &R::write_offs, std::vector<WriteOffEntry>{});
    v.defaulted("seating", &R::seating, SeatingStats{});
    v.defaulted("unverified_payments", &R::unverified_payments, std::vector<UnverifiedPayment>{});
    v.defaulted("unverified_total", &R::unverified_total, 0.0);
    v.defaulted("cash_rounding_diff", &R::cash_rounding_diff, 0.0);
    v.defaulted("unpaid_counter_count", &R::unpaid_counter_count, 0);
    v.defaulted("unpaid_counter_total", &R::unpaid_counter_total, 0.0);
    v.defaulted("ar_card_collected", &R::ar_card_collected, 0.0);
    v.defaulted("tip_meal_card", &R::tip_meal_card, 0.0);
    v.defaulted("tip_account", &R::tip_account, 0.0);
    v.defaulted("discount_total", &R::discount_total, 0.0);
    v.defaulted("service_charge_total", &R::service_charge_total, 0.0);
    v.defaulted("cash_rounding_refunded", &R::cash_rounding_refunded, 0.0);
    v.defaulted("paid_order_edits", &R::paid_order_edits, PaidOrderEdits{});
    v.defaulted("write_off_collected", &R::write_off_collected, 0.0);
    v.defaulted("open_checks_taken", &R::open_checks_taken, 0.0);
    v.defaulted("earlier_days_taken", &R::earlier_days_taken, 0.0);
  }
  friend bool operator==(const EndOfDayReport&, const EndOfDayReport&) = default;
};

}  // namespace morvika::pos
