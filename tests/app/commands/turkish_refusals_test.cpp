// What the system, its libraries and its date reader say of a refused value reaches staff in Turkish: a day key
// that is no date, a file that is not there. Called by name with JSON arguments, as the page calls them.
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "config/paths.hpp"
#include "support/english_words.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

class TurkishRefusals : public testing::CommandFixture {
 protected:
  // A manager at the till: the tip pool and the backups are a manager's.
  TurkishRefusals() {
    auto id = value("pos_staff_create", Json{{"name", "Mert"}, {"pin", "9999"}, {"role", "yonetici"}})["id"];
    value("pos_staff_login", Json{{"staffId", id}, {"pin", "9999"}});
  }

  // The refusal must be exactly `expected`, and neither may hold a library's English word.
  void expect_turkish(const std::string& command, const Json& args, const std::string& expected) {
    SCOPED_TRACE(command + " " + args.dump());
    ASSERT_EQ(testing::english_word_in(expected), "");
    std::string refused = error(command, args);
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(testing::english_word_in(refused), "");
  }

  testing::CheapPinHashing cheap;
};

TEST_F(TurkishRefusals, ADayKeyThatIsNoDateIsRefusedInTurkishByEveryCommandTakingOne) {
  struct Key {
    std::string key;
    std::string refusal;
  } keys[] = {
      // A direction override is escaped in the echo, so that it cannot turn the rest of the line around.
      {"x\u202E", "gecersiz gun anahtari: x\\u202e: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)"},
      {"07.03.2025", "gecersiz gun anahtari: 07.03.2025: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)"},
      {"2025-03", "gecersiz gun anahtari: 2025-03: eksik (YYYY-AA-GG biçiminde olmalı)"},
      {"2025-03-07 ", "gecersiz gun anahtari: 2025-03-07 : tarihten sonra fazladan karakter var"},
      {"2025-02-30", "gecersiz gun anahtari: 2025-02-30: takvimde böyle bir gün yok"},
  };
  // Each command with the argument that carries its day.
  struct Command {
    std::string name;
    std::string day_key;
    Json other_args;
  } commands[] = {
      {"pos_end_of_day", "day", Json::object()},
      {"pos_tip_report", "fromDay", Json::object()},
      {"pos_print_eod_report", "day", Json::object()},
      {"pos_staff_audit_report", "fromDay", Json::object()},
      {"pos_stale_price_items", "day", Json::object()},
      {"pos_unpaid_counter_orders", "day", Json::object()},
      {"pos_distribute_tip_pool", "fromDay", Json{{"mode", "esit"}}},
  };
  for (const auto& c : commands) {
    for (const auto& k : keys) {
      Json args = c.other_args;
      args[c.day_key] = k.key;
      expect_turkish(c.name, args, k.refusal);
    }
  }
}

TEST_F(TurkishRefusals, AFileThatIsNotThereIsNamedInTurkishWithTheSystemsCode) {
  const std::string missing = " böyle bir dosya ya da dizin yok (sistem hata kodu 2)";
  expect_turkish("pos_verify_backup", Json{{"path", (config::backups_dir() / "yok.db").string()}},
                 "yedek dosyası bulunamadı:" + missing);
  expect_turkish("pos_restore_backup", Json{{"path", (config::backups_dir() / "yok.db").string()}},
                 "yedek dosyası bulunamadı:" + missing);
  expect_turkish("pos_recipe_import_preview", Json{{"path", (config::config_dir() / "yok.csv").string()}},
                 "dosya bulunamadı:" + missing);
  // A path under a file: the system's other reason, in Turkish too.
  testing::write_text(config::backups_dir() / "pos-1.db", "x");
  expect_turkish("pos_verify_backup", Json{{"path", (config::backups_dir() / "pos-1.db" / "ic.db").string()}},
                 "yedek dosyası bulunamadı: bir dizin değil (sistem hata kodu 20)");
}

}  // namespace
}  // namespace morvika::app
