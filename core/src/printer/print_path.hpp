// The application's way from a finished print document to the printer and the print log: render, choose
// the printer, send through the shared transport cache, and log one row per rendered document. Also the
// pure rules around it: the log label, whether a sale opens the drawer, the split of an order's lines
// over the station printers and the printer of each business's receipt.
//
// The functions that print take the database lock themselves, only for the print log row and never while
// the printer lock is held; their callers must not hold it. They block their thread (a worker of the
// blocking pool) until the printer took the bytes or failed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/session.hpp"
#include "printer/payload.hpp"
#include "printer/printer_cache.hpp"
#include "util/result.hpp"

namespace morvika::printer {

// What a print works with: the process's printer transports and the store that holds the print log, and
// who is told how each document's send ended (the agent's printer status), if anyone.
struct PrintEnv {
  PrinterCache& printers;
  db::SharedDb& db;
  std::function<void(const Status& sent)> on_sent = {};
};

// The print log label of a document: "#{order_no}" when its order number shows as text, else
// "Masa {table_no}" likewise, else none.
std::optional<std::string> print_log_label(const Payload& payload);

// Renders the document at the configured width, sends it to the printer chosen for `target`, tells
// `on_sent` how the send ended and logs the attempt under the requested target name. A rendering that fails is answered "fiş render görevi
// çalışmadı: {}" with no log row; a failed log row does not change the answer.
Status print_payload_to_target(const PrintEnv& env, const config::Config& config, const Payload& payload,
                               std::string_view target, PrintCancel* cancel = nullptr);

// The same on the main printer (main_print_target).
Status print_payload(const PrintEnv& env, const config::Config& config, const Payload& payload,
                     PrintCancel* cancel = nullptr);

// Whether a counter sale took cash, so that the drawer opens: never for an unpaid sale; always for "nakit";
// otherwise only with a cash part above 0 (a split payment).
bool sale_took_cash(std::optional<std::string_view> payment_status, std::optional<std::string_view> payment_method,
                    std::optional<double> cash_amount);

// The target names of the configured printers, in configuration order.
std::vector<std::string> configured_targets(const config::Config& config);

struct StationGroup {
  std::string target;
  std::vector<pos::OrderItem> lines;
  friend bool operator==(const StationGroup&, const StationGroup&) = default;
};

// The lines by printer: a line whose station, trimmed, names a configured target (exactly) goes to that
// target, any other to the default target. Groups in the order their target first occurs, lines in order.
std::vector<StationGroup> station_groups(const std::vector<pos::OrderItem>& lines,
                                         const std::vector<std::string>& configured, std::string_view default_target);

// The printer of each receipt of a sale split by business: the printer target of the business of its first
// line (business 1 without lines or business) when that target is configured, else the default target.
std::vector<std::string> receipt_print_targets(const std::vector<Payload>& payloads,
                                               const std::vector<std::string>& configured,
                                               std::string_view default_target, db::Db& db);

// A station ticket made ready to print: the banner (a reprint's copy mark) put on its note, then, under the
// database lock taken for this one call, the business code and name put on its lines.
Payload ticket_finish(std::optional<std::string_view> banner, db::SharedDb& db, Payload payload);

// How the kitchen tickets of one order are printed when all its lines go to one printer.
enum class SingleGroup {
  main_printer,  // a table order: on the main printer, whatever station the lines name
  its_printer,   // any other order: on that station's printer (the main one when there are no lines)
};

// Kitchen tickets of an order split by station: with two or more groups one ticket per group (built from
// the group's lines) on the group's printer, each through ticket_finish. A failed ticket is written to
// standard error as "{failure_text} ({target}): {error}" and the others still print; the first error is
// the answer. With fewer groups one ticket of every line, printed as `single` says.
Status print_station_tickets(const PrintEnv& env, const config::Config& config, std::optional<std::string_view> banner,
                             const std::vector<pos::OrderItem>& lines, SingleGroup single,
                             std::string_view failure_text,
                             const std::function<Payload(std::vector<pos::OrderItem>)>& build,
                             PrintCancel* cancel = nullptr);

// The kitchen tickets of a table order: one per station printer (build_table_ticket_payload of the check
// and the order with that station's lines), or one ticket of the whole order on the main printer when all
// its lines go to one printer. A failed ticket is reported as "masa istasyon fişi basılamadı".
Status print_table_station_tickets(const PrintEnv& env, const config::Config& config,
                                   std::optional<std::string_view> banner, const pos::Session& check,
                                   const pos::Order& order, PrintCancel* cancel = nullptr);

// The kitchen tickets of any order (counter, take-away, moved or amended lines): one per station printer
// (build_order_ticket_payload of the order with that station's lines), or one ticket of the whole order on
// the printer of its one station (the main printer when it has no lines). A failed ticket is reported as
// "istasyon fişi basılamadı".
Status print_order_station_tickets(const PrintEnv& env, const config::Config& config,
                                   std::optional<std::string_view> banner, const pos::Order& order,
                                   PrintCancel* cancel = nullptr);

}  // namespace morvika::printer
