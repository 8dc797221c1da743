// Calls that the dispatcher refuses before their command does anything, made with the full command table
// on a real store: arguments of the wrong kind or range, a missing key, an unknown value, and bodies that
// are not a JSON object. Each refusal is one Turkish text that echoes the page's text escaped, and the store
// is as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/command_fixture.hpp"
#include "util/text.hpp"

namespace morvika {
namespace {

// A text that would reorder or forge what the page shows if it came back raw: right-to-left override, pop,
// right-to-left mark, left-to-right isolate, an escape sequence, a C1 next-line.
const std::string kHostile = "\u202Eevil\u202C\u200F\u2066\x1b[2J\u0085";
// The same as the answers name it.
const std::string kEscaped = R"(\u202eevil\u202c\u200f\u2066\u001b[2J\u0085)";

// The control characters and direction marks that must never come back raw.
bool has_raw_control_or_mark(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(text, i, cp);
    if (len == 0) return true;
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    bool mark = cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    if (control || mark) return true;
    i += len;
  }
  return false;
}

class ArgumentRefusals : public testing::CommandFixture {
 protected:
  std::int64_t count(const std::string& sql) { return lock()->query_value<std::int64_t>(sql).value().value_or(-1); }

  // What any of the commands below would change had it run.
  std::string state() {
    return fmt::format(
        "staff={} active={} days={} open={} meta={} queue={} printed={} audit={} config={}", count("SELECT COUNT(*) FROM staff"),
        count("SELECT COUNT(*) FROM staff WHERE is_active = 1"), count("SELECT COUNT(*) FROM day_sessions"),
        count("SELECT COUNT(*) FROM day_sessions WHERE closed_at IS NULL"), count("SELECT COUNT(*) FROM meta"),
        count("SELECT COUNT(*) FROM sync_queue"), count("SELECT COUNT(*) FROM print_log"),
        count("SELECT COUNT(*) FROM pos_audit_log"), std::filesystem::exists(home.config_dir() / "config.json"));
  }
};

TEST_F(ArgumentRefusals, DecodingFailuresAreTurkishEscapedAndRunNothing) {
  // A manager and an open day, so that each command below would have something to change.
  ASSERT_TRUE(answer("pos_staff_create", Json{{"name", "Mert"}, {"pin", "1234"}, {"role", "yonetici"}}));
  ASSERT_TRUE(answer("pos_staff_login", Json{{"staffId", 1}, {"pin", "1234"}}));
  ASSERT_TRUE(answer("pos_day_open", Json{{"openingFloat", 0}}));
  const std::string before = state();
  ASSERT_EQ(before.substr(0, before.find(" meta=")), "staff=1 active=1 days=1 open=1");

  const Json printer = Json{{"type", "dry_run"}};
  struct Case {
    std::string command;
    Json args;
    std::string error;
  } cases[] = {
      // integer
      {"pos_staff_set_active", Json{{"id", kHostile}, {"isActive", false}},
       "`pos_staff_set_active` komutunun `id` değeri geçersiz: tam sayı bekleniyordu, metin \"" + kEscaped + "\" geldi"},
      {"pos_staff_set_active", Json{{"id", 1.0}, {"isActive", false}},
       "`pos_staff_set_active` komutunun `id` değeri geçersiz: tam sayı bekleniyordu, ondalık sayı 1.0 geldi"},
      {"pos_staff_set_active", Json{{"id", 9223372036854775808u}, {"isActive", false}},
       "`pos_staff_set_active` komutunun `id` değeri geçersiz: -9223372036854775808 ile 9223372036854775807 "
       "arasında bir tam sayı bekleniyordu, tam sayı 9223372036854775808 geldi"},
      // boolean
      {"pos_staff_set_active", Json{{"id", 1}, {"isActive", kHostile}},
       "`pos_staff_set_active` komutunun `isActive` değeri geçersiz: true ya da false bekleniyordu, metin \"" +
           kEscaped + "\" geldi"},
      {"pos_staff_set_active", Json{{"id", 1}, {"isActive", nullptr}},
       "`pos_staff_set_active` komutunun `isActive` değeri geçersiz: true ya da false bekleniyordu, null geldi"},
      // number
      {"pos_day_close", Json{{"countedCash", kHostile}},
       "`pos_day_close` komutunun `countedCash` değeri geçersiz: sayı bekleniyordu, metin \"" + kEscaped + "\" geldi"},
      // text
      {"pos_day_close", Json{{"countedCash", 0}, {"note", 5}},
       "`pos_day_close` komutunun `note` değeri geçersiz: metin bekleniyordu, tam sayı 5 geldi"},
      // list, and an element of one
      {"pos_day_close", Json{{"countedCash", 0}, {"denominations", kHostile}},
       "`pos_day_close` komutunun `denominations` değeri geçersiz: liste bekleniyordu, metin \"" + kEscaped +
           "\" geldi"},
      {"pos_day_close", Json{{"countedCash", 0}, {"denominations", Json::parse(R"([[100,1],[50,"x",1]])")}},
       "`pos_day_close` komutunun `denominations` değeri geçersiz: 2. öğe: 2 öğeli liste bekleniyordu, 3 öğeli "
       "liste geldi"},
      // object, and a field of one
      {"pos_set_settings", Json{{"input", kHostile}},
       "`pos_set_settings` komutunun `input` değeri geçersiz: nesne bekleniyordu, metin \"" + kEscaped + "\" geldi"},
      {"pos_refund_order", Json{{"input", {{"order_local_id", kHostile}, {"method", "nakit"}}}},
       "`pos_refund_order` komutunun `input` değeri geçersiz: `order_local_id` alanı: tam sayı bekleniyordu, metin \"" +
           kEscaped + "\" geldi"},
      {"pos_refund_order", Json{{"input", {{"order_local_id", 1}, {"method", "nakit"}, {"lines", {{{"qty", 1}}}}}}},
       "`pos_refund_order` komutunun `input` değeri geçersiz: `lines` alanı: 1. öğe: `name` alanı eksik"},
      // out of range: unsigned 32 and 16 bits, negative for unsigned
      {"save_config", Json{{"newConfig", {{"api_base", ""}, {"printer", printer}, {"width", 4294967296u}}}},
       "`save_config` komutunun `newConfig` değeri geçersiz: `width` alanı: 0 ile 4294967295 arasında bir tam sayı "
       "bekleniyordu, tam sayı 4294967296 geldi"},
      {"save_config", Json{{"newConfig", {{"api_base", ""}, {"printer", {{"type", "network"}, {"port", 70000}}}}}},
       "`save_config` komutunun `newConfig` değeri geçersiz: `printer` alanı: `port` alanı: 0 ile 65535 arasında bir "
       "tam sayı bekleniyordu, tam sayı 70000 geldi"},
      {"save_config", Json{{"newConfig", {{"api_base", ""}, {"printer", printer}, {"width", -1}}}},
       "`save_config` komutunun `newConfig` değeri geçersiz: `width` alanı: 0 ile 4294967295 arasında bir tam sayı "
       "bekleniyordu, tam sayı -1 geldi"},
      // a missing key, of the call and of a record
      {"pos_staff_create", Json{{"name", kHostile}, {"pin", "4321"}},
       "`pos_staff_create` komutunun `role` değeri geçersiz: zorunlu değer verilmedi"},
      {"pos_set_settings", Json{{"input", Json::object()}},
       "`pos_set_settings` komutunun `input` değeri geçersiz: `customer_slip_enabled` alanı eksik"},
      // an unknown value of a closed set, refused by the command before it writes
      {"pos_staff_create", Json{{"name", "Ayşe"}, {"pin", "4321"}, {"role", kHostile}},
       "geçersiz rol: " + kEscaped},
  };
  for (const auto& c : cases) {
    std::string got = error(c.command, c.args);
    EXPECT_EQ(got, c.error) << c.command << " " << c.args.dump();
    EXPECT_FALSE(has_raw_control_or_mark(got)) << got;
    EXPECT_EQ(state(), before) << c.command << " " << c.args.dump();
  }
}

TEST_F(ArgumentRefusals, ABodyThatIsNoObjectRunsNoCommand) {
  // With an open day, a Z report asked for without arguments prints (and, with no printer, logs its failure).
  ASSERT_TRUE(answer("pos_day_open", Json{{"openingFloat", 0}}));
  const std::string before = state();
  const Json bodies[] = {Json(1), Json::array(), Json("s"), Json(nullptr), Json(true), Json(kHostile)};
  const std::string found[] = {"tam sayı 1", "liste", "metin \"s\"", "null", "true", "metin \"" + kEscaped + "\""};
  // Every command, the two that answer on the calling thread among them.
  for (const app::CommandEntry* entry : table.entries()) {
    for (std::size_t i = 0; i < std::size(bodies); ++i) {
      EXPECT_EQ(error(entry->name, bodies[i]),
                fmt::format("`{}` komutu çalıştırılmadı: komut bilgileri bir JSON nesnesi olmalı, {} geldi",
                            entry->name, found[i]))
          << bodies[i].dump();
    }
  }
  EXPECT_FALSE(has_raw_control_or_mark(error("pos_print_z_report", Json(kHostile))));
  EXPECT_EQ(state(), before);

  // The same command with an empty object does run: the refusal above is what kept it from printing.
  EXPECT_EQ(error("pos_print_z_report", Json::object()), "kitchen hedefi icin yazici tanimlanmadi");
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_log WHERE ok = 0"), 1);
}

}  // namespace
}  // namespace morvika
