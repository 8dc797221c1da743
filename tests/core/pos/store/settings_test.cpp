/*
 * Covers the values kept in the meta table: POS settings, capabilities, device identity, the
 * active cashier, and the tenant id found in a server reply. Most tests are tables of cases that
 * store a raw text with meta_set, call the typed reader and compare the result with the expected
 * value. Readers fall back to a default when the text is missing or unusable, while writers report
 * the database error. Cases that share one store delete or overwrite the keys of the case before,
 * so leftovers cannot decide a result.
 */
#include "pos/store/settings.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pos/store/meta.hpp"
#include "support/log_capture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::TestStore;

TEST(Settings, EmptyMetaLoadsTheDefaults) {
  TestStore store;
  // Settings are compared through their JSON text, so a mismatch prints both records in full.
  EXPECT_EQ(to_text(write_record(pos_settings_load(*store.lock()))), to_text(write_record(pos_settings_default())));
}

// The rules differ from field to field, so similar texts can give different results. A volume of
// "-0.5" is clamped to 0.0, but a VAT rate of "-1" falls back to the default 10.0. The restaurant
// name and the extra backup directory are trimmed, whereas the fiscal directory keeps its outer
// spaces and only counts as unset when it is blank.
TEST(Settings, StoredTextLoadsByTheRulesOfItsField) {
  using Edit = std::function<void(PosSettings&)>;
  struct Case {
    const char* key;
    const char* stored;
    // Turns the default settings into the expected ones. An empty body means that the stored text
    // must load as the plain defaults, either because it is rejected or because it reads as the
    // same value.
    Edit expect;
  } cases[] = {
      {"pos_mode", "masa", [](PosSettings& s) { s.pos_mode = "masa"; }},
      {"pos_mode", "Masa", [](PosSettings&) {}},
      {"pos_mode", " masa", [](PosSettings&) {}},
      {"customer_slip_enabled", "true", [](PosSettings& s) { s.customer_slip_enabled = true; }},
      {"customer_slip_enabled", "True", [](PosSettings&) {}},
      {"customer_slip_enabled", " 1", [](PosSettings&) {}},
      {"notify_enabled", "yes", [](PosSettings& s) { s.notify_enabled = false; }},
      {"notify_minutes", "-3", [](PosSettings& s) { s.notify_minutes = -3; }},
      {"notify_minutes", "+7", [](PosSettings& s) { s.notify_minutes = 7; }},
      {"notify_minutes", "3.5", [](PosSettings&) {}},
      {"notify_minutes", " 3", [](PosSettings&) {}},
      {"notify_minutes", "9223372036854775808", [](PosSettings&) {}},
      {"drawer_auto_open", "true", [](PosSettings&) {}},
      {"drawer_auto_open", "0", [](PosSettings& s) { s.drawer_auto_open = false; }},
      {"receipt_per_business", "true", [](PosSettings&) {}},
      {"receipt_per_business", "1", [](PosSettings& s) { s.receipt_per_business = true; }},
      {"blind_count", "true", [](PosSettings&) {}},
      {"blind_count", "1", [](PosSettings& s) { s.blind_count = true; }},
      {"cash_rounding", "-0.25", [](PosSettings&) {}},
      {"cash_rounding", "0.25", [](PosSettings& s) { s.cash_rounding = 0.25; }},
      {"cash_rounding", "1,5", [](PosSettings&) {}},
      {"quick_sale_vat_rate", "-1", [](PosSettings&) {}},
      {"quick_sale_vat_rate", "0", [](PosSettings& s) { s.quick_sale_vat_rate = 0.0; }},
      {"quick_sale_vat_rate", "inf", [](PosSettings&) {}},
      {"quick_sale_vat_rate", "2e1", [](PosSettings& s) { s.quick_sale_vat_rate = 20.0; }},
      {"fiscal_mode", "file", [](PosSettings& s) { s.fiscal_mode = "file"; }},
      {"fiscal_mode", "FILE", [](PosSettings&) {}},
      {"fiscal_mode", "", [](PosSettings&) {}},
      {"fiscal_file_dir", " /srv/fis ", [](PosSettings& s) { s.fiscal_file_dir = " /srv/fis "; }},
      {"fiscal_file_dir", " \t ", [](PosSettings&) {}},
      {"restaurant_name", "  Lokanta Çınar \xC2\xA0", [](PosSettings& s) { s.restaurant_name = "Lokanta Çınar"; }},
      {"restaurant_name", "   ", [](PosSettings&) {}},
      {"backup_extra_dir", " /mnt/usb ", [](PosSettings& s) { s.backup_extra_dir = "/mnt/usb"; }},
      {"last_backup_at", " 2026-01-01T00:00:00+00:00 ",
       [](PosSettings& s) { s.last_backup_at = " 2026-01-01T00:00:00+00:00 "; }},
      {"last_backup_at", "  ", [](PosSettings&) {}},
      {"last_backup_extra_ok", "1", [](PosSettings& s) { s.last_backup_extra_ok = true; }},
      {"last_backup_extra_ok", "true", [](PosSettings& s) { s.last_backup_extra_ok = false; }},
      {"cash_variance_threshold", "-5", [](PosSettings& s) { s.cash_variance_threshold = -5.0; }},
      {"cash_variance_threshold", "150.5", [](PosSettings& s) { s.cash_variance_threshold = 150.5; }},
      {"void_alert_threshold", "abc", [](PosSettings&) {}},
      {"kds_volume", "1.5", [](PosSettings&) {}},
      {"kds_volume", "-0.5", [](PosSettings& s) { s.kds_volume = 0.0; }},
      {"kds_volume", ".5", [](PosSettings& s) { s.kds_volume = 0.5; }},
      {"kds_warn_minutes", "0", [](PosSettings& s) { s.kds_warn_minutes = 1; }},
      {"kds_urgent_minutes", "-4", [](PosSettings& s) { s.kds_urgent_minutes = 1; }},
      {"kds_urgent_minutes", "15", [](PosSettings& s) { s.kds_urgent_minutes = 15; }},
      {"kds_font_scale", "2", [](PosSettings& s) { s.kds_font_scale = 1.6; }},
      {"kds_font_scale", "0.5", [](PosSettings& s) { s.kds_font_scale = 0.8; }},
      {"kds_font_scale", "nan", [](PosSettings&) {}},
      {"idle_lock_minutes", "900", [](PosSettings& s) { s.idle_lock_minutes = 600; }},
      {"idle_lock_minutes", "-5", [](PosSettings& s) { s.idle_lock_minutes = 0; }},
      {"counter_pay_mode", "pay_later", [](PosSettings& s) { s.counter_pay_mode = "pay_later"; }},
      {"counter_pay_mode", "PAY_LATER", [](PosSettings&) {}},
      {"personnel_daily_quota", "-2", [](PosSettings&) {}},
      {"personnel_daily_quota", "3", [](PosSettings& s) { s.personnel_daily_quota = 3; }},
      {"vat_discount_method", " NET ", [](PosSettings& s) { s.vat_discount_method = "net"; }},
      {"vat_discount_method", "nett", [](PosSettings&) {}},
  };
  TestStore store;
  auto db = store.lock();
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} = '{}'", c.key, c.stored));
    // Starts each case from a meta table without settings, but spares the device keys, which are
    // not under test here.
    ASSERT_TRUE(db->run("DELETE FROM meta WHERE key NOT IN ('device_id', 'device_prefix', 'seed_purged')"));
    ASSERT_TRUE(meta_set(*db, c.key, c.stored));
    PosSettings expected = pos_settings_default();
    // Only the edited field may differ from the defaults, so a stored key that also changed some
    // other field would fail the case.
    c.expect(expected);
    // Optional fields show their state in the JSON: last_backup_extra_ok is null when nothing is
    // stored, but false for the stored text "true", since that field takes "1" as its true value.
    EXPECT_EQ(to_text(write_record(pos_settings_load(*db))), to_text(write_record(expected)));
  }
}

