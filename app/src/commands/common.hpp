// Guards and helpers shared by every command module. Guards taking a `db::Db&` run inside the caller's
// hold of the database lock; helpers taking the context lock what they read themselves and must not be
// called while the caller holds the lock.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_context.hpp"
#include "config/config.hpp"
#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "pos/records/order_lines.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/json.hpp"
#include "util/tz.hpp"

namespace morvika::app {

// The configuration used when the device has none: no cloud, printing to the dry-run printer.
config::Config default_agent_config();

// The agent's current configuration (a copy, device token included), or the built-in default.
config::Config agent_config_or_default(const AppContext& ctx);

// The store connection registered by the setup step. Commands run only after it is there.
db::SharedDb& app_db(const AppContext& ctx);

// Refuses with "Bu işlem için kasiyer izniniz kapalı ({label}) — yönetici gerekli" when the logged-in
// member's permission `key` ("reports", "close_day") is explicitly off. A permission that cannot be read
// refuses with that error.
Status ensure_cashier_permission(db::Db& db, std::string_view key, std::string_view label);

enum class CapabilityKind { void_, discount, reports };

// The device capability of the kind must be on ("Bu işlem için yetkiniz yok (… kapalı)"); for voids the
// logged-in member's `can_void` must not be off either.
Status ensure_capability(db::Db& db, CapabilityKind kind);

// A line priced away from its menu item is a discount and needs the device's discount capability. The
// compared price is the line's `unit_price` plus each modifier's `price_delta` times its `qty` (below 0
// counted as 0); a difference above 0.001 lira counts, and so does a menu item that cannot be read or a
// price that is not finite. Lines without a menu item are not examined; the first line that needs the
// capability decides. A line whose `unit_price` alone is below its menu item's price gives the difference
// away: the deepest such cut, as a share of the menu price, is held to the logged-in cashier's discount
// limit as a typed discount is (`ensure_discount_within_limit`: "POS_ERR:DISCOUNT_LIMIT_EXCEEDED:…" without
// a manager's `approver_pin`); answers the approving manager, if one was needed.
Result<std::optional<std::int64_t>> ensure_discount_for_price_change(
    db::Db& db, const std::vector<pos::NewOrderItemInput>& lines,
    const pos::PinCheck& approver_pin = pos::PinCheck::unverified({}));

// The guard of cashier administration: a logged-in manager and, while members exist, the device's void
// capability ("Kasiyer yönetimi için yetkiniz yok (cap_void kapalı)").
Status ensure_cashier_admin(db::Db& db);

// Whether the device bears any mark of a pairing: a server address in the running configuration or in
// config.json, or a stored device token. A token or a file that cannot be read counts as a pairing. Only a
// device without any of them may be paired without a manager.
bool device_paired(const AppContext& ctx);

// The meta key that a lock-screen recovery leaves behind until the device is paired again and has an
// active manager.
inline constexpr std::string_view kRecoveryPendingKey = "staff_recovery_pending";

// After a lock-screen recovery nothing that moves money, changes settings or reads reports may run on a
// device that anybody can stand at: every command outside the few that pair the device, create its first
// manager and keep the interface standing is refused with "Kurtarma tamamlanmadı — …" until the device
// is paired again (server address and device token) and an active manager exists; the first call that
// finds both ends the state. None: the command may run. Locks the database itself.
std::optional<std::string> recovery_refusal(const AppContext& ctx, std::string_view command);

// Whether a lock-screen recovery still waits for the pairing and the first manager (a state that cannot be
// read counts as waiting). Locks the database itself.
bool recovery_pending(const AppContext& ctx);

// The canonical form of a file the user picked, which must lie inside the configuration directory, the
// backups directory or the configured second backup directory. A path holding a NUL byte is refused first.
Result<std::filesystem::path> ensure_allowed_file_path(const AppContext& ctx, std::string_view path);
// The same for backup files, inside the backups directory or the second backup directory only.
Result<std::filesystem::path> ensure_allowed_backup_path(const AppContext& ctx, std::string_view path);

struct ReceiptHeader {
  std::optional<std::string> restaurant_name;
  std::optional<std::string> restaurant_address;
  friend bool operator==(const ReceiptHeader&, const ReceiptHeader&) = default;
};

// The name and address printed at the head of tickets (`meta` restaurant_name, restaurant_address; an
// empty or unreadable value is none).
ReceiptHeader load_receipt_header(const AppContext& ctx);

// An RFC 3339 time as "%d.%m.%Y %H:%M" on the tenant's wall clock (whatever zone the computer is set to);
// any other text comes back unchanged.
std::string format_local_datetime(std::string_view text);
// The same in the given zone.
std::string format_datetime_in_zone(std::string_view text, const TimeZone& zone);

// The business day of the open day, or today's in the tenant's zone: what day-scoped commands use when
// they are given no day.
std::string default_business_day(const AppContext& ctx);

// One line on the standard error stream, where background tasks report what no command can answer.
void write_stderr_line(const std::string& text);
// Where write_stderr_line's lines go instead of the standard error stream (none: back to it); answers the
// sink it replaced. Tests read the lines this way.
using StderrSink = std::function<void(const std::string&)>;
StderrSink set_stderr_sink(StderrSink sink);

// Sends one event to the interface; an error when there is nowhere to send it or the delivery failed.
Status emit_ui_event(const AppContext& ctx, std::string_view event, const OJson& payload);

// Starts one sync cycle in the background when the device is connected to the cloud (a server address and
// a device token, neither blank). Never fails the calling command; a failed cycle is written to standard
// error, a successful one is followed by a warm-up of the pending product images.
void spawn_background_sync(AppContext& ctx);

// Starts the export of pending fiscal events in the background; a failure is written to standard error.
void spawn_fiscal_flush(AppContext& ctx);

}  // namespace morvika::app
