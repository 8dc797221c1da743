/*
 * Runs the settings commands against a test store and compares their answers with the text left in
 * the meta table. The helpers wrap a record under "input": set() takes the answer, refused() the
 * error text, and stored() reads one key back raw. Steps within a test share the store, so a later
 * check also sees what an earlier save left. The last two tests need no store and call the
 * rounding helper and the record reader directly.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "commands/sync_settings.hpp"
#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

class SettingsCommands : public testing::CommandFixture {
 protected:
  // The marker separates a key that was never written from one stored empty: after a save of the
  // defaults fiscal_file_dir reads "", while restaurant_name still reads "(none)".
  std::string stored(std::string_view key) { return pos::meta_get(*lock(), key).value_or("(none)"); }
  Json set(Json input) { return value("pos_set_settings", Json{{"input", std::move(input)}}); }
  std::string refused(Json input) { return error("pos_set_settings", Json{{"input", std::move(input)}}); }
  // A cashier (or a manager) logged in while members exist.
  void log_in(std::string_view role) {
    auto db = lock();
    // This manager exists besides the member who is logged in, so a cashier's session runs in a
    // store that does have a manager.
    testing::insert_staff_row(*db, "Yönetici", "yonetici", "x");
    std::int64_t id = testing::insert_staff_row(*db, "Ali", role, "y");
    // The login is written straight into the meta table and no PIN is checked. A failed ASSERT
    // leaves this helper but not the test that called it.
    ASSERT_TRUE(pos::meta_set(*db, "active_staff_id", std::to_string(id)));
  }
};

TEST_F(SettingsCommands, ARecordWithOnlyTheSlipFlagStoresTheDefaults) {
  // The slip flag is the one member that may not be left out. Its absence refuses the whole
  // record, so the valid pos_mode beside it is not stored either.
  EXPECT_EQ(error("pos_set_settings", Json{{"input", {{"pos_mode", "masa"}}}}),
            "`pos_set_settings` komutunun `input` değeri geçersiz: `customer_slip_enabled` alanı eksik");
  EXPECT_EQ(stored("pos_mode"), "(none)");

  // Members the record does not know are ignored rather than refused, and they are not written:
  // restaurant_name stays absent below.
  Json answer = set({{"customer_slip_enabled", true}, {"restaurant_name", "Başka Ad"}, {"bilinmeyen", 1}});
  EXPECT_EQ(answer, value("pos_get_settings"));
  pos::PosSettings defaults = pos::pos_settings_default();
  defaults.customer_slip_enabled = true;
  // Comparing the whole record catches a field whose stored text does not load back as its
  // default.
  EXPECT_EQ(pos::pos_settings_load(*lock()), defaults);
  EXPECT_EQ(stored("quick_sale_vat_rate"), "10");
  EXPECT_EQ(stored("fiscal_file_dir"), "");
  EXPECT_EQ(stored("restaurant_name"), "(none)");
  // The values given as an array, in member order.
  EXPECT_EQ(value("pos_set_settings", Json{{"input", {"masa", false}}})["pos_mode"], "masa");
}

// Out-of-range numbers are pulled to the nearest limit: volume 0 to 1, font scale 0.8 to 1.6, idle
// lock 0 to 600 minutes. The urgent limit is raised to the warning limit when it is lower, so 8
// and 4 become 8 and 8. notify_minutes keeps its -4. Modes match by exact spelling, and an unknown
// one falls back: "Masa" gives "tezgah".
TEST_F(SettingsCommands, ValuesAreStoredNormalisedAndClamped) {
  struct Case {
    Json input;
    // Expected raw text by key: numbers carry no trailing zeros and flags are "1" or "0".
    std::vector<std::pair<std::string, std::string>> stored;
  } cases[] = {
      {{{"quick_sale_vat_rate", 1.005}, {"cash_rounding", -5}, {"cash_variance_threshold", 0.25}},
       {{"quick_sale_vat_rate", "1.01"}, {"cash_rounding", "0"}, {"cash_variance_threshold", "0.25"}}},
      {{{"quick_sale_vat_rate", 10}, {"void_alert_threshold", 99.999}},
       {{"quick_sale_vat_rate", "10"}, {"void_alert_threshold", "100"}}},
      {{{"kds_volume", 1.7}, {"kds_font_scale", 0.5}, {"idle_lock_minutes", 900}},
       {{"kds_volume", "1"}, {"kds_font_scale", "0.8"}, {"idle_lock_minutes", "600"}}},
      {{{"kds_volume", -1}, {"kds_font_scale", 2}, {"idle_lock_minutes", -3}},
       {{"kds_volume", "0"}, {"kds_font_scale", "1.6"}, {"idle_lock_minutes", "0"}}},
      {{{"kds_warn_minutes", 8}, {"kds_urgent_minutes", 4}}, {{"kds_warn_minutes", "8"}, {"kds_urgent_minutes", "8"}}},
      {{{"kds_warn_minutes", 0}, {"kds_urgent_minutes", 0}}, {{"kds_warn_minutes", "1"}, {"kds_urgent_minutes", "1"}}},
      {{{"personnel_daily_quota", -1}, {"notify_minutes", -4}},
       {{"personnel_daily_quota", "0"}, {"notify_minutes", "-4"}}},
      {{{"pos_mode", "Masa"}, {"counter_pay_mode", "pay later"}, {"kiosk_fullscreen", true}},
       {{"pos_mode", "tezgah"}, {"counter_pay_mode", "immediate"}, {"kiosk_fullscreen", "1"}}},
      {{{"pos_mode", "masa"}, {"counter_pay_mode", "pay_later"}, {"drawer_auto_open", false}},
       {{"pos_mode", "masa"}, {"counter_pay_mode", "pay_later"}, {"drawer_auto_open", "0"}}},
  };
  for (const auto& c : cases) {
    Json input = c.input;
    input["customer_slip_enabled"] = false;
    set(input);
    for (const auto& [key, text] : c.stored) EXPECT_EQ(stored(key), text) << c.input.dump();
  }
}

TEST_F(SettingsCommands, OnlyAManagerChangesWhatMovesMoneyOrData) {
  // A cashier may still save: the slip flag and the volume pass, and so does a blank
  // backup_extra_dir, although a real path is refused below.
  log_in("kasiyer");
  set({{"customer_slip_enabled", false}, {"kds_volume", 0.5}, {"backup_extra_dir", " "}});
  EXPECT_EQ(stored("kds_volume"), "0.5");
  struct Case {
    Json change;
  } cases[] = {
      {{{"void_alert_threshold", 100}}},
      {{{"pos_mode", "masa"}}},
      {{{"fiscal_mode", "file"}}},
      {{{"backup_extra_dir", home.home().string() + "/yedek"}}},
  };
  for (const auto& c : cases) {
    Json input = c.change;
    input["customer_slip_enabled"] = true;
    // The cashier could change the volume alone. Sent with a manager's setting it must stay at
    // 0.5, which shows that a refusal drops the whole record.
    input["kds_volume"] = 0.9;
    EXPECT_EQ(refused(input), "bu işlem için yönetici yetkisi gerekir") << c.change.dump();
    EXPECT_EQ(stored("kds_volume"), "0.5");
    EXPECT_EQ(stored("customer_slip_enabled"), "0");
  }
  // With members present and nobody logged in, the refusal asks for a manager's login instead of
  // naming the missing right.
  ASSERT_TRUE(pos::meta_set(*lock(), "active_staff_id", ""));
  EXPECT_EQ(refused({{"customer_slip_enabled", true}, {"void_alert_threshold", 100}}),
            "önce yönetici PIN'i ile giriş yapın");
}

TEST_F(SettingsCommands, ARefusedValueChangesNothing) {
  std::string usb = home.home().string() + "/usb";
  // No members exist in this store, so the rights check does not stand in the way and the values
  // themselves are judged.
  Json before = set({{"customer_slip_enabled", false}});
  struct Case {
    // fiscal_mode is neither trimmed nor case-folded, and a bad value is an error, unlike
    // pos_mode, which falls back.
    Json input;
    std::string error;
  } cases[] = {
      {{{"fiscal_mode", "FILE"}}, R"(gecersiz fiscal_mode: 'FILE' (desteklenen: ["off", "file"]))"},
      {{{"fiscal_mode", " off"}}, R"(gecersiz fiscal_mode: ' off' (desteklenen: ["off", "file"]))"},
      {{{"backup_extra_dir", "/etc/yedek"}}, "sistem dizini (/etc) izin verilmez"},
      {{{"fiscal_file_dir", "/"}, {"fiscal_mode", "file"}}, "kök dizin (/) izin verilmez"},
  };
  for (const auto& c : cases) {
    Json input = c.input;
    input["customer_slip_enabled"] = true;
    // These two are valid and differ from the snapshot, so a write made before the bad value was
    // found would show in the comparison.
    input["pos_mode"] = "masa";
    input["kds_volume"] = 0.3;
    EXPECT_EQ(refused(input), c.error) << c.input.dump();
    EXPECT_EQ(value("pos_get_settings"), before) << c.input.dump();
  }
  // Blanks around the directory are trimmed before it is stored.
  Json saved = set({{"customer_slip_enabled", true}, {"fiscal_mode", "file"}, {"fiscal_file_dir", " " + usb + " "}});
  EXPECT_EQ(saved["fiscal_file_dir"], usb);
  EXPECT_EQ(stored("fiscal_mode"), "file");
}

TEST_F(SettingsCommands, TwoDecimalsRoundHalvesUpAsWritten) {
  // The doubles nearest to 1.005 and 2.675 lie just below the tie, so rounding their exact binary
  // value would give 1 and 2.67. The helper rounds the decimal as written. A negative that rounds
  // to nothing loses its sign, and 1e9 is printed without an exponent.
  struct Case {
    double value;
    std::string text;
  } cases[] = {{1.005, "1.01"}, {2.675, "2.68"}, {0.1 + 0.2, "0.3"}, {10, "10"}, {-0.001, "0"}, {1e9, "1000000000"}};
  for (const auto& c : cases) EXPECT_EQ(settings_two_decimals(c.value), c.text) << c.value;
}

TEST(SettingsRecord, AMemberGivenTwiceIsRefused) {
  // The parser has to keep both kds_volume members. If it merged them, the reader could not see
  // the duplicate and one of the values would be lost silently.
  auto document = parse_json_document(R"({"customer_slip_enabled":true,"kds_volume":1,"kds_volume":0.5})");
  ASSERT_TRUE(document.has_value());
  auto read = read_record<pos::PosSettings>(*document);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().chain(), "duplicate field `kds_volume`");
}

}  // namespace
}  // namespace morvika::app