TEST(Settings, UnknownFiscalModeIsLoggedButBlankIsNot) {
  TestStore store;
  auto db = store.lock();
  // Capturing starts before the blank value is read, so the single warning expected at the end
  // also proves that the blank value logged nothing.
  testing::ScopedLogCapture logs;
  ASSERT_TRUE(meta_set(*db, "fiscal_mode", " "));
  EXPECT_EQ(fiscal_mode_get(*db), "off");
  EXPECT_TRUE(logs.messages(log::Level::warn).empty());
  ASSERT_TRUE(meta_set(*db, "fiscal_mode", "FILE"));
  EXPECT_EQ(fiscal_mode_get(*db), "off");
  EXPECT_EQ(logs.messages(log::Level::warn),
            std::vector<std::string>{"fiscal_mode meta'da taninmayan deger: 'FILE' — guvenli 'off'a dusuruluyor "
                                     "(desteklenen: [\"off\", \"file\"]); bu DB'ye elle/eski bir surumden yazilmis "
                                     "olabilir"});
  // Read, not repaired.
  EXPECT_EQ(meta_get(*db, "fiscal_mode"), "FILE");
}

TEST(Settings, JsonFormReadsWithDefaultsAndWritesInDeclaredOrder) {
  auto read = [](std::string_view text) { return read_record<PosSettings>(parse_json(text).value()); };
  // customer_slip_enabled has no default in the JSON form, so leaving it out is an error even
  // though other fields may be absent.
  auto missing = read(R"({"pos_mode":"masa"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain(), "missing field `customer_slip_enabled`");

  // One input for several rules: the second notify_minutes wins, giving 3; the unknown key is
  // skipped; the integer 1 is accepted for a floating-point field; null leaves the optional
  // directory empty; and absent fields such as kds_urgent_minutes take their defaults.
  auto s = read(R"({"customer_slip_enabled":true,"cash_rounding":1,"notify_minutes":2,"notify_minutes":3,)"
                R"("unknown":[1],"fiscal_file_dir":null})")
               .value();
  EXPECT_TRUE(s.customer_slip_enabled);
  EXPECT_EQ(s.kds_urgent_minutes, 10);
  EXPECT_EQ(s.notify_minutes, 3);
  EXPECT_EQ(s.cash_rounding, 1.0);
  EXPECT_EQ(s.fiscal_file_dir, std::nullopt);

  // A fraction in an integer field is refused, not cut down to 1.
  auto fraction = read(R"({"customer_slip_enabled":false,"idle_lock_minutes":1.5})");
  ASSERT_FALSE(fraction);
  EXPECT_EQ(fraction.error().chain(), "invalid type: floating point `1.5`, expected i64");

  // Compares the exact text, so adding, renaming or moving a field, or changing a default, means
  // updating this string too.
  EXPECT_EQ(to_text(write_record(pos_settings_default())),
            R"({"pos_mode":"tezgah","customer_slip_enabled":false,"notify_enabled":true,"notify_minutes":5,)"
            R"("notify_sound":true,"order_confirm_sound":true,"kiosk_fullscreen":false,"tts_order_enabled":false,)"
            R"("drawer_auto_open":true,"cash_rounding":0.0,"quick_sale_vat_rate":10.0,"fiscal_mode":"off",)"
            R"("fiscal_file_dir":null,"receipt_per_business":false,"restaurant_name":null,"backup_extra_dir":null,)"
            R"("last_backup_at":null,"last_backup_extra_ok":null,"blind_count":false,"cash_variance_threshold":0.0,)"
            R"("void_alert_threshold":0.0,"kds_sound":true,"kds_volume":1.0,"kds_warn_minutes":5,)"
            R"("kds_urgent_minutes":10,"kds_font_scale":1.0,"idle_lock_minutes":0,"counter_pay_mode":"immediate",)"
            R"("personnel_daily_quota":0,"vat_discount_method":"gross"})");
}

// A capability is denied by the text "0" and granted by a missing key or other texts such as "no",
// "false" or an empty one. Discount and void each look at their own key first and use
// cap_discount_void only when that key is missing. With cap_discount_void "0" and cap_void "1",
// discount is denied but void is granted.
TEST(Capabilities, MissingGrantsZeroDeniesAndDiscountVoidIsTheFallback) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> stored;
    // Filled by position, so the order of the flags matters: the fourth is discount, the fifth
    // void and the last multi-staff. Reordering the fields of PosCapabilities would silently
    // change what these rows mean.
    PosCapabilities expected;
  } cases[] = {
      {{}, {true, true, true, true, true, true}},
      {{{"cap_discount_void", "0"}}, {true, true, true, false, false, true}},
      {{{"cap_discount_void", "0"}, {"cap_void", "1"}}, {true, true, true, false, true, true}},
      {{{"cap_discount_void", "1"}, {"cap_discount", "0"}}, {true, true, true, false, true, true}},
      {{{"cap_stock", "no"}, {"cap_reports", "0"}, {"cap_menu_edit", ""}}, {false, true, true, true, true, true}},
      {{{"cap_multi_staff", "0"}, {"cap_discount_void", "false"}}, {true, true, true, true, true, false}},
  };
  TestStore store;
  auto db = store.lock();
  for (const auto& c : cases) {
    // In LIKE a bare underscore matches any character. The escape makes it literal, so only keys
    // that really begin with "cap_" are deleted.
    ASSERT_TRUE(db->run("DELETE FROM meta WHERE key LIKE 'cap\\_%' ESCAPE '\\'"));
    std::string label;
    for (auto [k, v] : c.stored) {
      ASSERT_TRUE(meta_set(*db, k, v));
      label += fmt::format("{}='{}' ", k, v);
    }
    // The label is built up from the stored pairs because a case may hold none, one or two of
    // them; an empty label means the case without any keys.
    SCOPED_TRACE(label);
    EXPECT_EQ(to_text(write_record(capabilities_get(*db))), to_text(write_record(c.expected)));
  }
}

