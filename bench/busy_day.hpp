// One day of a busy restaurant, written by the database itself from a number series: 1,000 counter orders
// (every 30 s from 06:00 UTC, a third paid by card) and 1,000 closed table checks with one order and one
// payment each, every order with five lines of 10 lira (10,000 lines). Benchmarks stack 365 of them to
// show that a figure of one day costs the day, not the history.
//
// The business mix adds what the per-business reports look at: a second business (every fifth line), five
// staff members taking the orders, a cost on three lines in five, a 5 lira discount on every tenth counter
// order and a staff meal in place of every fiftieth. Call add_busy_day_people once before such days.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/db.hpp"
#include "util/clock.hpp"
#include "util/result.hpp"
#include "util/timestamp.hpp"

namespace morvika::bench {

constexpr int kPerKind = 1000;  // counter orders, and table checks, per day

inline void must(const Status& s) {
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().chain().c_str());
    std::abort();
  }
}

inline SysTime day_start(int day) {
  return parse_rfc3339("2025-03-01T06:00:00+00:00").value() + std::chrono::days(day);
}

inline std::string day_key(int day) {
  return format_store(day_start(day)).substr(0, 10);
}

struct DayMix {
  bool businesses_and_staff = false;
};

// The second business and the five staff members the business mix refers to.
inline void add_busy_day_people(db::Db& db) {
  must(
      db.run("INSERT OR IGNORE INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
             "VALUES(2, 'Bar', 'B', '#111111', 1, 1, '2025-01-01T00:00:00+00:00')"));
  must(
      db.run("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 5) "
             "INSERT OR IGNORE INTO staff(id, name, pin_hash, role, created_at) "
             "SELECT i, 'Garson ' || i, 'x', 'garson', '2025-01-01T00:00:00+00:00' FROM s"));
}

inline void add_day(db::Db& db, int day, const DayMix& mix = {}) {
  std::string key = day_key(day);
  std::string base = format_store(std::chrono::floor<std::chrono::seconds>(day_start(day)));
  int mixed = mix.businesses_and_staff ? 1 : 0;
  constexpr const char* kSeries = "WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < 999) ";
  std::int64_t orders_before =
      db.query_value<std::int64_t>("SELECT COALESCE(MAX(local_id), 0) FROM orders").value().value_or(0);
  std::int64_t checks_before =
      db.query_value<std::int64_t>("SELECT COALESCE(MAX(local_id), 0) FROM sessions").value().value_or(0);
  must(db.run(std::string(kSeries) +
                  "INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, queue_no, day, "
                  "created_at, payment_method, total, subtotal, staff_id, source, discount_applied) "
                  "SELECT 0, 0, i, 'K-' || i, i + 1, ?1, strftime('%Y-%m-%dT%H:%M:%S+00:00', ?2, '+' || (i * 30) || "
                  "' seconds'), CASE WHEN i % 3 = 0 THEN 'kart' ELSE 'nakit' END, 50, 50, "
                  "CASE WHEN ?3 THEN 1 + i % 5 END, CASE WHEN ?3 AND i % 50 = 25 THEN 'personel' ELSE 'pos' END, "
                  "CASE WHEN ?3 AND i % 10 = 0 THEN 5 ELSE 0 END FROM seq",
              key, base, mixed));
  must(db.run(std::string(kSeries) +
                  "INSERT INTO sessions(table_id, table_no, status, settled_day, opened_at, closed_at, total, "
                  "guest_count) SELECT 1 + i % 20, CAST(1 + i % 20 AS TEXT), 'closed', ?1, "
                  "strftime('%Y-%m-%dT%H:%M:%S+00:00', ?2, '+' || (i * 30) || ' seconds'), "
                  "strftime('%Y-%m-%dT%H:%M:%S+00:00', ?2, '+' || (i * 30 + 2400) || ' seconds'), 50, 2 FROM seq",
              key, base));
  // A table order carries no business day, as the order store writes it.
  must(
      db.run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, created_at, "
             "total, subtotal, staff_id) SELECT local_id, table_id, 1, 'M-' || local_id, opened_at, 50, 50, "
             "CASE WHEN ?2 THEN 1 + local_id % 5 END FROM sessions WHERE local_id > ?1",
             checks_before, mixed));
  must(
      db.run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
             "SELECT local_id, CASE WHEN local_id % 2 = 0 THEN 'kart' ELSE 'nakit' END, 50, closed_at, ?1 "
             "FROM sessions WHERE local_id > ?2",
             key, checks_before));
  must(
      db.run("WITH k(k) AS (VALUES (0), (1), (2), (3), (4)) "
             "INSERT INTO order_items(order_local_id, name_snapshot, qty, unit_price, line_total, business_id, "
             "cost_cents) SELECT o.local_id, 'Urun ' || ((o.local_id + k.k) % 40), 1, 10, 10, "
             "CASE WHEN ?2 AND k.k = 4 THEN 2 ELSE 1 END, CASE WHEN ?2 AND k.k < 3 THEN 400 ELSE 0 END "
             "FROM orders o, k WHERE o.local_id > ?1",
             orders_before, mixed));
  // The stock each order used, and a few items thrown away.
  must(
      db.run("INSERT INTO stock_movements(stock_item_id, delta, reason, created_at) "
             "SELECT 1 + local_id % 40, -1, 'sale', created_at FROM orders WHERE local_id > ?1",
             orders_before));
  must(db.run(std::string(kSeries) +
                  "INSERT INTO stock_movements(stock_item_id, delta, reason, created_at) "
                  "SELECT 1 + i % 40, -0.5, 'waste', strftime('%Y-%m-%dT%H:%M:%S+00:00', ?1, '+' || (i * 3600) || "
                  "' seconds') FROM seq WHERE i < 5",
              base));
}

}  // namespace morvika::bench
