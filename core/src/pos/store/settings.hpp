// The point-of-sale settings and the capability flags, both kept in `meta` and read afresh on every call
// (no cache), so a change by the settings command or the sync cycle is seen at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/record.hpp"

namespace morvika::pos {

std::string default_pos_mode();             // "tezgah"
std::string default_fiscal_mode();          // "off"
std::string default_counter_pay_mode();     // "immediate"
std::string default_vat_discount_method();  // "gross"

// Each field lives in the `meta` key of its own name. Load rules per field are in pos_settings_load.
struct PosSettings {
  std::string pos_mode = default_pos_mode();  // "masa" or "tezgah"
  bool customer_slip_enabled = false;
  bool notify_enabled = true;
  std::int64_t notify_minutes = 5;
  bool notify_sound = true;
  bool order_confirm_sound = true;
  bool kiosk_fullscreen = false;
  bool tts_order_enabled = false;
  bool drawer_auto_open = true;
  double cash_rounding = 0.0;
  double quick_sale_vat_rate = 10.0;
  std::string fiscal_mode = default_fiscal_mode();  // "off" or "file"
  std::optional<std::string> fiscal_file_dir;
  bool receipt_per_business = false;
  std::optional<std::string> restaurant_name;
  std::optional<std::string> backup_extra_dir;
  std::optional<std::string> last_backup_at;
  std::optional<bool> last_backup_extra_ok;
  bool blind_count = false;
  double cash_variance_threshold = 0.0;  // lira; 0 or less: a cash difference never needs approval
  double void_alert_threshold = 0.0;     // lira; 0 or less: no approval or alert for large voids
  bool kds_sound = true;
  double kds_volume = 1.0;
  std::int64_t kds_warn_minutes = 5;
  std::int64_t kds_urgent_minutes = 10;
  double kds_font_scale = 1.0;
  std::int64_t idle_lock_minutes = 0;
  std::string counter_pay_mode = default_counter_pay_mode();  // "immediate" or "pay_later"
  std::int64_t personnel_daily_quota = 0;
  std::string vat_discount_method = default_vat_discount_method();  // "gross" or "net"

  friend bool operator==(const PosSettings&, const PosSettings&) = default;

  static constexpr std::string_view kRecordName = "PosSettings";
  template <class V>
  static void fields(V& v) {
    v.defaulted("pos_mode", &PosSettings::pos_mode, default_pos_mode());
    v.required("customer_slip_enabled", &PosSettings::customer_slip_enabled);
    v.defaulted("notify_enabled", &PosSettings::notify_enabled, true);
    v.defaulted("notify_minutes", &PosSettings::notify_minutes, std::int64_t{5});
    v.defaulted("notify_sound", &PosSettings::notify_sound, true);
    v.defaulted("order_confirm_sound", &PosSettings::order_confirm_sound, true);
    v.defaulted("kiosk_fullscreen", &PosSettings::kiosk_fullscreen, false);
    v.defaulted("tts_order_enabled", &PosSettings::tts_order_enabled, false);
    v.defaulted("drawer_auto_open", &PosSettings::drawer_auto_open, true);
    v.defaulted("cash_rounding", &PosSettings::cash_rounding, 0.0);
    v.defaulted("quick_sale_vat_rate", &PosSettings::quick_sale_vat_rate, 10.0);
    v.defaulted("fiscal_mode", &PosSettings::fiscal_mode, default_fiscal_mode());
    v.optional("fiscal_file_dir", &PosSettings::fiscal_file_dir);
    v.defaulted("receipt_per_business", &PosSettings::receipt_per_business, false);
    v.optional("restaurant_name", &PosSettings::restaurant_name);
    v.optional("backup_extra_dir", &PosSettings::backup_extra_dir);
    v.optional("last_backup_at", &PosSettings::last_backup_at);
    v.optional("last_backup_extra_ok", &PosSettings::last_backup_extra_ok);
    v.defaulted("blind_count", &PosSettings::blind_count, false);
    v.defaulted("cash_variance_threshold", &PosSettings::cash_variance_threshold, 0.0);
    v.defaulted("void_alert_threshold", &PosSettings::void_alert_threshold, 0.0);
    v.defaulted("kds_sound", &PosSettings::kds_sound, true);
    v.defaulted("kds_volume", &PosSettings::kds_volume, 1.0);
    v.defaulted("kds_warn_minutes", &PosSettings::kds_warn_minutes, std::int64_t{5});
    v.defaulted("kds_urgent_minutes", &PosSettings::kds_urgent_minutes, std::int64_t{10});
    v.defaulted("kds_font_scale", &PosSettings::kds_font_scale, 1.0);
    v.defaulted("idle_lock_minutes", &PosSettings::idle_lock_minutes, std::int64_t{0});
    v.defaulted("counter_pay_mode", &PosSettings::counter_pay_mode, default_counter_pay_mode());
    v.defaulted("personnel_daily_quota", &PosSettings::personnel_daily_quota, std::int64_t{0});
    v.defaulted("vat_discount_method", &PosSettings::vat_discount_method, default_vat_discount_method());
  }
};

// The record with every field at its default.
PosSettings pos_settings_default();
// Reads the 30 keys. Never fails: a missing, unreadable or malformed value gives the field's default or
// its bound.
PosSettings pos_settings_load(db::Db& db);

// The capability flags the cloud grants this device. A missing key grants; exactly "0" denies.
struct PosCapabilities {
  bool cap_reports = true;
  bool cap_stock = true;
  bool cap_menu_edit = true;
  bool cap_discount = true;
  bool cap_void = true;
  bool cap_multi_staff = true;

  friend bool operator==(const PosCapabilities&, const PosCapabilities&) = default;

  static constexpr std::string_view kRecordName = "PosCapabilities";
  template <class V>
  static void fields(V& v) {
    v.required("cap_reports", &PosCapabilities::cap_reports);
    v.required("cap_stock", &PosCapabilities::cap_stock);
    v.required("cap_menu_edit", &PosCapabilities::cap_menu_edit);
    v.required("cap_discount", &PosCapabilities::cap_discount);
    v.required("cap_void", &PosCapabilities::cap_void);
    v.required("cap_multi_staff", &PosCapabilities::cap_multi_staff);
  }
};

// Never fails: a read error counts as a missing key, which grants. A missing cap_discount or cap_void
// follows cap_discount_void.
PosCapabilities capabilities_get(db::Db& db);

// The refusal of a shift close whose cash difference (counted minus expected, lira, already rounded to
// kuruş) exceeds `cash_variance_threshold` without a manager PIN.
Error cash_variance_approval_error(double difference);

}  // namespace morvika::pos