TEST(Meta, DeviceIdentityIsMadeOnceAndAnEmptyValueIsReplaced) {
  struct Case {
    std::optional<const char*> stored;
    std::optional<const char*> expected;  // none: a new UUID
  } ids[] = {{std::nullopt, std::nullopt}, {"", std::nullopt}, {"d-1", "d-1"}},
    prefixes[] = {{std::nullopt, "POS"}, {"", "POS"}, {"KASA2", "KASA2"}, {" K ", " K "}};
  TestStore store;
  auto db = store.lock();
  for (const auto& c : ids) {
    // Removes the row itself, so the first case tests a missing key and the second a key that
    // holds an empty text.
    ASSERT_TRUE(db->run("DELETE FROM meta WHERE key = 'device_id'"));
    if (c.stored) {
      ASSERT_TRUE(meta_set(*db, "device_id", *c.stored));
    }
    std::string id = device_id_get(*db).value();
    if (c.expected) {
      EXPECT_EQ(id, *c.expected);
    } else {
      // A UUID in text form has 36 characters with its dashes, and index 14 holds the version
      // digit, 4 for a random one.
      EXPECT_EQ(id.size(), 36u);
      EXPECT_EQ(id[14], '4');
    }
    // The getter also stores the id it makes. Without that, the next call would give the device a
    // new identity.
    EXPECT_EQ(meta_get(*db, "device_id"), id);
    EXPECT_EQ(device_id_get(*db).value(), id);
  }
  for (const auto& c : prefixes) {
    ASSERT_TRUE(db->run("DELETE FROM meta WHERE key = 'device_prefix'"));
    if (c.stored) {
      ASSERT_TRUE(meta_set(*db, "device_prefix", *c.stored));
    }
    // Each prefix case has an expected value, so the optional can be dereferenced here. An empty
    // prefix becomes "POS", but " K " comes back with its spaces, as prefixes are not trimmed.
    EXPECT_EQ(device_prefix_get(*db).value(), *c.expected);
    EXPECT_EQ(meta_get(*db, "device_prefix"), *c.expected);
  }
}

