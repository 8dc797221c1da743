// What the simulator knows of the evening by itself: what it rang up, what each order took and by which
// method, what each correction gave back, the cash in the drawer as it moved, what each line took from
// stock, and the online money and QR orders guests placed for each check. The rules hold the till's answers
// to this, never to the till's own arithmetic. A plain value: a backup copies it, a restore puts the copy
// back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace morvika::evenings {

// Kuruş, the unit every amount of the model is kept in.
using Kurus = std::int64_t;
Kurus kurus(double lira);
std::string lira_text(Kurus k);

// The methods money moves by, as the till names them.
inline constexpr const char* kCash = "nakit";
inline constexpr const char* kCard = "kart";
inline constexpr const char* kMealCard = "meal_card";
inline constexpr const char* kAccount = "account";
inline constexpr const char* kOnline = "online";

// A menu item as the till sells it now (the cloud's last word, and the recipe set at the till).
struct MenuState {
  std::string uid;
  std::int64_t id = 0;
  std::string name;
  Kurus price = 0;
  double vat_rate = 10;
  std::int64_t business_id = 1;
  std::vector<std::pair<std::int64_t, double>> recipe;  // stock item id, quantity per unit
  bool deleted = false;
  bool beverage = false;  // a drink follows the food of its order to that food's business
};

// A line as it was sold: what it keeps through every correction.
struct LineModel {
  std::int64_t item_id = 0;  // the till's order_items row
  std::int64_t menu_item_id = 0;
  std::string name;
  std::int64_t qty = 0;  // what is left of it
  std::int64_t sold_qty = 0;
  Kurus unit = 0;
  double vat_rate = 10;
  std::int64_t business_id = 1;
  std::vector<std::pair<std::int64_t, double>> stock_use;  // per unit, as sold
  Kurus unit_cost = 0;                                      // what one unit's stock cost, as sold
  bool void_line = false;
  // What refunds took of it: portions and money.
  std::int64_t refunded_qty = 0;
  Kurus refunded = 0;
};

struct RefundLineModel {
  std::int64_t item_id = 0;  // the order line it gives back
  std::int64_t menu_item_id = 0;
  std::int64_t qty = 0;  // 0: by value alone
  Kurus amount = 0;
};

struct RefundModel {
  std::int64_t id = 0;
  Kurus amount = 0;
  std::string method;
  bool full = false;
  bool restock = false;
  std::vector<RefundLineModel> lines;
  std::int64_t day_id = 0;  // the day it was booked in
  std::map<std::int64_t, Kurus> by_business;  // what each business gave back, as the model reckons it
};

struct OrderModel {
  std::int64_t id = 0;
  std::string kind;  // "counter", "table", "personel", "bedelsiz"
  std::int64_t check_id = 0;
  std::vector<LineModel> lines;
  Kurus subtotal = 0;
  Kurus discount = 0;
  Kurus total = 0;
  std::string status;  // "open" (on an open check), "paid", "unpaid", "void", "closed" (its check closed)
  std::map<std::string, Kurus> taken;  // a counter order's money held, by method
  std::int64_t sold_day_id = 0;        // the day whose takings hold its money
  std::vector<RefundModel> refunds;
  std::optional<std::string> request_id;
  std::optional<std::int64_t> account_id;
  // The discount as the page asked for it: "tutar", "yuzde", "coupon" or none, with its value (lira, percent,
  // or the coupon's kuruş).
  std::string discount_type;
  double discount_value = 0;

  Kurus refunded() const;
  // What a line may still give back: its quantity's share of the line after the order's discount.
  Kurus line_net(const LineModel& line) const;
};

struct PaymentModel {
  std::string method;
  Kurus amount = 0;  // what the method took, the cash rounding included
  Kurus tip = 0;
  std::int64_t day_id = 0;
  bool at_close = false;  // taken by the close (a reopen gives it back), not before it
  Kurus rounding = 0;     // the cash rounding `amount` holds
};

