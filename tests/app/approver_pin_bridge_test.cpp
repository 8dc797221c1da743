// A program on the till's command channel guessing a manager's PIN, driven through the test bridge as the page
// drives it: every command that takes an approver PIN, sent a wrong PIN and the right PINs of the first and
// of the last manager while it refuses for another reason, as a cashier and from the lock screen. What a check
// costs is read as the number of PIN verifications the bridge counted, never as a time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/bridge_till.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

constexpr const char* kWrong = "4321";
constexpr const char* kFirstManager = "9999";  // Mert, the lowest id on the till
constexpr const char* kLastManager = "7777";   // Selin, the highest

// A command and its arguments for one approver PIN, refused for a reason other than the PIN.
struct Refused {
  std::string command;
  std::function<Json(const char* pin)> args;
};

class ApproverPinAtTheTill : public testing::BridgeTill {
 protected:
  ApproverPinAtTheTill() {
    at("2026-12-14T18:00");
    host("seed/cashiers", Json::array({Json{{"name", "Selin"}, {"pin", kLastManager}, {"role", "yonetici"}}}));
  }

  struct Answer {
    std::string text;
    std::int64_t verifications;
    std::int64_t approval_fails_after;
  };
  Json pin_checks() {
    auto r = client.Get("/test-host/pin-checks");
    if (!r) return nullptr;
    return Json::parse(r->body)["value"];
  }
  Answer send(const Refused& c, const char* pin) {
    std::int64_t before = pin_checks()["verifications"];
    auto r = client.Post(("/invoke/" + c.command).c_str(), to_text(c.args(pin)), "application/json");
    Json answer = r ? Json::parse(r->body) : Json{{"ok", false}, {"error", "no answer"}};
    Json after = pin_checks();
    return {answer["ok"].get<bool>() ? "ok" : answer["error"].get<std::string>(),
            after["verifications"].get<std::int64_t>() - before, after["approvalFails"].get<std::int64_t>()};
  }

  static Json item() { return Json{{"menu_item_id", 1}, {"name", "Adana"}, {"unit_price", 250}, {"qty", 1}}; }
  // Every command that takes an approver PIN, with an unknown check, order, day or expense, no day or shift
  // open, a backup that is not there, or a cloud that does not answer.
  std::vector<Refused> commands() {
    constexpr std::int64_t kNone = 987654;
    auto pin_arg = [](Json args) {
      return [args](const char* pin) {
        Json a = args;
        a["approverPin"] = pin;
        return a;
      };
    };
    auto in_input = [](Json input) {
      return [input](const char* pin) {
        Json i = input;
        i["approver_pin"] = pin;
        return Json{{"input", i}};
      };
    };
    return {
        {"pos_close_session", pin_arg({{"sessionId", kNone}, {"serviceCharge", 0}, {"paymentMethod", "nakit"}})},
        {"pos_close_session_split", pin_arg({{"sessionId", kNone},
                                             {"serviceCharge", 0},
                                             {"splits", Json::array({{{"method", "nakit"}, {"amount", 10}}})}})},
        {"pos_write_off_session", pin_arg({{"sessionId", kNone}, {"reason", "müşteri kaçtı"}})},
        {"pos_reopen_session", pin_arg({{"sessionId", kNone}, {"reason", "yanlış kapandı"}})},
        {"pos_day_reopen", pin_arg({{"daySessionId", kNone}, {"reason", "yanlış kapandı"}})},
        {"pos_quick_item_add",
         pin_arg({{"sessionId", kNone}, {"name", "İkram çay"}, {"unitPrice", 0}, {"qty", 1}, {"menuItemId", nullptr}})},
        {"pos_void_order", pin_arg({{"orderId", kNone}, {"reason", "hazirlandi_zayi"}})},
        {"pos_add_session_payment_account", pin_arg({{"sessionId", kNone}, {"amount", 10}, {"accountId", kNone}})},
        {"pos_refund_session_payment",
         pin_arg({{"sessionId", kNone}, {"amount", 10}, {"method", "nakit"}, {"reason", "fazla alındı"}})},
        {"pos_change_session_payment", pin_arg({{"sessionId", kNone}, {"newMethod", "kart"}})},
        {"pos_apply_tip_distribution",
         pin_arg({{"fromDay", "2026-12-20"}, {"toDay", "2026-12-21"}, {"mode", "equal"}})},
        {"pos_day_close", pin_arg({{"countedCash", 100}})},
        {"pos_day_close_carry", pin_arg({{"countedCash", 100}})},
        {"pos_cross_day_cash_correction", pin_arg({{"refDayId", kNone}, {"amountSigned", -10}, {"note", "düzeltme"}})},
        {"pos_cross_day_sale_refund", pin_arg({{"refDayId", kNone},
                                               {"itemName", "Adana"},
                                               {"amount", 10},
                                               {"isCash", true},
                                               {"note", "iade"},
                                               {"isTip", false}})},
        {"pos_shift_close", pin_arg({{"countedCash", 100}})},
        {"pos_shift_handover",
         [](const char* pin) {
           return Json{{"countedCash", 100}, {"newStaffPin", pin}, {"approverPin", pin}};
         }},
        {"pos_expense_cancel", pin_arg({{"id", kNone}, {"reason", "yanlış girildi"}})},
        {"pos_cancel_counter_order", pin_arg({{"orderId", kNone}, {"reason", "musteri_vazgecti"}})},
        {"pos_restore_backup", pin_arg({{"path", (home.home() / "yok.db").string()}, {"force", false}})},
        {"pos_device_login_start", pin_arg({{"host", "http://127.0.0.1:9"}, {"deviceName", nullptr}})},
        {"pos_create_order_counter", in_input({{"payment_method", "nakit"}, {"items", Json::array({item()})}})},
        {"pos_send_order", in_input({{"session_id", kNone}, {"items", Json::array({item()})}})},
        {"pos_update_order",
         [=](const char* pin) {
           return Json{
               {"orderId", kNone},
               {"input", {{"payment_method", "nakit"}, {"items", Json::array({item()})}, {"approver_pin", pin}}},
               {"reprint", false}};
         }},
        {"pos_create_personnel_consumption", in_input({{"items", Json::array({item()})}})},
        {"pos_create_bedelsiz", in_input({{"items", Json::array({item()})}, {"reason", "ikram"}})},
        {"pos_refund_order",
         in_input({{"order_local_id", kNone}, {"method", "nakit"}, {"reason", "iade"}, {"full", true}})},
    };
  }

