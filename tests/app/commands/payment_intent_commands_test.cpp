/*
 * Tests how one card payment is split between the businesses whose goods are on a check, and how
 * that split lives until it is completed or cancelled. Opening an intent makes one leg per
 * business with a share; legs are confirmed one by one, and completion waits for all of them. The
 * fixture puts a 60.00 kebab and a 30.00 künefe on a check, so most expected amounts follow from a
 * 2:1 share. Its helpers send the commands and shorten the answered legs to a string, and the
 * tests go on to resuming, final states and a write that fails halfway.
 */
#include <gtest/gtest.h>

#include "order_fixture.hpp"

namespace morvika::app {
namespace {

using std::chrono::minutes;

// Two businesses on the device: the default one (1) sells the kebab, "Tatlıcı" (2) the künefe.
class PaymentIntentCommands : public testing::OrderFixture {
 protected:
  static constexpr std::int64_t kKebap = 10;   // 60.00, business 1
  static constexpr std::int64_t kKunefe = 11;  // 30.00, business 2

  PaymentIntentCommands() {
    // Has to come before the menu items: the second one is sold by business 2, the id this new
    // business is expected to get.
    ok("pos_business_create", Json{{"name", "Tatlıcı"}, {"shortCode", "T"}, {"color", "#aa3355"}});
    pos.menu_item({.id = kKebap, .name = "Kebap", .price = 60, .business_id = 1});
    pos.menu_item({.id = kKunefe, .name = "Künefe", .price = 30, .business_id = 2});
    check = pos.open_check(5);
    pos.send_order(check, {pos.line(kKebap), pos.line(kKunefe)});
  }

  // An id of 0 stands for the fixture's own check. The card total is in lira while the legs answer
  // in kuruş, so 45 becomes 4500.
  Json open(double card_total, std::int64_t id = 0) {
    return ok("pos_payment_intent_open_session", Json{{"sessionLocalId", id ? id : check}, {"cardTotal", card_total}});
  }
  // "business:amount:status" of each leg.
  static std::string legs(const Json& intent) {
    std::string out;
    for (const auto& leg : intent["legs"]) {
      out += fmt::format("{}{}:{}:{}", out.empty() ? "" : " ", leg["businessId"].get<std::int64_t>(),
                         leg["amountCents"].get<std::int64_t>(), leg["status"].get<std::string>());
    }
    return out;
  }
  Json confirm(const Json& intent, std::int64_t business) {
    return ok("pos_payment_intent_confirm", Json{{"uid", intent["uid"]}, {"businessId", business}});
  }
  // Reads the row itself, because a cancel answers null and so tells nothing about the state it
  // left.
  std::string status_of(const Json& intent) {
    return text("SELECT status FROM payment_intents WHERE uid = '" + intent["uid"].get<std::string>() + "'");
  }

