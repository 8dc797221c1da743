/*
 * Drives the business commands by name with JSON arguments, through the command fixture and its
 * database, and compares answers, stored rows, log events and exact Turkish messages. Business 1
 * is already there when a test starts, so the first one created gets id 2 and the next id 3, and
 * later lines rely on those ids. Refused calls are followed by a row count or a list comparison to
 * show that nothing was written. Cases within a table run in order on the same database, so an
 * earlier case can set the state that a later one needs.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "dispatch/command_reference.hpp"
#include "logging/logging.hpp"
#include "pos/store/meta.hpp"
#include "support/log_capture.hpp"
#include "support/staff_fixture.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

// Create's wording for a bad short code. Update answers the same mistake with a shorter text, so
// the two expectations are not interchangeable.
constexpr std::string_view kCreateCodeLength = "kısa kod 1-2 karakter olmalı (fişte ve rapor rozetinde görünür)";

// Arguments use camelCase keys such as shortCode, while answers come back in snake_case such as
// short_code.
Json business(std::string name, std::string code, std::string color = "#336699") {
  return Json{{"name", std::move(name)}, {"shortCode", std::move(code)}, {"color", std::move(color)}};
}
Json change(std::int64_t id, std::string name, std::string code, bool active, std::string color = "#336699") {
  return Json{{"id", id}, {"name", name}, {"shortCode", code}, {"color", color}, {"isActive", active}};
}

class BusinessCommands : public testing::CommandFixture {
 protected:
  // Counts inactive businesses too, so deactivating one leaves the number as it was.
  std::int64_t count() { return lock()->query_value<std::int64_t>("SELECT COUNT(*) FROM businesses").value().value(); }
  // Keeps the order of the list, so comparing the result checks sorting as well as membership.
  std::vector<std::int64_t> ids(const Json& list) {
    std::vector<std::int64_t> out;
    for (const auto& b : list) out.push_back(b["id"].get<std::int64_t>());
    return out;
  }
  // Pins the time for the whole test, which is what makes the exact updated_at text in the create
  // test predictable.
  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(BusinessCommands, CreateTrimsAndPutsTheNewBusinessLast) {
  // The name ends in a no-break space, so trimming has to handle more than ASCII blanks. The short
  // code is trimmed but keeps its lower case.
  Json made = value("pos_business_create", business("  Kokteyl Bar \u00a0", " b ", " #C0FFEE "));
  EXPECT_EQ(made["id"], 2);
  EXPECT_EQ(made["name"], "Kokteyl Bar");
  EXPECT_EQ(made["short_code"], "b");
  // Unlike name and code, the colour is stored exactly as sent, blanks included.
  EXPECT_EQ(made["color"], " #C0FFEE ");
  EXPECT_EQ(made["is_active"], true);
  EXPECT_EQ(made["sort_order"], 1);
  EXPECT_EQ(made["server_id"], nullptr);
  EXPECT_EQ(made["uid"].get<std::string>().size(), 36u);
  EXPECT_EQ(made["printer_target"], nullptr);
  EXPECT_EQ(lock()->query_value<std::string>("SELECT updated_at FROM businesses WHERE id = 2").value(),
            "2025-03-07T11:05:00+00:00");
  EXPECT_EQ(value("pos_business_create", business("Fırın", "F"))["sort_order"], 2);
  // An explicit null for includeInactive must give the same text as leaving the argument out.
  EXPECT_EQ(call("pos_business_list"), call("pos_business_list", Json{{"includeInactive", nullptr}}));
  EXPECT_EQ(ids(value("pos_business_list")), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(BusinessCommands, ShortCodesAreOneOrTwoCharactersAndUniqueOverAsciiLetters) {
  value("pos_business_create", business("Kebapçı", "k"));
  value("pos_business_create", business("Çay Ocağı", "ç"));
  // Case is folded for ASCII letters only: 'K' collides with the stored 'k', but 'Ç' is accepted
  // beside 'ç'. Length is counted in characters, so "İŞ" passes as two although it takes four
  // bytes in UTF-8. Trimming comes first: " K " is reported as 'K', and a code or name made of
  // blanks, even the wide U+3000, counts as empty.
  struct Case {
    Json args;
    std::string answer;  // "ok" for a new business
  } cases[] = {
      {business("Köfteci", "K"), "'K' kısa kodu zaten kullanılıyor — iki işletme aynı rozeti taşıyamaz"},
      {business("Köfteci", " K "), "'K' kısa kodu zaten kullanılıyor — iki işletme aynı rozeti taşıyamaz"},
      {business("Çorbacı", "Ç"), "ok"},
      {business("Pastane", "ABC"), std::string(kCreateCodeLength)},
      {business("Pastane", " \t"), std::string(kCreateCodeLength)},
      {business("İşkembeci", "İŞ"), "ok"},
      {business(" \u3000 ", "P"), "işletme adı boş olamaz"},
  };
  for (const auto& c : cases) {
    auto a = answer("pos_business_create", c.args);
    EXPECT_EQ(a ? std::string("ok") : a.error(), c.answer) << c.args.dump();
  }
  // The business from the start, the two created above and the two cases that answer "ok" make
  // five.
  EXPECT_EQ(count(), 5);
}

TEST_F(BusinessCommands, UpdateHasItsOwnTextsAndKeepsBusinessOneActive) {
  value("pos_business_create", business("Bar", "B"));
  value("pos_business_create", business("Fırın", "F"));
  // Business 3 holds 'F', so giving 'f' to business 2 is a collision. Business 1 may be edited but
  // not deactivated.
  struct Case {
    Json args;
    std::string answer;
  } cases[] = {
      {change(2, "Bar", "ABC", true), "kısa kod 1-2 karakter olmalı"},
      {change(2, "Bar", "f", true), "'f' kısa kodu zaten kullanılıyor"},
      {change(2, "  ", "B", true), "işletme adı boş olamaz"},
      {change(1, "Merkez", "A", false), "varsayılan işletme pasifleştirilemez (geçmiş kayıtların dayanağıdır)"},
      {change(99, "Yok", "Y", true), "işletme bulunamadı: 99"},
  };
  // Snapshot with inactive businesses included, so a refused update that still changed some field
  // or flag would show up in the comparison after the loop.
  std::string before = call("pos_business_list", Json{{"includeInactive", true}});
  for (const auto& c : cases) EXPECT_EQ(error("pos_business_update", c.args), c.answer) << c.args.dump();
  EXPECT_EQ(call("pos_business_list", Json{{"includeInactive", true}}), before);

  // Going from 'B' to 'b' must not count as a collision of the business with itself.
  Json bar = value("pos_business_update", change(2, " Kokteyl Bar ", "b", false, "#000000"));
  EXPECT_EQ(bar["name"], "Kokteyl Bar");
  EXPECT_EQ(bar["short_code"], "b");
  EXPECT_EQ(bar["color"], "#000000");
  EXPECT_EQ(bar["is_active"], false);
  EXPECT_EQ(bar["sort_order"], 1);
  // The guard on business 1 concerns deactivation only; a rename that keeps it active goes
  // through.
  EXPECT_EQ(value("pos_business_update", change(1, "Merkez", "A", true))["name"], "Merkez");
}

TEST_F(BusinessCommands, PrinterTargetsAreTrimmedAndAtMostFortyCharacters) {
  value("pos_business_create", business("Bar", "B"));
  std::string forty;
  // Each 'ş' is two bytes in UTF-8, so this text is 40 characters but 80 bytes and tells a
  // character limit from a byte limit.
  for (int i = 0; i < 40; ++i) forty += "ş";
  // The cases build on one another. A blank target clears the stored one, then "bar" is stored
  // again so that the call without a target has something to clear; its null shows that leaving
  // the argument out does not keep the old value.
  struct Case {
    Json args;
    std::string answer;  // the stored target, "null", or "err " and the error
  } cases[] = {
      {Json{{"id", 2}, {"target", "  bar  "}}, R"("bar")"},
      {Json{{"id", 2}, {"target", forty}}, "\"" + forty + "\""},
      {Json{{"id", 2}, {"target", forty + "ş"}}, "err yazıcı hedefi en fazla 40 karakter olabilir"},
      {Json{{"id", 2}, {"target", " "}}, "null"},
      {Json{{"id", 2}, {"target", "bar"}}, R"("bar")"},
      {Json{{"id", 2}}, "null"},
      {Json{{"id", 99}, {"target", "bar"}}, "err işletme bulunamadı: 99"},
  };
  for (const auto& c : cases) {
    auto a = answer("pos_business_set_printer", c.args);
    // The JSON text keeps the quotes of a string, so a stored target can't be mistaken for null.
    EXPECT_EQ(a ? to_text((*a)["printer_target"]) : "err " + a.error(), c.answer) << c.args.dump();
  }
  EXPECT_EQ(count(), 2);
}

TEST_F(BusinessCommands, MultiBusinessModeNeedsTwoActiveBusinesses) {
  EXPECT_EQ(call("pos_business_is_multi"), "false");
  value("pos_business_create", business("Bar", "B"));
  value("pos_business_create", business("Fırın", "F"));
  EXPECT_EQ(call("pos_business_is_multi"), "true");
  // Moves business 3 ahead of business 2, so that list order and id order differ in the last
  // check.
  ASSERT_TRUE(lock()->exec("UPDATE businesses SET sort_order = 0 WHERE id = 3"));
  value("pos_business_update", change(2, "Bar", "B", false));
  // Businesses 1 and 3 are still active, which is enough; deactivating 3 as well leaves one and
  // ends the mode.
  EXPECT_EQ(call("pos_business_is_multi"), "true");
  value("pos_business_update", change(3, "Fırın", "F", false));
  EXPECT_EQ(call("pos_business_is_multi"), "false");
  EXPECT_EQ(ids(value("pos_business_list")), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(ids(value("pos_business_list", Json{{"includeInactive", false}})), (std::vector<std::int64_t>{1}));
  // Business 3 now sorts at 0 and business 2 still at 1, hence 1, 3, 2.
  EXPECT_EQ(ids(value("pos_business_list", Json{{"includeInactive", true}})), (std::vector<std::int64_t>{1, 3, 2}));
}

TEST_F(BusinessCommands, WritesNeedAManagerOnceStaffExistAndAreLogged) {
  testing::ScopedLogCapture logs;
  // Works without a login because no staff row exists yet.
  value("pos_business_create", business("Bar", "B"));
  std::int64_t manager = testing::insert_staff_row(*lock(), "Mert", "yonetici", "x");
  std::int64_t cashier = testing::insert_staff_row(*lock(), "Ali", "kasiyer", "x");
  struct Case {
    std::string command;
    Json args;
  } cases[] = {
      {"pos_business_create", business("Fırın", "F")},
      {"pos_business_update", change(2, "Bar", "B", false)},
      {"pos_business_set_printer", Json{{"id", 2}, {"target", "bar"}}},
  };
  for (const auto& c : cases) {
    // Staff exist but nobody is active, so the answer asks for a manager's login. An active
    // cashier gets a different text below.
    EXPECT_EQ(error(c.command, c.args), "önce yönetici PIN'i ile giriş yapın") << c.command;
    EXPECT_EQ(logs.count_containing(c.command + " REDDEDİLDİ (yetki): önce yönetici PIN'i ile giriş yapın"), 1u);
  }
  // The active staff member is read from this meta key, so setting it stands in for a PIN login.
  ASSERT_TRUE(pos::meta_set(*lock(), "active_staff_id", std::to_string(cashier)));
  for (const auto& c : cases)
    EXPECT_EQ(error(c.command, c.args), "bu işlem için yönetici yetkisi gerekir") << c.command;
  ASSERT_TRUE(pos::meta_set(*lock(), "active_staff_id", std::to_string(manager)));
  for (const auto& c : cases) EXPECT_EQ(answer(c.command, c.args).has_value(), true) << c.command;
  // Create was tried three times but only the manager's call added a row: business 1, Bar and
  // Fırın.
  EXPECT_EQ(count(), 3);

  // The entry line carries the arguments as given; success carries the id, failure the error.
  logs.clear();
  error("pos_business_create", business("Pastane", "ABC", "#fff"));
  value("pos_business_update", change(3, "Fırın", "F", true));
  auto events = logs.events();
  // Two calls, two events each: an entry line and then the outcome. Events from the permission
  // checks were cleared, so the indexes below start at the failed create.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].level, log::Level::info);
  EXPECT_EQ(events[0].message, "pos_business_create çağrıldı");
  ASSERT_EQ(events[0].fields.size(), 3u);
  EXPECT_EQ(events[0].fields[1].key, "short_code");
  EXPECT_EQ(events[0].fields[1].value, "ABC");
  EXPECT_EQ(events[1].level, log::Level::warn);
  EXPECT_EQ(events[1].message, "pos_business_create HATA: " + std::string(kCreateCodeLength));
  EXPECT_EQ(events[2].message, "pos_business_update çağrıldı");
  EXPECT_EQ(events[3].message, "pos_business_update OK");
  ASSERT_EQ(events[3].fields.size(), 1u);
  EXPECT_EQ(events[3].fields[0].value, "3");
}

// A name of a megabyte, full of line feeds that would start forged log lines: the log line that quotes it is
// one line of bounded length, and no answer sends it back whole.
TEST_F(BusinessCommands, AHugeNameWithLineFeedsNeitherForgesNorFloodsALogLineOrAnAnswer) {
  std::string name;
  while (name.size() < 1'000'000) name += "Kafe\n2025-01-01T00:00:00Z  INFO sahte satir ";
  testing::ScopedLogCapture logs;
  // The short code is valid, so the error can only come from the length of the name.
  EXPECT_EQ(error("pos_business_create", business(name, "K")), text_field_error(TextField::name, 200));
  EXPECT_EQ(count(), 1);
  auto events = logs.events();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(events[0].fields[0].key, "name");
  EXPECT_EQ(events[0].fields[0].value, quote_for_log(name));
  // Each line feed has become a backslash and an 'n', so the forged timestamp stays inside the
  // quoted value.
  EXPECT_TRUE(events[0].fields[0].value.starts_with("Kafe\\n2025-01-01T00:00:00Z  INFO sahte satir Kafe\\n"));
  EXPECT_TRUE(events[0].fields[0].value.ends_with("…"));
  for (const auto& e : events) {
    // Formats the event as it would be written to the log file, since a line feed could also slip
    // in through the message or another field.
    std::string line = log::format_file_line(testing::test_instant(), e.level, e.target, e.message, e.fields);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_LT(line.size(), 1'000u);
  }

  // Echoed where a number was expected, and as the name of a command: the beginning only, escaped.
  Json numbered = change(1, "Ana", "A", true);
  // Text in place of the number makes the type error quote the huge value.
  numbered["id"] = name;
  std::string wrong_type = error("pos_business_update", numbered);
  EXPECT_TRUE(wrong_type.starts_with(
      "`pos_business_update` komutunun `id` değeri geçersiz: tam sayı bekleniyordu, metin \"Kafe\\n2025-01-01T00:00:00Z"));
  EXPECT_TRUE(wrong_type.ends_with("…\" geldi")) << wrong_type.substr(wrong_type.size() - 40);
  EXPECT_EQ(wrong_type.find('\n'), std::string::npos);
  EXPECT_LT(wrong_type.size(), 1'000u);
  // Here the huge text is the command name itself, so the unknown-command answer has to shorten
  // and escape it too.
  EXPECT_EQ(error(name), "Command " + quote_for_log(name) + " not found");
}

// Cart commands belong to the "business" group as well, so each name must be both callable and
// listed in the reference under that group.
TEST_F(BusinessCommands, EveryBusinessAndCartCommandAnswersByName) {
  constexpr std::string_view kNames[] = {
      "pos_business_list",
      "pos_business_is_multi",
      "pos_business_create",
      "pos_business_update",
      "pos_business_set_printer",
      "pos_business_conflict_status",
      "pos_business_conflict_resolve",
      "pos_cart_save",
      "pos_cart_load",
      "pos_cart_clear",
      "pos_cart_park",
      "pos_cart_list_parked",
      "pos_cart_parked_count",
      "pos_cart_resume",
      "pos_cart_discard",
  };
  for (std::string_view name : kNames) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(find_command_reference(name)->group, "business") << name;
  }
}

}  // namespace
}  // namespace morvika::app
