/*
 * Takes a print document from rendering to the printer and the print log, and splits an order's
 * lines over the station printers. The two order-specific ticket functions pass a builder to
 * print_station_tickets, which groups the lines, has each ticket built and finished, and sends it
 * on through print_payload_to_target. That function renders, sends, reports and logs, in this
 * order. ticket_finish and the logging step each take the database lock for themselves, so neither
 * holds it while the printer works.
 */
#include "printer/print_path.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "logging/log.hpp"
#include "pos/business/business.hpp"
#include "pos/store/print_log.hpp"
#include "pos/sync/unflushed_commits.hpp"
#include "printer/bill_payloads.hpp"
#include "printer/render.hpp"
#include "printer/ticket_lines.hpp"
#include "util/os_error_text.hpp"
#include "util/text.hpp"

namespace morvika::printer {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::printer";

// Rendering never fails by design; a fault in it (an exception) must not take the command down with it.
Result<std::vector<std::uint8_t>> render_bytes(const Payload& payload, std::uint32_t width) {
  try {
    return render_escpos(payload, width);
  } catch (const std::exception& e) {
    return fail("fiş render görevi çalışmadı: {}", exception_text(e));
  } catch (...) {
    // A thrown value that is not a std::exception carries no message to read, so a fixed phrase
    // takes its place.
    return fail("fiş render görevi çalışmadı: {}", "bilinmeyen hata");
  }
}

}  // namespace

std::optional<std::string> print_log_label(const Payload& payload) {
  // Being present is not enough: an order number that is null or an empty string yields no text
  // and falls through to the table. So 42 gives "#42", while a null order number with table 7
  // gives "Masa 7".
  if (payload.meta.order_no) {
    std::string text = json_value_text(payload.meta.order_no);
    if (!text.empty()) return "#" + text;
  }
  if (payload.meta.table_no) {
    std::string text = json_value_text(payload.meta.table_no);
    if (!text.empty()) return "Masa " + text;
  }
  return std::nullopt;
}

Status print_payload_to_target(const PrintEnv& env, const config::Config& config, const Payload& payload,
                               std::string_view target, PrintCancel* cancel) {
  // Rendering comes first, so a document that cannot be rendered neither waits for the printer
  // lock nor reports a send.
  auto bytes = TRY(render_bytes(payload, config.width));
  Status sent = printer_send(env.printers, config, bytes, target, cancel);
  if (env.on_sent) env.on_sent(sent);
  auto label = print_log_label(payload);
  std::optional<std::string> error;
  // A print given up through its cancel handle also ends as an error here, so it is logged as a
  // failed attempt.
  if (!sent) error = sent.error().chain();
  {
    // A log row: it need not wait for the disk (a command's own change before it already did), so a print
    // adds no disk flush to the command that asked for it.
    auto db = env.db.lock();
    // Declared after the lock, so it is destroyed first, while the connection is still locked.
    pos::UnflushedCommits unflushed(*db, pos::commit_flush_level(*db));
    (void)pos::print_log_insert(*db, payload.kind, label, sent.has_value(), error, target);
  }
  return sent;
}

Status print_payload(const PrintEnv& env, const config::Config& config, const Payload& payload, PrintCancel* cancel) {
  return print_payload_to_target(env, config, payload, main_print_target(config), cancel);
}

bool sale_took_cash(std::optional<std::string_view> payment_status, std::optional<std::string_view> payment_method,
                    std::optional<double> cash_amount) {
  // This test must come first: an unpaid sale with method "nakit" answers false. A missing status
  // compares unequal to "unpaid" and so counts as paid.
  if (payment_status == "unpaid") return false;
  if (payment_method == "nakit") return true;
  // With any other method, a cash part of 20 answers true; 0 or no amount answers false.
  return cash_amount && *cash_amount > 0;
}

std::vector<std::string> configured_targets(const config::Config& config) {
  std::vector<std::string> out;
  out.reserve(config.printers.size());
  for (const auto& entry : config.printers) out.push_back(entry.target);
  return out;
}

std::vector<StationGroup> station_groups(const std::vector<pos::OrderItem>& lines,
                                         const std::vector<std::string>& configured, std::string_view default_target) {
  // Example: with "kasa" and "bar" configured and "kasa" as default, lines for "bar", a blank
  // station and an unknown "teras" give two groups: "bar" with the first line, "kasa" with the
  // other two. No lines give no groups.
  std::vector<StationGroup> groups;
  for (const auto& line : lines) {
    std::string_view station = trim_ws(line.station);
    bool known = !station.empty() && std::find(configured.begin(), configured.end(), station) != configured.end();
    std::string_view key = known ? station : default_target;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const StationGroup& g) { return g.target == key; });
    // Inserting may move the vector's storage, so the iterator is taken from the insert's result.
    if (group == groups.end()) group = groups.insert(groups.end(), StationGroup{std::string(key), {}});
    group->lines.push_back(line);
  }
  return groups;
}