  std::int64_t check = 0;
};

TEST_F(PaymentIntentCommands, TheCardAmountIsSplitByTheBusinessesShareOfTheCheck) {
  // 4500 kuruş shared 60 to 30 gives 3000 and 1500.
  Json intent = open(45);
  EXPECT_EQ(legs(intent), "1:3000:pending 2:1500:pending");
  EXPECT_EQ(intent["totalCents"], 4500);
  EXPECT_EQ(intent["scope"], "session");
  EXPECT_EQ(intent["sessionLocalId"], check);
  EXPECT_EQ(intent["legs"][1]["businessName"], "Tatlıcı");
  // Compares the keys in the order they are answered, so a moved field fails as well as a missing
  // one.
  EXPECT_EQ(testing::TableServiceFixture::keys_of(
                ordered("pos_payment_intent_active", Json{{"scope", "session"}, {"sessionLocalId", check}})),
            (std::vector<std::string>{"id", "uid", "scope", "sessionLocalId", "orderLocalId", "method", "status",
                                      "totalCents", "legs", "createdAt", "updatedAt"}));

  // One kuruş goes to the larger remainder (60 against 30); between equal shares, to the lower business.
  EXPECT_EQ(legs(open(0.01)), "1:1:pending");
  // Both businesses sold 30.00 (1 x 30 and 2 x 15), so each is due half a kuruş. Business 2 is
  // listed first to show that the order of the items does not decide, and the leg left with
  // nothing is dropped.
  Json tie = ok("pos_payment_intent_open_counter",
                Json{{"items", Json::array({{{"name", "Su"}, {"unit_price", 30}, {"business_id", 2}},
                                            {{"name", "Ayran"}, {"unit_price", 15}, {"qty", 2}, {"business_id", 1}}})},
                     {"cardTotal", 0.01}});
  EXPECT_EQ(legs(tie), "1:1:pending");
  EXPECT_EQ(tie["sessionLocalId"], 0);

  // Lines of no known business share as business 0, shown as unassigned.
  std::int64_t loose = pos.open_check(6);
  pos.send_order(loose, {testing::PosFixture::free_line("Servis", 10)});
  // Written straight into the table to put the line under business 0, whatever business it was
  // given when sent.
  sql("UPDATE order_items SET business_id = 0 WHERE name_snapshot = 'Servis'");
  Json unassigned = open(10, loose);
  EXPECT_EQ(legs(unassigned), "0:1000:pending");
  EXPECT_EQ(unassigned["legs"][0]["businessName"], "Atanmamış");
  EXPECT_EQ(unassigned["legs"][0]["shortCode"], "?");
  EXPECT_EQ(unassigned["legs"][0]["color"], "#888888");

  // A check without lines gives no business a share, and a card total of zero gives no share an
  // amount; both end without a leg and with the same refusal.
  std::int64_t empty = pos.open_check(7);
  EXPECT_EQ(err("pos_payment_intent_open_session", Json{{"sessionLocalId", empty}, {"cardTotal", 45}}),
            "ödeme bacağı yok (kart tutarı sıfır?)");
  EXPECT_EQ(err("pos_payment_intent_open_session", Json{{"sessionLocalId", check}, {"cardTotal", 0}}),
            "ödeme bacağı yok (kart tutarı sıfır?)");
}

TEST_F(PaymentIntentCommands, OpeningAgainResumesTheSameLegsAndChangedLegsStartAnew) {
  Json first = open(45);
  Json confirmed = confirm(first, 1);
  EXPECT_EQ(legs(confirmed), "1:3000:confirmed 2:1500:pending");
  const Json first_time = confirmed["legs"][0]["confirmedAt"];
  // Moves the clock so that a second confirmation that wrote the time again would show; the first
  // time has to stay.
  pos.clock().advance(minutes(2));
  EXPECT_EQ(confirm(first, 1)["legs"][0]["confirmedAt"], first_time);

  Json again = open(45);
  EXPECT_EQ(again["uid"], first["uid"]);
  EXPECT_EQ(legs(again), "1:3000:confirmed 2:1500:pending");

  // A second künefe makes the shares 60 to 60, so 4500 now splits into 2250 each. The old legs no
  // longer fit: their intent is cancelled, even though one leg was confirmed, and both new legs
  // start as pending.
  pos.send_order(check, {pos.line(kKunefe)});
  Json renewed = open(45);
  EXPECT_NE(renewed["uid"], first["uid"]);
  EXPECT_EQ(legs(renewed), "1:2250:pending 2:2250:pending");
  EXPECT_EQ(status_of(first), "cancelled");
  EXPECT_EQ(ok("pos_payment_intent_active", Json{{"scope", "session"}, {"sessionLocalId", check}})["uid"],
            renewed["uid"]);

  // These items name no business, so it is found through their menu item; the tie case above gave
  // it directly.
  Json counter = ok("pos_payment_intent_open_counter",
                    Json{{"items", Json::array({{{"menu_item_id", kKebap}, {"name", "Kebap"}, {"unit_price", 60}},
                                                {{"menu_item_id", kKunefe}, {"name", "Künefe"}, {"unit_price", 30}}})},
                         {"cardTotal", 90}});
  EXPECT_EQ(legs(counter), "1:6000:pending 2:3000:pending");
  EXPECT_EQ(ok("pos_payment_intent_active", Json{{"scope", "counter"}, {"sessionLocalId", nullptr}})["uid"],
            counter["uid"]);
  // A counter intent belongs to no check, so asking for one with a check's id finds nothing.
  EXPECT_EQ(ok("pos_payment_intent_active", Json{{"scope", "counter"}, {"sessionLocalId", check}}), nullptr);
}

TEST_F(PaymentIntentCommands, CompletionNeedsEveryLegAndFinalStatesStay) {
  // Counted after the fixture's own commands, so that the comparison at the end sees just what the
  // intent commands add.
  const std::int64_t queued = count("SELECT COUNT(*) FROM sync_queue");
  const std::int64_t audited = count("SELECT COUNT(*) FROM pos_audit_log");
  Json intent = open(45);
  const Json done_args{{"uid", intent["uid"]}, {"orderLocalId", check}};
  EXPECT_EQ(err("pos_payment_intent_complete", done_args),
            "tüm işletmelerin POS çekimi onaylanmadan sipariş tamamlanamaz");
  EXPECT_EQ(err("pos_payment_intent_confirm", Json{{"uid", intent["uid"]}, {"businessId", 3}}),
            "bu siparişte 3 numaralı işletme yok");
  confirm(intent, 1);
  confirm(intent, 2);
  EXPECT_EQ(legs(ok("pos_payment_intent_unconfirm", Json{{"uid", intent["uid"]}, {"businessId", 2}})),
            "1:3000:confirmed 2:1500:pending");
  // Taking back a leg that does not exist changes nothing and is no error, whereas confirming one
  // is refused.
  EXPECT_EQ(legs(ok("pos_payment_intent_unconfirm", Json{{"uid", intent["uid"]}, {"businessId", 3}})),
            "1:3000:confirmed 2:1500:pending");
  confirm(intent, 2);
  Json done = ok("pos_payment_intent_complete", done_args);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["orderLocalId"], check);
  // Completing again succeeds but keeps the order of the first completion; the 99 is ignored.
  EXPECT_EQ(ok("pos_payment_intent_complete", Json{{"uid", intent["uid"]}, {"orderLocalId", 99}})["orderLocalId"],
            check);