TEST(Meta, ReadsNeverFailWritesDo) {
  testing::TempDir dir;
  // Opens the file directly instead of through the store, so no schema is created and the meta
  // table is really absent.
  auto db = db::Db::open(dir / "bare.db").value();
  // No meta table at all: every reader answers its default, the writers return the database error.
  EXPECT_EQ(meta_get(db, "x"), std::nullopt);
  EXPECT_EQ(meta_flag_get(db, "cap_stock"), MetaFlag::missing);
  EXPECT_EQ(to_text(write_record(pos_settings_load(db))), to_text(write_record(pos_settings_default())));
  EXPECT_EQ(capabilities_get(db), PosCapabilities{});
  EXPECT_EQ(meta_set(db, "x", "1").error().chain(), "no such table: meta");
  // Reads like a getter but belongs with the writers: with no prefix found it tries to store the
  // default, and that write fails.
  EXPECT_EQ(device_prefix_get(db).error().chain(), "no such table: meta");

  ASSERT_TRUE(db.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
  ASSERT_TRUE(meta_set(db, "k", "a"));
  ASSERT_TRUE(meta_set(db, "k", "b"));
  EXPECT_EQ(meta_get(db, "k"), "b");
  // The second meta_set of the same key replaces the value in place, so one row remains, holding
  // "b".
  EXPECT_EQ(db.query_value<std::int64_t>("SELECT COUNT(*) FROM meta").value(), 1);
}

TEST(Meta, ActiveStaffIdAndTenantOfAReply) {
  TestStore store;
  auto db = store.lock();
  struct Staff {
    const char* stored;
    std::optional<std::int64_t> id;
  } staff[] = {{"12", 12}, {"+12", 12}, {"12a", std::nullopt}, {" 12", std::nullopt}, {"", std::nullopt}};
  // The whole text has to be an integer. A leading plus is fine, while trailing letters, a leading
  // space or an empty text give no id, not a partial one such as 12 from "12a".
  for (const auto& c : staff) {
    ASSERT_TRUE(meta_set(*db, "active_staff_id", c.stored));
    EXPECT_EQ(active_staff_id_get(*db), c.id) << c.stored;
  }

  // The tenant id may arrive as a JSON integer or as a string holding one. Anything written with a
  // decimal point is refused, even 4.0, and 18446744073709551615 is too large for a signed 64-bit
  // integer, so it gives no id instead of wrapping to -1.
  struct Reply {
    const char* json;
    std::optional<std::int64_t> tenant;
  } replies[] = {
      {R"({"tenant_id":42})", 42},
      {R"({"tenant_id":-7})", -7},
      {R"({"tenant_id":"42"})", 42},
      {R"({"tenant_id":"-42"})", -42},
      {R"({"tenant_id":4.0})", std::nullopt},
      {R"({"tenant_id":"4.0"})", std::nullopt},
      {R"({"tenant_id":" 4"})", std::nullopt},
      {R"({"tenant_id":18446744073709551615})", std::nullopt},
      {R"({"tenant_id":null})", std::nullopt},
      {R"({"tenant":1})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& c : replies) EXPECT_EQ(reply_tenant_id(parse_json(c.json).value()), c.tenant) << c.json;
}

TEST(Settings, CashVarianceApprovalText) {
  struct Case {
    double difference;
    const char* shown;
  } cases[] = {{-150.5, "-150.50"}, {75, "75.00"}, {1234567.89, "1234567.89"}, {0.01, "0.01"}};
  // The amount is shown with two decimals, a point and no thousands separator: 75 becomes "75.00"
  // and 1234567.89 stays as it is.
  for (const auto& c : cases) {
    EXPECT_EQ(cash_variance_approval_error(c.difference).chain(),
              fmt::format("POS_ERR:MANAGER_APPROVAL_REQUIRED:Kasa farkı {} TL eşiği aşıyor — yönetici onayı gerekli",
                          c.shown));
  }
}

}  // namespace
}  // namespace morvika::pos
