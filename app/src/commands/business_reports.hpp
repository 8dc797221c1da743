// The business reports: per-business figures of a business day or a free period. Every report runs in one
// frame: the command is a `blocking` job that holds the database lock from the first guard to the last
// read, so the guards, the window and the figures all see one state of the database; the guards run in
// the order cashier permission ("reports"), then device capability; the window comes from
// business_day_window; a failure of the figures is answered as its message and causes. Reports write
// nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_context.hpp"
#include "commands/common.hpp"
#include "pos/day/business_day.hpp"
#include "dispatch/command_table.hpp"
#include "pos/business/report_window.hpp"

namespace morvika::app {

// The period arguments every report takes (`day`, `from`, `to`).
using pos::ReportPeriod;

// The two guards of every report, in their order; the first refusal is the answer.
Status ensure_report_access(db::Db& db);

// Runs `compute(db, window)` in the frame. A command with a check of its own arguments makes it before
// calling this, so that a refused argument never touches the database.
template <class Compute>
auto run_business_report(AppContext& ctx, const ReportPeriod& period, Compute&& compute)
    -> decltype(compute(std::declval<db::Db&>(), std::declval<const pos::ReportWindow&>())) {
  // A day that is no day is refused before anything is read, not answered with an empty report.
  const ReportPeriod checked = TRY(pos::report_period_checked(period));
  auto db = app_db(ctx).lock();
  TRY(ensure_report_access(*db));
  pos::ReportWindow window = pos::business_day_window(*db, checked.day, checked.from, checked.to);
  return compute(*db, window);
}

// The restriction of a cashier limited to one business: the rows of every other business are dropped
// (no error; a cashier asking about another business gets an empty list). Call it inside the frame.
template <class Row>
void keep_report_business_rows(db::Db& db, std::vector<Row>& rows) {
  auto only = pos::staff_report_business_id(db);
  if (!only) return;
  std::erase_if(rows, [&](const Row& row) { return row.business_id != *only; });
}

void register_business_report_commands(CommandTable& table);

}  // namespace morvika::app