  // Cancelling a completed intent answers null like any cancel, yet the row stays completed.
  EXPECT_EQ(ok("pos_payment_intent_cancel", Json{{"uid", intent["uid"]}}), nullptr);
  EXPECT_EQ(status_of(intent), "completed");
  EXPECT_EQ(err("pos_payment_intent_confirm", Json{{"uid", intent["uid"]}, {"businessId", 1}}),
            "bu ödeme akışı artık açık değil (completed)");
  EXPECT_EQ(err("pos_payment_intent_unconfirm", Json{{"uid", intent["uid"]}, {"businessId", 1}}),
            "tamamlanmış ödeme geri alınamaz");

  Json dropped = open(10);
  EXPECT_EQ(ok("pos_payment_intent_cancel", Json{{"uid", dropped["uid"]}}), nullptr);
  EXPECT_EQ(status_of(dropped), "cancelled");
  EXPECT_EQ(err("pos_payment_intent_complete", Json{{"uid", dropped["uid"]}, {"orderLocalId", check}}),
            "iptal edilmiş ödeme tamamlanamaz");
  EXPECT_EQ(err("pos_payment_intent_confirm", Json{{"uid", "yok"}, {"businessId", 1}}), "ödeme kaydı bulunamadı");
  // An unknown uid is fine for a cancel, while a confirm needs the record.
  EXPECT_EQ(ok("pos_payment_intent_cancel", Json{{"uid", "yok"}}), nullptr);
  // Intents stay on the device.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), queued);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log"), audited);
}

TEST_F(PaymentIntentCommands, ALegAndItsIntentChangeTogetherOrNotAtAll) {
  Json intent = open(45);
  confirm(intent, 1);
  // Makes the write to the intent's own row fail. ABORT undoes just the failing statement, so a
  // leg already changed by an earlier one would stay changed unless the command rolls back its
  // whole transaction. A temporary trigger is seen by the connection that made it, so the commands
  // have to run on that one.
  sql("CREATE TEMP TRIGGER intent_frozen BEFORE UPDATE OF updated_at ON payment_intents "
      "BEGIN SELECT RAISE(ABORT, 'niyet kilitli'); END");
  EXPECT_EQ(err("pos_payment_intent_confirm", Json{{"uid", intent["uid"]}, {"businessId", 2}}), "niyet kilitli");
  EXPECT_EQ(err("pos_payment_intent_unconfirm", Json{{"uid", intent["uid"]}, {"businessId", 1}}), "niyet kilitli");
  sql("DROP TRIGGER intent_frozen");
  // Business 2 is still pending after the failed confirm and business 1 still confirmed after the
  // failed unconfirm, so neither left a half-done change.
  EXPECT_EQ(legs(ok("pos_payment_intent_active", Json{{"scope", "session"}, {"sessionLocalId", check}})),
            "1:3000:confirmed 2:1500:pending");
}

}  // namespace
}  // namespace morvika::app
