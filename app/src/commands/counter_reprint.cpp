#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "commands/common.hpp"
#include "commands/counter.hpp"
#include "commands/printing.hpp"
#include "pos/counter/counter_queue.hpp"
#include "pos/day/business_day.hpp"
#include "printer/bill_payloads.hpp"
#include "printer/print_path.hpp"

namespace morvika::app {
namespace {

struct ReprintCounts {
  std::int64_t printed = 0;
  std::int64_t failed = 0;

  static constexpr std::string_view kRecordName = "ReprintCounts";
  template <class V>
  static void fields(V& v) {
    v.required("printed", &ReprintCounts::printed);
    v.required("failed", &ReprintCounts::failed);
  }
};

// "zaman aşımı (30s)" for the limit in use.
std::string time_limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("zaman aşımı ({}s)", limit.count() / 1000);
  return fmt::format("zaman aşımı ({}s)", static_cast<double>(limit.count()) / 1000.0);
}

// Every counter ticket of the day again, in queue order, on the main printer. A ticket that fails or does
// not finish in time is skipped and counted, and the next one still prints.
Result<ReprintCounts> print_all_tickets(AppContext& ctx, std::optional<std::string> day) {
  TRY(pos::check_day_key(day));
  const std::string key = day ? std::move(*day) : default_business_day(ctx);
  std::vector<pos::Order> orders;
  {
    auto db = app_db(ctx).lock();
    orders = TRY(pos::counter_orders_of_day(*db, key));
  }
  const config::Config config = agent_config_or_default(ctx);
  ReprintCounts counts;
  for (const pos::Order& order : orders) {
    printer::Payload ticket = printer::build_order_ticket_payload(app_db(ctx), order);
    // Whether the print itself came back: when it did not, the limit ended the wait.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Status printed = print_within_limit(
        ctx, config, ctx.print_time_limit,
        [config, ticket = std::move(ticket), finished](const printer::PrintEnv& env, printer::PrintCancel& cancel) {
          Status done = printer::print_payload(env, config, ticket, &cancel);
          finished->store(true);
          return done;
        });
    if (printed) {
      ++counts.printed;
      continue;
    }
    ++counts.failed;
    const std::string why = finished->load() ? printed.error().chain() : time_limit_text(ctx.print_time_limit);
    write_stderr_line(fmt::format("Sira #{} basilamadi (atlandi): {}", order.queue_no.value_or(0), why));
  }
  return counts;
}

}  // namespace

void register_counter_reprint_commands(CommandTable& table) {
  table.bind("pos_print_all_tickets", print_all_tickets);
}

}  // namespace morvika::app
