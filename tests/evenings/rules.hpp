// The eight rules any correct till satisfies whatever the path, held after every step, and the snapshots of
// closed windows they keep. Each rule compares the till's own answers with each other or with the model of
// what the simulator did; none computes an expected figure with the till's functions.
//
//  1  an order never gives back more than it took (per order, per line, per method; at every refund and
//     after every step)
//  2  each shift's expected cash is its float and the cash that moved in its window; the Z's cash lines add
//     up to its expectation
//  3  a closed window never changes (shift rows and Zs, until their day is reopened)
//  4  the Z adds up (takings, VAT, businesses, report by date, fiscal files)
//  5  stock levels are their movements, and what the simulator moved
//  6  an outbox key is queued once with one content, a row is marked once, and never while the cloud failed
//  7  a table's next guest pays for what they ordered (QR orders and online money of their own check only)
//  8  a refused step writes nothing (Evening::attempt)
#pragma once

#include <map>
#include <optional>

#include "evenings/evening.hpp"

namespace morvika::evenings {

struct Rules {
  // What the rules need from the start: the menu and stock the model begins with, the ledger's baseline.
  static void start(Evening& e);
  // Every rule; the expensive reads (fiscal files, every business report, stock) only when asked.
  static void check(Evening& e, bool expensive);

  // A shift or a day just closed: its figures held to the model, then kept.
  static void shift_closed(Evening& e, ShiftModel& shift);
  static void day_closed(Evening& e, DayModel& day);
  static void day_reopened(Evening& e, DayModel& day);
  // Around a sync round: no row marked while the cloud failed; the cloud's menu reaches the model.
  static void before_sync(Evening& e);
  static void after_sync(Evening& e, CloudMode mode);
  static void after_restore(Evening& e);

  // The open day's VAT buckets and businesses, before a step that should move them by exactly what it sold
  // or gave back (an edit, a refund): the rate and business each line was sold with, and nothing else.
  struct DaySums {
    std::map<double, Kurus> vat;
    std::map<std::int64_t, Kurus> gross, refunded;
  };
  static std::optional<DaySums> day_sums(Evening& e);
  // Businesses given as none are not held (their routing is the till's to decide).
  static void day_sums_moved(Evening& e, const DaySums& before, const std::map<double, Kurus>& vat,
                             const std::optional<std::map<std::int64_t, Kurus>>& gross,
                             const std::optional<std::map<std::int64_t, Kurus>>& refunded, const std::string& what);
};

}  // namespace morvika::evenings
