/*
 * Builds the settings and capability records from the text values in `meta`, one key at a time, so
 * a bad value costs only its own field. Choices between two words compare the exact text, and
 * numbers are parsed first and then bounded where a field needs it. Nothing is written back: a
 * corrected value exists only in the returned record.
 */
#include "pos/store/settings.hpp"

#include <algorithm>
#include <cmath>

#include "pos/day/vat_discount.hpp"
#include "pos/store/meta.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

// Stored numbers are written by the system as finite values; an infinity or nan there was typed in by
// hand and reads as a missing value.
std::optional<double> finite_number(db::Db& db, std::string_view key) {
  auto v = parse_opt_f64(meta_get(db, key));
  // A nan must stop here: comparisons with it are false, so std::max and std::clamp below would
  // hand it on unchanged.
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool exactly_one(db::Db& db, std::string_view key) {
  // A missing key is false, and so is any other text, "true" included.
  return meta_get(db, key) == "1";
}

}  // namespace

std::string default_pos_mode() {
  return "tezgah";
}
std::string default_fiscal_mode() {
  return "off";
}
std::string default_counter_pay_mode() {
  return "immediate";
}
std::string default_vat_discount_method() {
  return "gross";
}

PosSettings pos_settings_default() {
  return PosSettings{};
}

// The fallbacks repeat the defaults of PosSettings and of its field list. Change them together, or
// a device without the key loads something else than the default record.
PosSettings pos_settings_load(db::Db& db) {
  PosSettings s;
  s.pos_mode = meta_get(db, "pos_mode") == "masa" ? "masa" : "tezgah";
  s.customer_slip_enabled = meta_bool_get(db, "customer_slip_enabled", false);
  s.notify_enabled = meta_bool_get(db, "notify_enabled", true);
  s.notify_minutes = parse_opt_i64(meta_get(db, "notify_minutes")).value_or(5);
  s.notify_sound = meta_bool_get(db, "notify_sound", true);
  s.order_confirm_sound = meta_bool_get(db, "order_confirm_sound", true);
  s.kiosk_fullscreen = meta_bool_get(db, "kiosk_fullscreen", false);
  s.tts_order_enabled = meta_bool_get(db, "tts_order_enabled", false);
  s.drawer_auto_open = meta_bool_get(db, "drawer_auto_open", true);
  s.cash_rounding = std::max(finite_number(db, "cash_rounding").value_or(0.0), 0.0);
  auto vat = finite_number(db, "quick_sale_vat_rate");
  // Zero is a valid rate and stays. A negative rate falls back to 10, whereas a negative
  // cash_rounding above becomes 0.
  s.quick_sale_vat_rate = (vat && *vat >= 0.0) ? *vat : 10.0;
  s.fiscal_mode = fiscal_mode_get(db);
  s.fiscal_file_dir = fiscal_file_dir_get(db);
  s.receipt_per_business = exactly_one(db, "receipt_per_business");
  s.restaurant_name = trimmed_nonblank(meta_get(db, "restaurant_name"));
  s.backup_extra_dir = trimmed_nonblank(meta_get(db, "backup_extra_dir"));
  s.last_backup_at = keep_nonblank(meta_get(db, "last_backup_at"));
  // Three states: without the key the field stays empty, so "no result recorded" differs from a
  // recorded failure.
  if (auto ok = meta_get(db, "last_backup_extra_ok")) s.last_backup_extra_ok = *ok == "1";
  s.blind_count = exactly_one(db, "blind_count");
  s.cash_variance_threshold = finite_number(db, "cash_variance_threshold").value_or(0.0);
  s.void_alert_threshold = finite_number(db, "void_alert_threshold").value_or(0.0);
  s.kds_sound = meta_bool_get(db, "kds_sound", true);
  s.kds_volume = std::clamp(finite_number(db, "kds_volume").value_or(1.0), 0.0, 1.0);
  s.kds_warn_minutes = std::max<std::int64_t>(parse_opt_i64(meta_get(db, "kds_warn_minutes")).value_or(5), 1);
  s.kds_urgent_minutes = std::max<std::int64_t>(parse_opt_i64(meta_get(db, "kds_urgent_minutes")).value_or(10), 1);
  // Out-of-range values move to the nearer bound: 2.0 loads as 1.6 and 0.5 as 0.8.
  s.kds_font_scale = std::clamp(finite_number(db, "kds_font_scale").value_or(1.0), 0.8, 1.6);
  s.idle_lock_minutes = std::clamp<std::int64_t>(parse_opt_i64(meta_get(db, "idle_lock_minutes")).value_or(0), 0, 600);
  s.counter_pay_mode = meta_get(db, "counter_pay_mode") == "pay_later" ? "pay_later" : "immediate";
  s.personnel_daily_quota = std::max<std::int64_t>(parse_opt_i64(meta_get(db, "personnel_daily_quota")).value_or(0), 0);
  // Asks the discount code's own test instead of reading the key here, so the record cannot
  // disagree with it.
  s.vat_discount_method = vat_discount_method_is_net(db) ? "net" : "gross";
  return s;
}

PosCapabilities capabilities_get(db::Db& db) {
  MetaFlag discount_void = meta_flag_get(db, "cap_discount_void");
  // A missing flag takes the fallback; a present one grants only when it is on.
  auto grants = [](MetaFlag f, bool missing) { return f == MetaFlag::missing ? missing : f == MetaFlag::on; };
  // Fallback for the two flags below. With cap_discount_void off, a missing cap_void denies, while
  // a cap_void that is on still grants.
  bool discount_void_on = grants(discount_void, true);
  PosCapabilities c;
  c.cap_reports = grants(meta_flag_get(db, "cap_reports"), true);
  c.cap_stock = grants(meta_flag_get(db, "cap_stock"), true);
  c.cap_menu_edit = grants(meta_flag_get(db, "cap_menu_edit"), true);
  c.cap_discount = grants(meta_flag_get(db, "cap_discount"), discount_void_on);
  c.cap_void = grants(meta_flag_get(db, "cap_void"), discount_void_on);
  c.cap_multi_staff = grants(meta_flag_get(db, "cap_multi_staff"), true);
  return c;
}

// The sign is kept, so a shortage of 25.5 lira reads "-25.50 TL".
Error cash_variance_approval_error(double difference) {
  return Error(fmt::format(
      "POS_ERR:MANAGER_APPROVAL_REQUIRED:Kasa farkı {:.2f} TL eşiği aşıyor — yönetici onayı gerekli", difference));
}

}  // namespace morvika::pos
