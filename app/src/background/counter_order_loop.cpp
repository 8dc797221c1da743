#include "background/counter_order_loop.hpp"

#include <cmath>

#include "commands/common.hpp"
#include "commands/printing.hpp"
#include "db/shared_db.hpp"
#include "logging/log.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/sync_deadline.hpp"
#include "printer/print_path.hpp"
#include "util/text.hpp"
#include "util/wake_signal.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::background";

// The number a price text holds; 0 when it holds none.
double price(std::string_view text) {
  auto v = parse_f64_strict(text);
  return v && std::isfinite(*v) ? *v : 0.0;
}

std::optional<config::Config> cloud_config(const AppContext& ctx) {
  if (!ctx.agent) return std::nullopt;
  auto config = agent::agent_config_get(*ctx.agent);
  if (!config || !config::is_cloud_configured(*config)) return std::nullopt;
  return config;
}

// A client for the loop's own calls, bounded like a sync run and abandoned when the program stops.
std::shared_ptr<pos::SyncRunClient> stoppable_client(const AppContext& ctx) {
  return std::make_shared<pos::SyncRunClient>(pos::http_client_sync(),
                                              pos::SyncDeadline(ctx.sync_run_limit, ctx.shutdown.get_token()));
}

// Prints within the limit; a print still running then is abandoned and answered as a time-out.
Status print_slip(const AppContext& ctx, const config::Config& config, const printer::Payload& slip,
                  std::chrono::milliseconds limit) {
  std::shared_ptr<agent::AgentHandle> agent = ctx.agent;
  std::shared_ptr<db::SharedDb> db = ctx.db;
  bool timed_out = false;
  Status printed = printer::print_within(
      limit,
      [agent, db, config, slip](printer::PrintCancel& cancel) {
        printer::PrintEnv env{agent->printer_cache(), *db, print_reporter(agent)};
        return printer::print_payload(env, config, slip, &cancel);
      },
      [&timed_out] { timed_out = true; });
  if (timed_out) return fail("baski zaman asimi");
  return printed;
}

}  // namespace

printer::Payload build_counter_slip_payload(const AppContext& ctx, const pos::CounterOrder& order) {
  printer::Payload p;
  p.kind = std::string(printer::kind::kCounterSlip);
  ReceiptHeader header = load_receipt_header(ctx);
  p.header.restaurant = header.restaurant_name;
  p.header.address = header.restaurant_address;
  p.meta.order_no = Json(order.order_no);
  if (order.created_at) p.meta.datetime = format_local_datetime(*order.created_at);
  p.meta.source = "garson_counter";
  p.note = order.note;
  for (const pos::CounterOrderItem& line : order.items) {
    printer::PayloadItem item;
    item.name = line.name_snapshot;
    item.qty = line.qty;
    if (double unit = price(line.unit_price); unit > 0) item.unit_price = unit;
    item.line_total = price(line.line_total);
    item.note = line.line_note;
    item.service_type = std::string(printer::kServiceTypeDineIn);
    p.items.push_back(std::move(item));
  }
  printer::PayloadTotals totals;
  totals.currency = "TL";
  totals.total = price(order.total);
  if (double discount = price(order.discount_total); discount > 0.001) {
    totals.discount = discount;
    totals.discount_label = "Indirim";
  }
  p.totals = std::move(totals);
  return p;
}

void counter_order_pass(AppContext& ctx, const SyncCycle& cycle, std::chrono::milliseconds print_limit) {
  if (!ctx.db) return;
  if (auto config = cloud_config(ctx); config && cycle) (void)cycle(*ctx.db, *config);

  // Taken again: the cycle may have run long enough for the configuration to change.
  auto config = cloud_config(ctx);
  if (!config) return;
  auto orders = pos::fetch_counter_orders(*config, *stoppable_client(ctx));
  if (!orders) {
    log::warn(kLogTarget, "tezgah siparisleri cekilemedi: {}", orders.error().message());
    return;
  }
  std::vector<std::int64_t> printed;
  for (const pos::CounterOrder& order : *orders) {
    Status done = print_slip(ctx, *config, build_counter_slip_payload(ctx, order), print_limit);
    if (done) {
      printed.push_back(order.id);
      continue;
    }
    log::warn(kLogTarget, "tezgah fisi basilamadi (siparis {}): {}", order.id, done.error().chain());
    // A printer that failed or hung is built afresh for the next print, here or elsewhere.
    printer_slot_clear(ctx, printer::main_print_target(*config));
  }
  if (printed.empty() || !config::is_cloud_configured(*config)) return;
  // A client of its own, with its full time: the prints before it may have taken long.
  if (auto acked = pos::ack_counter_orders(*config, printed, *stoppable_client(ctx)); !acked)
    log::warn(kLogTarget, "tezgah siparisi ack edilemedi (fis tekrar basilabilir): {}", acked.error().message());
}

std::jthread start_counter_order_loop(AppContext& ctx, SyncCycle cycle, std::chrono::milliseconds interval) {
  return std::jthread([&ctx, cycle = std::move(cycle), interval](std::stop_token stop) {
    while (sleep_unless_stopped(stop, interval)) counter_order_pass(ctx, cycle, kPrintTimeLimit);
  });
}

}  // namespace morvika::app