struct CheckModel {
  std::int64_t id = 0;
  std::int64_t table_id = 0;
  std::string status;  // "open", "closed", "written_off", "merged"
  std::vector<std::int64_t> orders;
  std::vector<PaymentModel> payments;  // standing: taken at a close or before it, and not given back
  std::map<std::string, Kurus> collected_at_write_off;
  std::int64_t closed_day_id = 0;
  std::int64_t reopen_count = 0;
  Kurus refunded_payments = 0;  // refunds of payments (not of orders)
  std::map<std::string, Kurus> refunded_payments_by;  // the same, by method
  Kurus tip = 0;                // the tip entered on the check: every close takes it, a reopen gives it back
  std::int64_t merged_into = 0;
  std::vector<std::int64_t> merged_orders;
  std::vector<PaymentModel> merged_payments;
  // What its payments took by method when the first refund of its orders was booked. A refund may go back
  // by another till method than the one that took the money; what a correct till never does is change the
  // check's payments (reopen it, switch its method) while a refund of its orders stands.
  std::optional<std::map<std::string, Kurus>> paid_at_refund;
  Kurus service = 0;   // the service charge it closed with
  Kurus rounding = 0;  // the cash rounding its close made
  Kurus qr_goods = 0;  // the QR orders it closed with
  std::set<std::int64_t> qr_orders;  // the QR orders the till has shown on it (a close or write-off keeps them)

  Kurus taken() const;
  std::map<std::string, Kurus> paid_by_method() const;
};

struct ShiftModel {
  std::int64_t id = 0;
  std::int64_t day_id = 0;
  Kurus opening = 0;
  Kurus cash_flow = 0;  // cash in less cash out since it opened
  bool closed = false;
  std::optional<Json> snapshot;  // its row as the till showed it at the close
};

struct DayModel {
  std::int64_t id = 0;
  std::int64_t z_no = 0;
  Kurus opening = 0;
  Kurus cash_flow = 0;
  bool closed = false;
  std::optional<Json> z;  // its Z as the till showed it at the close
  // The cash counted at its last close and the day's cash flow then: a reopened day's drawer goes on from the
  // count, not from what was expected of it.
  std::optional<Kurus> counted;
  Kurus flow_at_close = 0;
  std::string business_date;
  // What the day took by method (sales and payments booked in it, less what was given back in it) and what
  // refunds of its sales gave back later, wherever booked: the bound of a cross-day refund.
  std::map<std::string, Kurus> takings;
  std::map<std::string, Kurus> later_refunds;
  std::map<std::string, Kurus> cross_day_refunds;
  // What the day gave back of earlier days' sales without naming their orders, by method.
  std::map<std::string, Kurus> given_for_earlier;
};

struct Model {
  std::map<std::int64_t, MenuState> menu;  // by the till's id
  std::map<std::int64_t, OrderModel> orders;
  std::map<std::int64_t, CheckModel> checks;
  std::map<std::int64_t, ShiftModel> shifts;
  std::map<std::int64_t, DayModel> days;
  std::optional<std::int64_t> open_day;
  std::optional<std::int64_t> open_shift;
  // Stock a level should stand at, by stock item id, as the simulator moved it (kept in thousandths).
  std::map<std::int64_t, double> stock;
  std::map<std::int64_t, Kurus> stock_cost;  // a stock item's unit cost, kuruş
  std::set<std::string> request_ids;  // complimentary and staff-meal request keys used
  Kurus account_balance = 0;
  // The days whose tip pool was paid out of the drawer (once each).
  std::set<std::int64_t> tips_paid_days;

  // Cash into (or, negative, out of) the drawer now: the open shift's and the open day's.
  void cash(Kurus amount);
  // Money by `method` into (negative: out of) the open day's takings.
  void takings(const std::string& method, Kurus amount);
  // A shift the till opened with `opening` in the drawer: the open one from now on.
  void shift_opened(std::int64_t id, std::int64_t day_id, Kurus opening);
  // A line sold now of a menu item: its rate, business, stock use and cost are the menu's of this moment.
  void as_sold_now(LineModel& line) const;
};

}  // namespace morvika::evenings
