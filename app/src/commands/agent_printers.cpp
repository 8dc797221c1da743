// The printer editor's commands: the USB devices to pick from, whether a configured printer answers, and a
// test receipt. The probe and the test print go through the agent's printer cache (agent/printer_checks.hpp).
#include "agent/printer_checks.hpp"
#include "commands/agent.hpp"
#include "printer/usb.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

OJson optional_text(const std::optional<std::string>& s) {
  return s ? OJson(*s) : OJson(nullptr);
}

Result<OJson> list_usb_devices(AppContext& ctx) {
  auto devices = TRY(printer::usb_list_devices(ctx.usb_sysfs_root));
  OJson out = OJson::array();
  for (const auto& d : devices) {
    OJson row = OJson::object();
    row["vid"] = printer::usb_id_text(d.vendor_id);
    row["pid"] = printer::usb_id_text(d.product_id);
    row["manufacturer"] = optional_text(d.manufacturer);
    row["product"] = optional_text(d.product);
    row["serial"] = optional_text(d.serial);
    out.push_back(std::move(row));
  }
  return out;
}

// Never an error: a printer that does not answer is an answer too.
Result<OJson> probe_printer_target(AppContext& ctx, std::string target) {
  agent::PrinterProbeResult probe = agent::agent_probe_printer(*ctx.agent, target);
  OJson out = OJson::object();
  out["ok"] = probe.ok;
  out["detail"] = probe.detail;
  out["checked_at"] = format_z(probe.checked_at);
  return out;
}

Status test_print_target(AppContext& ctx, std::string target) {
  return agent::agent_test_print(*ctx.agent, target);
}

}  // namespace

void register_agent_printer_commands(CommandTable& table) {
  table.bind("list_usb_devices", list_usb_devices);
  table.bind("probe_printer_target", probe_printer_target);
  table.bind("test_print_target", test_print_target);
}

}  // namespace morvika::app