  // Each command sent a wrong PIN, then the first and the last manager's: a PIN is either verified, at one
  // Argon2 verification for the whole crew (two for the handover's two PINs), and a wrong one counted, or not
  // verified at all, and then the three answers are one.
  void hold_every_command() {
    int checked = 0;
    for (const Refused& c : commands()) {
      SCOPED_TRACE(c.command);
      std::int64_t fails_before = pin_checks()["approvalFails"];
      Answer wrong = send(c, kWrong);
      Answer first = send(c, kFirstManager);
      Answer last = send(c, kLastManager);
      EXPECT_NE(wrong.text, "ok");
      EXPECT_LE(wrong.verifications, 2);
      EXPECT_EQ(first.verifications, wrong.verifications);
      EXPECT_EQ(last.verifications, wrong.verifications);
      if (wrong.verifications == 0) {
        EXPECT_EQ(wrong.approval_fails_after, fails_before);
        EXPECT_EQ(first.text, wrong.text);
        EXPECT_EQ(last.text, wrong.text);
      } else {
        ++checked;
        EXPECT_EQ(wrong.approval_fails_after, fails_before + 1) << wrong.text;
        EXPECT_EQ(last.approval_fails_after, 0) << last.text;
      }
    }
    // Those that ask for their approval first (the carry-over, the tips, a quick item, a pairing) check it.
    EXPECT_GE(checked, 4);
  }
};

TEST_F(ApproverPinAtTheTill, EveryWrongPinIsCountedOrNoneCheckedAndNoMemberIsCheckedSoonerAsACashier) {
  log_in(ayse, "1111");
  hold_every_command();
}

TEST_F(ApproverPinAtTheTill, EveryWrongPinIsCountedOrNoneCheckedAndNoMemberIsCheckedSoonerFromTheLockScreen) {
  invoke("pos_staff_lock", Json::object());
  hold_every_command();
}

TEST_F(ApproverPinAtTheTill, AnApprovalThatGoesThroughCostsTheSameWhicheverManagerApproves) {
  log_in(manager, "9999");
  open_day();
  host("seed/settings", Json{{"void_alert_threshold", 100}});
  std::int64_t sale = counter_sale("nakit", Json::array({line("Adana", 250, 1), line("Pide", 170, 1)}));
  log_in(ayse, "1111");
  Refused refund{
      "pos_refund_order", [&](const char* pin) {
        return Json{
            {"input",
             {{"order_local_id", sale},
              {"method", "nakit"},
              {"reason", "iade"},
              {"full", false},
              {"approver_pin", pin},
              {"lines", Json::array({Json{
                            {"name", "Adana"}, {"qty", 1}, {"amount", 250}, {"menu_item_id", menu.at("Adana")}}})}}}};
      }};
  Answer wrong = send(refund, kWrong);
  EXPECT_EQ(wrong.text, "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(wrong.approval_fails_after, 1);
  Answer last = send(refund, kLastManager);
  EXPECT_EQ(last.text, "ok");
  EXPECT_EQ(last.approval_fails_after, 0);
  refund.args = [&, inner = refund.args](const char* pin) {
    Json a = inner(pin);
    a["input"]["lines"][0] = Json{{"name", "Pide"}, {"qty", 1}, {"amount", 170}, {"menu_item_id", menu.at("Pide")}};
    return a;
  };
  Answer first = send(refund, kFirstManager);
  EXPECT_EQ(first.text, "ok");
  // One verification for the four members, whoever's PIN it is.
  EXPECT_EQ(wrong.verifications, 1);
  EXPECT_EQ(first.verifications, wrong.verifications);
  EXPECT_EQ(last.verifications, wrong.verifications);
}

}  // namespace
}  // namespace morvika