std::vector<std::string> receipt_print_targets(const std::vector<Payload>& payloads,
                                               const std::vector<std::string>& configured,
                                               std::string_view default_target, db::Db& db) {
  std::vector<std::string> out;
  out.reserve(payloads.size());
  for (const auto& payload : payloads) {
    std::int64_t business_id = 1;
    if (!payload.items.empty() && payload.items.front().business_id) business_id = *payload.items.front().business_id;
    // A business that cannot be read, or whose target is blank or not configured, leaves the
    // default in place. Each payload therefore gets exactly one target, at its own index.
    auto business = pos::business_get(db, business_id);
    std::string target(default_target);
    if (business && business->printer_target && !is_blank(*business->printer_target) &&
        std::find(configured.begin(), configured.end(), *business->printer_target) != configured.end()) {
      target = *business->printer_target;
    }
    out.push_back(std::move(target));
  }
  return out;
}

Payload ticket_finish(std::optional<std::string_view> banner, db::SharedDb& db, Payload payload) {
  if (banner) payload = ticket_note_banner(std::move(payload), *banner);
  // The lock is released on return, before the caller sends the ticket; the print log step then
  // takes the same lock again.
  auto locked = db.lock();
  payload.items = business_map(*locked, std::move(payload.items));
  return payload;
}

Status print_station_tickets(const PrintEnv& env, const config::Config& config, std::optional<std::string_view> banner,
                             const std::vector<pos::OrderItem>& lines, SingleGroup single,
                             std::string_view failure_text,
                             const std::function<Payload(std::vector<pos::OrderItem>)>& build, PrintCancel* cancel) {
  std::string main_target = main_print_target(config);
  auto groups = station_groups(lines, configured_targets(config), main_target);
  // An order without lines has no group, and one whose lines share a printer has one. If every
  // line goes to "bar", main_printer still prints on the main printer, while its_printer prints on
  // "bar".
  if (groups.size() < 2) {
    Payload ticket = ticket_finish(banner, env.db, build(lines));
    if (single == SingleGroup::main_printer) return print_payload(env, config, ticket, cancel);
    return print_payload_to_target(env, config, ticket, groups.empty() ? main_target : groups.front().target, cancel);
  }
  Status first_error;
  for (auto& group : groups) {
    // Only the lines are moved out of the group; its target is still needed for the send and the
    // failure text.
    Payload ticket = ticket_finish(banner, env.db, build(std::move(group.lines)));
    Status printed = print_payload_to_target(env, config, ticket, group.target, cancel);
    if (printed) continue;
    std::string line = fmt::format("{} ({}): {}", failure_text, group.target, printed.error().chain());
    std::fputs((line + "\n").c_str(), stderr);
    log::warn(kLogTarget, "{}", line);
    // A default Status is a success, so this holds until the first failure is stored; later
    // failures are reported above but do not replace it.
    if (first_error) first_error = printed;
  }
  return first_error;
}

Status print_table_station_tickets(const PrintEnv& env, const config::Config& config,
                                   std::optional<std::string_view> banner, const pos::Session& check,
                                   const pos::Order& order, PrintCancel* cancel) {
  return print_station_tickets(
      env, config, banner, order.items, SingleGroup::main_printer, "masa istasyon fişi basılamadı",
      [&](std::vector<pos::OrderItem> lines) {
        // The copy keeps everything of the order except its lines. Capturing by reference works
        // because the builder is called before print_station_tickets returns.
        pos::Order part = order;
        part.items = std::move(lines);
        return build_table_ticket_payload(env.db, check, part);
      },
      cancel);
}

Status print_order_station_tickets(const PrintEnv& env, const config::Config& config,
                                   std::optional<std::string_view> banner, const pos::Order& order,
                                   PrintCancel* cancel) {
  return print_station_tickets(
      env, config, banner, order.items, SingleGroup::its_printer, "istasyon fişi basılamadı",
      [&](std::vector<pos::OrderItem> lines) {
        // Each ticket gets its own copy, so the caller's order keeps its full list of lines.
        pos::Order part = order;
        part.items = std::move(lines);
        return build_order_ticket_payload(env.db, part);
      },
      cancel);
}

}  // namespace morvika::printer
