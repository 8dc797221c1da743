/*
 * Runs the printer checks a user can ask for and keeps the printer side of the agent's status. A
 * test print and a probe both pick the configured entry for a target and then borrow the printer
 * through the shared cache. Only the test print records its outcome in the status; a probe reports
 * to its caller alone.
 */
#include "agent/printer_checks.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "printer/printer.hpp"
#include "printer/render.hpp"
#include "printer/ticket_lines.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"

namespace morvika::agent {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::agent";

struct ChosenPrinter {
  config::Config config;
  config::PrinterEntry entry;  // carries the name as asked for: the cache keeps the transport under it
};

// The configuration and the entry for `target`, or the text that says why there is none.
Result<ChosenPrinter> choose_printer(const AgentHandle& agent, std::string_view target, std::string_view no_config) {
  auto config = agent_config_get(agent);
  if (!config) return fail(std::string(no_config));
  auto entry = printer::printer_entry_find(config->printers, target);
  if (!entry) return fail("{} hedefi icin yazici tanimlanmadi", quote_for_log(target));
  entry->target = std::string(target);
  return ChosenPrinter{std::move(*config), std::move(*entry)};
}

}  // namespace

void agent_note_print(AgentHandle& agent, const Status& sent) {
  std::optional<std::string> error;
  if (!sent) error = sent.error().chain();
  bool changed = false;
  agent.update_status([&](AgentStatus& s) {
    // Compared before the assignments below overwrite the old values and move the error away.
    // Repeating the same outcome leaves this false, so the sink hears only of real changes.
    changed = s.printer_ready != sent.has_value() || s.last_printer_error != error;
    s.printer_ready = sent.has_value();
    s.last_printer_error = std::move(error);
  });
  if (changed) agent.sink().on_status_changed(agent.status());
}

// The time comes from the caller, so the same argument gives the same ticket.
printer::Payload test_print_payload(std::string datetime) {
  printer::Payload p;
  p.kind = std::string(printer::kind::kTest);
  p.header.restaurant = "DURNAVI";
  p.header.address = "Yazici Test";
  p.meta.datetime = std::move(datetime);
  printer::PayloadItem item;
  item.qty = 1;
  item.name = "TEST URUN";
  item.unit_price = 0.0;
  item.line_total = 0.0;
  item.service_type = std::string(printer::kServiceTypeDineIn);
  p.items.push_back(std::move(item));
  p.note = "Bu bir test fisidir.";
  printer::PayloadTotals totals;
  totals.subtotal = 0.0;
  totals.total = 0.0;
  totals.currency = "TL";
  p.totals = std::move(totals);
  return p;
}

namespace {

Status test_print(AgentHandle& agent, std::string_view target) {
  ChosenPrinter chosen = TRY(choose_printer(agent, target, "config yuklu degil"));
  printer::Payload payload = test_print_payload(printer::print_timestamp_now());

  // Either the global flag or the entry's own type is enough. The ticket is only logged and
  // success returned, so the status then reads printer ready though no printer was opened.
  if (chosen.config.dry_run || equals_ignore_ascii_case(chosen.entry.config.type, "dry_run")) {
    std::string text = printer::render_text(payload, chosen.config.width);
    log::write(log::Level::info, kLogTarget, fmt::format("DRY-RUN test-fisi:\n{}", text),
               {{"target", std::string(target)}});
    return {};
  }

  std::vector<std::uint8_t> bytes = printer::render_escpos(payload, chosen.config.width);
  printer::UseOptions options;
  options.keep_on_failure = true;
  return agent.printer_cache().use(
      chosen.entry, [&](printer::Printer& p) -> Status { return p.write(bytes); }, options);
}

}  // namespace

// Failures before printing, such as a missing configuration or an unknown target, are noted too
// and mark the printer as not ready.
Status agent_test_print(AgentHandle& agent, std::string_view target) {
  Status printed = test_print(agent, target);
  agent_note_print(agent, printed);
  return printed;
}

PrinterProbeResult agent_probe_printer(AgentHandle& agent, std::string_view target) {
  // Starts as failed, so each early return only has to fill in the detail.
  PrinterProbeResult result{false, {}, now()};
  auto chosen = choose_printer(agent, target, "config yok");
  if (!chosen) {
    result.detail = chosen.error().chain();
    return result;
  }
  std::string kind;
  Status probed = agent.printer_cache().use(chosen->entry, [&](printer::Printer& p) -> Status {
    TRY(p.probe());
    // Copied out because the printer is only at hand inside this callback; reached only after the
    // probe succeeded.
    kind = std::string(p.kind());
    return {};
  });
  if (!probed) {
    result.detail = probed.error().chain();
    return result;
  }
  result.ok = true;
  result.detail = kind + " backend hazir";
  return result;
}

// The generation stays as it was, so a loop parked after a 401 looks again and goes on waiting.
void agent_restart(AgentHandle& agent) {
  agent.printer_cache().clear();
  agent.control().signal_restart();
}

}  // namespace morvika::agent
