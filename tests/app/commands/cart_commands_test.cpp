/*
 * Drives the basket commands through saving, parking, listing, resuming and discarding, and checks
 * both the answers and the rows left in `cart_drafts`. Active and parked baskets share that table
 * and differ by status: a mode has at most one active basket, while parked ones of all modes share
 * one list and one limit. Parking stores the given lines and removes the mode's active basket;
 * resuming turns the parked row back into the active one and needs that place to be free. Time
 * stands still unless a test advances the clock, so timestamps can be compared exactly.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLines = R"([{"menu_item_id":7,"qty":2}])";
constexpr std::string_view kParkLimit = "en fazla 20 sepet park edilebilir — önce bekleyenlerden birini tamamlayın";

Json save(std::string mode, std::string_view lines) {
  return Json{{"mode", std::move(mode)}, {"linesJson", lines}};
}
// Leaves the label key out when there is no label, so the tests cover an absent argument and not
// an explicit null.
Json park(std::string mode, std::string_view lines, std::optional<std::string> label = std::nullopt) {
  Json args{{"mode", std::move(mode)}, {"linesJson", lines}};
  if (label) args["label"] = *label;
  return args;
}

class CartCommands : public testing::CommandFixture {
 protected:
  // The condition is pasted into the SQL as it stands, so pass only literals. The first value()
  // unwraps the query result, the second the row's value, which COUNT always supplies.
  std::int64_t rows(std::string_view where) {
    return lock()
        ->query_value<std::int64_t>("SELECT COUNT(*) FROM cart_drafts WHERE " + std::string(where))
        .value()
        .value();
  }
  // Writes the rows directly, without the command and its limit. The dates lie before the test
  // clock, one minute apart, so a higher number is newer; `i` becomes the minute, so `n` must not
  // exceed 60.
  void insert_parked(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(
          lock()->run("INSERT INTO cart_drafts(label, status, mode, lines_json, created_at, updated_at) "
                      "VALUES(?1, 'parked', 'counter', '[1]', ?2, ?2)",
                      "Eski " + std::to_string(i), fmt::format("2025-03-01T08:{:02}:00+00:00", i)));
    }
  }
  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(CartCommands, SaveKeepsOneActiveBasketPerModeAndAnEmptyBasketDeletesIt) {
  ASSERT_TRUE(pos::meta_set(*lock(), "active_staff_id", "7"));
  EXPECT_EQ(
      call("pos_cart_save", save("counter", kLines)),
      R"({"id":1,"label":null,"status":"active","mode":"counter","lines_json":"[{\"menu_item_id\":7,\"qty\":2}]",)"
      R"("staff_id":7,"created_at":"2025-03-07T11:05:00+00:00","updated_at":"2025-03-07T11:05:00+00:00"})");
  clock.advance(std::chrono::minutes(2));
  ASSERT_TRUE(lock()->exec("DELETE FROM meta WHERE key = 'active_staff_id'"));
  // Saving again updates the mode's row: id and creation time stay, and the update time moves by
  // two minutes. The staff id is taken anew at each save, so it turns null once nobody is signed
  // in. The lines are kept exactly as sent, spaces included.
  Json second = value("pos_cart_save", save("counter", " [1,2] "));
  EXPECT_EQ(second["id"], 1);
  EXPECT_EQ(second["lines_json"], " [1,2] ");
  EXPECT_EQ(second["staff_id"], nullptr);
  EXPECT_EQ(second["created_at"], "2025-03-07T11:05:00+00:00");
  EXPECT_EQ(second["updated_at"], "2025-03-07T11:07:00+00:00");
  EXPECT_EQ(value("pos_cart_save", save("masa", kLines))["id"], 2);
  EXPECT_EQ(rows("status = 'active'"), 2);
  EXPECT_EQ(value("pos_cart_load", Json{{"mode", "masa"}})["id"], 2);

  // Each round saves a real basket first, so that there is something to delete. The last value
  // starts with a no-break space, which must be trimmed like ordinary white space.
  for (std::string_view empty : {"", " \n ", "  [] ", "null", "{}", "\u00a0{}"}) {
    value("pos_cart_save", save("counter", kLines));
    EXPECT_EQ(call("pos_cart_save", save("counter", empty)), "null") << empty;
    EXPECT_EQ(call("pos_cart_load", Json{{"mode", "counter"}}), "null") << empty;
  }
  EXPECT_EQ(call("pos_cart_clear", Json{{"mode", "masa"}}), "null");
  EXPECT_EQ(rows("1 = 1"), 0);
}

TEST_F(CartCommands, ParkTakesTheBasketOffTheScreenUnderALabel) {
  struct Case {
    std::string lines;
    std::optional<std::string> label;
    std::string answer;  // the label, or "err " and the refusal
  } cases[] = {
      {"[]", std::nullopt, "err boş sepet park edilemez"},
      {" \t ", "Masa 4", "err boş sepet park edilemez"},
      {" [] ", std::nullopt, "err boş sepet park edilemez"},
      {"{}", std::nullopt, "Park 1"},
      {"null", "   ", "Park 2"},
      {std::string(kLines), "  Masa 4  ", "Masa 4"},
  };
  for (const auto& c : cases) {
    value("pos_cart_save", save("counter", "[9]"));
    auto a = answer("pos_cart_park", park("counter", c.lines, c.label));
    EXPECT_EQ(a ? (*a)["label"].get<std::string>() : "err " + a.error(), c.answer) << c.lines;
    bool parked = c.answer.starts_with("err") == false;
    // The active "[9]" disappears exactly when the parking succeeds; after a refusal it is still
    // on the screen.
    EXPECT_EQ(call("pos_cart_load", Json{{"mode", "counter"}}) == "null", parked) << c.lines;
  }
  // The clock has not moved, so the three parked baskets carry the same time, and the one parked
  // last must still come first.
  Json last = value("pos_cart_list_parked")[0];
  EXPECT_EQ(last["lines_json"], kLines);
  EXPECT_EQ(last["status"], "parked");
  EXPECT_EQ(last["mode"], "counter");
  EXPECT_EQ(call("pos_cart_parked_count"), "3");
}

// A basket is the page's JSON of at most 256 KiB, active or parked, and a parked one's label a label.
TEST_F(CartCommands, BasketsMustBeJsonWithinTheirSizeAndLabelsWithinTheirs) {
  // The brackets and quotes take four bytes, so `bytes` must be at least 4; a smaller value would
  // wrap around to a huge length.
  auto basket_of = [](std::size_t bytes) {
    // ["xxxx…"]: the string fills the rest.
    return "[\"" + std::string(bytes - 4, 'x') + "\"]";
  };
  const std::string at_limit = basket_of(256 * 1024), past_limit = basket_of(256 * 1024 + 1);
  EXPECT_EQ(value("pos_cart_save", save("counter", at_limit))["lines_json"].get<std::string>().size(), 256u * 1024);
  EXPECT_EQ(error("pos_cart_save", save("counter", past_limit)), "sepet çok büyük");
  EXPECT_EQ(error("pos_cart_park", park("counter", past_limit)), "sepet çok büyük");
  for (std::string_view broken : {R"([{"qty":2)", "[1] x", "sepet"}) {
    EXPECT_EQ(error("pos_cart_save", save("counter", broken)), "sepet okunamadı (geçerli JSON değil)") << broken;
    EXPECT_EQ(error("pos_cart_park", park("counter", broken)), "sepet okunamadı (geçerli JSON değil)") << broken;
  }
  EXPECT_EQ(rows("status = 'parked'"), 0);

  const std::string label_limit(200, 'e');
  EXPECT_EQ(error("pos_cart_park", park("counter", at_limit, label_limit + "e")),
            text_field_error(TextField::label, 200));
  EXPECT_EQ(error("pos_cart_park", park("counter", kLines, "Masa\n5")), text_field_error(TextField::label, 200));
  // Lines and label both sit exactly at their limits here, 256 KiB and 200 characters, so both
  // limits are inclusive.
  EXPECT_EQ(value("pos_cart_park", park("counter", at_limit, label_limit))["label"], label_limit);
  EXPECT_EQ(rows("status = 'parked'"), 1);
}

TEST_F(CartCommands, AtMostTwentyCartsWait) {
  insert_parked(19);
  // The twentieth is accepted and the twenty-first refused. The 19 waiting are "counter" baskets
  // and this one is "masa", so the limit covers the modes together.
  EXPECT_EQ(value("pos_cart_park", park("masa", kLines))["label"], "Park 20");
  EXPECT_EQ(call("pos_cart_parked_count"), "20");
  EXPECT_EQ(error("pos_cart_park", park("counter", kLines, "Masa 5")), kParkLimit);
  EXPECT_EQ(call("pos_cart_parked_count"), "20");
}

TEST_F(CartCommands, AParkThatCannotEmptyTheScreenParksNothing) {
  value("pos_cart_save", save("counter", "[9]"));
  // The trigger makes removing the active basket fail, so parking breaks off halfway. Both steps
  // must be undone together; otherwise the same basket would be on the screen and in the parked
  // list.
  ASSERT_TRUE(
      lock()->exec("CREATE TRIGGER aktif_silinmez BEFORE DELETE ON cart_drafts WHEN old.status = 'active' "
                   "BEGIN SELECT RAISE(ABORT, 'silme reddedildi'); END"));
  EXPECT_EQ(error("pos_cart_park", park("counter", kLines)), "silme reddedildi");
  EXPECT_EQ(rows("status = 'parked'"), 0);
  EXPECT_EQ(value("pos_cart_load", Json{{"mode", "counter"}})["lines_json"], "[9]");
  ASSERT_TRUE(lock()->exec("DROP TRIGGER aktif_silinmez"));
  EXPECT_EQ(value("pos_cart_park", park("counter", kLines))["label"], "Park 1");
  EXPECT_EQ(rows("1 = 1"), 1);
}

TEST_F(CartCommands, ResumeMakesAParkedCartTheActiveOneOfItsMode) {
  ASSERT_TRUE(pos::meta_set(*lock(), "active_staff_id", "4"));
  Json parked = value("pos_cart_park", park("counter", kLines, "Masa 4"));
  Json active = value("pos_cart_save", save("counter", "[9]"));
  std::int64_t id = parked["id"].get<std::int64_t>();
  EXPECT_EQ(error("pos_cart_resume", Json{{"id", active["id"]}}), "bu sepet park edilmiş değil");
  // Resuming would give the mode a second active basket, so it is refused and the parked one stays
  // where it is. It works once the screen is cleared below.
  EXPECT_EQ(error("pos_cart_resume", Json{{"id", id}}),
            "ekranda dolu bir sepet var — önce onu tamamlayın veya park edin");
  EXPECT_EQ(rows("status = 'parked'"), 1);

  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(call("pos_cart_clear", Json{{"mode", "counter"}}), "null");
  Json resumed = value("pos_cart_resume", Json{{"id", id}});
  // The row itself changes status, so its id, lines and creation time survive; the label is
  // dropped, and the update time becomes 11:10.
  EXPECT_EQ(resumed["id"], id);
  EXPECT_EQ(resumed["status"], "active");
  EXPECT_EQ(resumed["label"], nullptr);
  EXPECT_EQ(resumed["staff_id"], 4);
  EXPECT_EQ(resumed["lines_json"], kLines);
  EXPECT_EQ(resumed["created_at"], "2025-03-07T11:05:00+00:00");
  EXPECT_EQ(resumed["updated_at"], "2025-03-07T11:10:00+00:00");
  EXPECT_EQ(value("pos_cart_load", Json{{"mode", "counter"}}), resumed);

  // The basket is active by now, so discarding works by id whatever the status. An unknown id is
  // answered the same way, which makes repeating the call harmless.
  EXPECT_EQ(call("pos_cart_discard", Json{{"id", id}}), "null");
  EXPECT_EQ(error("pos_cart_resume", Json{{"id", id}}), fmt::format("park edilmiş sepet bulunamadı: {}", id));
  EXPECT_EQ(call("pos_cart_discard", Json{{"id", 999}}), "null");
}

TEST_F(CartCommands, TheParkedListHoldsEveryModeNewestFirst) {
  insert_parked(2);
  value("pos_cart_park", park("masa", kLines, "Masa 1"));
  clock.advance(std::chrono::seconds(1));
  value("pos_cart_park", park("counter", kLines, "Gel-al"));
  // Moves the oldest basket to the newest time, which shows that the list is sorted by last update
  // and not by id. The active basket saved next must not appear in it.
  ASSERT_TRUE(lock()->exec("UPDATE cart_drafts SET updated_at = '2025-03-07T12:00:00+00:00' WHERE label = 'Eski 0'"));
  value("pos_cart_save", save("counter", "[9]"));
  std::vector<std::string> labels;
  for (const auto& d : value("pos_cart_list_parked")) labels.push_back(d["label"].get<std::string>());
  EXPECT_EQ(labels, (std::vector<std::string>{"Eski 0", "Gel-al", "Masa 1", "Eski 1"}));
}

}  // namespace
}  // namespace morvika::app
