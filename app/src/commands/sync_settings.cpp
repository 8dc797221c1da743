#include "commands/sync_settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "commands/common.hpp"
#include "pos/backup/backup.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"

namespace morvika::app {
namespace {

using pos::PosSettings;

std::string table_mode(std::string_view mode) {
  return mode == "masa" ? "masa" : "tezgah";
}
std::string fiscal_side(std::string_view mode) {
  return mode == "file" ? "file" : "off";
}
std::string directory(const std::optional<std::string>& dir) {
  return dir ? std::string(trim_ws(*dir)) : "";
}
std::string flag(bool on) {
  return on ? "1" : "0";
}

bool differs(double a, double b) {
  return std::abs(a - b) > std::numeric_limits<double>::epsilon();
}

// Whether the change may only come from a manager: it moves money rules, the fiscal record or where
// copies of the data go.
bool sensitive_change(const PosSettings& current, const PosSettings& input) {
  return table_mode(current.pos_mode) != table_mode(input.pos_mode) ||
         fiscal_side(current.fiscal_mode) != fiscal_side(input.fiscal_mode) ||
         directory(current.fiscal_file_dir) != directory(input.fiscal_file_dir) ||
         directory(current.backup_extra_dir) != directory(input.backup_extra_dir) ||
         differs(current.cash_variance_threshold, input.cash_variance_threshold) ||
         differs(current.void_alert_threshold, input.void_alert_threshold);
}

// The largest cash-rounding step: a step far above the coins in use rounds whole bills away (a 150 TL cash
// close with a step of a million would book no payment at all).
constexpr double kCashRoundingStepLimit = 10.0;

// The numbers no setting can mean, each by the bound of its kind. Negative amounts, rates and quotas are
// stored as 0 and minutes are clamped by the store rules below, so only what lies beyond those is refused.
Status check_values(const PosSettings& in) {
  const double step = TRY(checked_lira(in.cash_rounding));
  if (step > kCashRoundingStepLimit)
    return fail("nakit yuvarlama adımı en fazla {:.2f} TL olabilir: {}", kCashRoundingStepLimit, in.cash_rounding);
  if (in.quick_sale_vat_rate > 0) TRY(checked_percent(in.quick_sale_vat_rate));
  TRY(checked_lira(in.cash_variance_threshold));
  TRY(checked_lira(in.void_alert_threshold));
  for (std::int64_t minutes : {in.notify_minutes, in.kds_warn_minutes, in.kds_urgent_minutes, in.idle_lock_minutes})
    TRY(checked_minutes(minutes));
  TRY(checked_count(std::max<std::int64_t>(in.personnel_daily_quota, 0), kCountLimit, "personel günlük kotası"));
  return {};
}

// Everything that can refuse the input, checked before the first write.
Status check_input(const PosSettings& input) {
  for (const std::string& dir : {directory(input.backup_extra_dir), directory(input.fiscal_file_dir)})
    if (!dir.empty()) TRY(pos::validate_backup_extra_dir(dir));
  TRY(check_values(input));
  if (input.fiscal_mode != "off" && input.fiscal_mode != "file")
    return fail("gecersiz fiscal_mode: '{}' (desteklenen: [\"off\", \"file\"])", quote_for_log(input.fiscal_mode));
  return {};
}

// The stored text of each of the 26 keys, in the order they are written.
std::vector<std::pair<std::string_view, std::string>> stored_values(const PosSettings& in) {
  const std::int64_t warn = std::max<std::int64_t>(in.kds_warn_minutes, 1);
  return {
      {"pos_mode", table_mode(in.pos_mode)},
      {"customer_slip_enabled", flag(in.customer_slip_enabled)},
      {"blind_count", flag(in.blind_count)},
      {"cash_variance_threshold", settings_two_decimals(in.cash_variance_threshold)},
      {"void_alert_threshold", settings_two_decimals(in.void_alert_threshold)},
      {"counter_pay_mode", in.counter_pay_mode == "pay_later" ? "pay_later" : "immediate"},
      {"kds_sound", flag(in.kds_sound)},
      {"kds_volume", format_plain_decimal(std::clamp(in.kds_volume, 0.0, 1.0))},
      {"kds_warn_minutes", std::to_string(warn)},
      {"kds_urgent_minutes", std::to_string(std::max(in.kds_urgent_minutes, warn))},
      {"kds_font_scale", format_plain_decimal(std::clamp(in.kds_font_scale, 0.8, 1.6))},
      {"idle_lock_minutes", std::to_string(std::clamp<std::int64_t>(in.idle_lock_minutes, 0, 600))},
      {"notify_enabled", flag(in.notify_enabled)},
      {"notify_minutes", std::to_string(in.notify_minutes)},
      {"notify_sound", flag(in.notify_sound)},
      {"order_confirm_sound", flag(in.order_confirm_sound)},
      {"kiosk_fullscreen", flag(in.kiosk_fullscreen)},
      {"tts_order_enabled", flag(in.tts_order_enabled)},
      {"drawer_auto_open", flag(in.drawer_auto_open)},
      {"cash_rounding", settings_two_decimals(in.cash_rounding)},
      {"quick_sale_vat_rate", settings_two_decimals(in.quick_sale_vat_rate)},
      {"personnel_daily_quota", std::to_string(std::max<std::int64_t>(in.personnel_daily_quota, 0))},
      {"fiscal_mode", in.fiscal_mode},
      {"receipt_per_business", flag(in.receipt_per_business)},
      {"fiscal_file_dir", directory(in.fiscal_file_dir)},
      {"backup_extra_dir", directory(in.backup_extra_dir)},
  };
}

Result<PosSettings> get_settings(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::pos_settings_load(*db);
}

// The restaurant name, the last backup facts and the VAT discount method come in with the record but are
// written elsewhere (or nowhere): they are answered as stored.
Result<PosSettings> set_settings(AppContext& ctx, PosSettings input) {
  auto db = app_db(ctx).lock();
  if (sensitive_change(pos::pos_settings_load(*db), input)) TRY(pos::ensure_manager(*db));
  TRY(check_input(input));
  auto tx = TRY(db->begin());
  for (const auto& [key, value] : stored_values(input)) TRY(pos::meta_set(*db, key, value));
  TRY(tx.commit());
  return pos::pos_settings_load(*db);
}

}  // namespace

std::string settings_two_decimals(double value) {
  if (value < 0) return "0";
  return format_plain_decimal(std::round(value * 100.0 + 1e-9) / 100.0);
}

void register_sync_settings_commands(CommandTable& table) {
  table.bind("pos_get_settings", get_settings);
  table.bind("pos_set_settings", set_settings);
}

}  // namespace morvika::app
