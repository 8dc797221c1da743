// Rows of the tables the drawer sums read, written directly with only the columns that matter to a test,
// and a business day opened as the day-open command opens it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"

namespace morvika::testing {

// A new open day with the next Z number; returns its id.
std::int64_t open_day_row(db::Db& db, std::string_view opened_at, std::int64_t opening_float_cents = 0);

struct OrderRow {
  std::string created_at;
  double total = 0;
  std::optional<std::string> payment_method = "nakit";
  std::optional<double> cash_amount;
  std::string status = "sent";
  std::string source = "pos";
  std::optional<std::string> payment_status;
  std::optional<std::string> paid_at;
  bool counter = true;  // a counter order has a queue number; a table order has none
};
void insert_order(db::Db& db, const OrderRow& o);

void insert_payment(db::Db& db, std::int64_t session_id, std::string_view method, double amount,
                    std::string_view created_at, double tip = 0);
void insert_refund(db::Db& db, std::int64_t amount_cents, std::string_view method, std::string_view created_at);
void insert_ar_transaction(db::Db& db, std::string_view kind, double amount, std::string_view method,
                           std::string_view created_at, bool origin_local = true);
// An open table check; returns its id.
std::int64_t insert_open_check(db::Db& db, std::string_view table_no);

}  // namespace morvika::testing
