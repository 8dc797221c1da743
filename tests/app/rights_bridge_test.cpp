// What a cashier at the till can do beyond a cashier's rights, driven through the test bridge as the page
// drives it: guessing a manager's PIN through approvals between logins of one's own, pointing a paired
// till at another server, and using the lock screen's recovery to open everything. The till's clock is
// moved by the test host; nothing waits on the wall clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bridge_till.hpp"
#include "fakes/fake_cloud.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

constexpr std::string_view kWrongApprover = "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı";
constexpr std::string_view kApprovalRequired = "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli";
constexpr std::string_view kRecovering =
    "Kurtarma tamamlanmadı — cihaz yeniden eşleştirilip ilk yönetici oluşturulana kadar bu işlem yapılamaz";

std::string locks(int seconds) {
  return fmt::format("POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — {} sn kilitlendi", seconds);
}

class RightsAtTheTill : public testing::BridgeTill {
 protected:
  RightsAtTheTill() {
    at("2026-12-14T18:00");
    log_in(manager, "9999");
    day = open_day().id;
    sale = counter_sale("nakit", Json::array({line("Adana", 250, 1)}));
    invoke("pos_staff_lock", Json::object());
  }

  // A command's refusal, or "ok" when it went through.
  std::string outcome(const std::string& command, const Json& args) {
    auto r = client.Post(("/invoke/" + command).c_str(), to_text(args), "application/json");
    if (!r) return "no answer";
    Json answer = Json::parse(r->body);
    return answer["ok"].get<bool>() ? "ok" : answer["error"].get<std::string>();
  }
  std::string refund(std::optional<std::string> approver_pin = std::nullopt) {
    Json input{{"order_local_id", sale}, {"method", "nakit"}, {"reason", "müşteri iade etti"}, {"full", true}};
    if (approver_pin) input["approver_pin"] = *approver_pin;
    return outcome("pos_refund_order", Json{{"input", std::move(input)}});
  }
  std::string setting() { return outcome("pos_set_settings", Json{{"input", {{"customer_slip_enabled", true}}}}); }
  std::string report() { return outcome("pos_day_report", Json{{"daySessionId", day}}); }
  std::string cashier_login() { return outcome("pos_staff_login", Json{{"staffId", ayse}, {"pin", "1111"}}); }

  // Five wrong approver PINs on the refund, with the cashier's own right login after each or not.
  std::vector<std::string> five_guesses(bool logins_between) {
    std::vector<std::string> answers;
    for (int i = 0; i < 5; ++i) {
      answers.push_back(refund(fmt::format("{:04}", 1234 + i)));
      if (logins_between) {
        EXPECT_EQ(cashier_login(), "ok");
      }
    }
    return answers;
  }

  std::int64_t day = 0;
  std::int64_t sale = 0;
};

TEST_F(RightsAtTheTill, ApproverPinGuessesLockAlikeWithOrWithoutLoginsBetweenAndEachLockIsLonger) {
  host("seed/settings", Json{{"void_alert_threshold", 100}});
  log_in(ayse, "1111");
  auto expected = [](int seconds) {
    std::vector<std::string> answers(4, std::string(kWrongApprover));
    answers.push_back(locks(seconds));
    return answers;
  };
  EXPECT_EQ(five_guesses(true), expected(30));
  // While approvals wait, the cashier still logs in; the manager's right PIN waits with them.
  EXPECT_EQ(cashier_login(), "ok");
  EXPECT_EQ(refund("9999"), "POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn bekleyin");

  at("2026-12-14T18:01");
  EXPECT_EQ(five_guesses(false), expected(60));
  at("2026-12-14T18:03");
  EXPECT_EQ(five_guesses(true), expected(120));
  EXPECT_EQ(refund("9999"), "POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 120 sn bekleyin");

  at("2026-12-14T18:06");
  EXPECT_EQ(refund("9999"), "ok");
}

TEST_F(RightsAtTheTill, ACashierCannotRepairAPairedTillAndAManagerCan) {
  testing::FakeCloud cloud;
  cloud.on(
      "POST", "/api/v1/device/authorize",
      testing::CannedResponse{200, R"({"deviceCode":"dc-7","userCode":"AB-12","verificationUri":"https://v",)"
                                   R"("verificationUriComplete":"https://v?k=AB-12","interval":3,"expiresIn":600})"});
  cloud.on("POST", "/api/v1/device/token",
           testing::CannedResponse{200, Json{{"deviceToken", "yeni-jeton"}, {"apiBase", cloud.base_url()}}.dump()});
  auto start = [&](std::optional<std::string> approver_pin) {
    Json args{{"host", cloud.base_url()}, {"deviceName", nullptr}};
    if (approver_pin) args["approverPin"] = *approver_pin;
    return outcome("pos_device_login_start", args);
  };
  auto api_base = [&] { return invoke("get_config", Json::object())["api_base"].get<std::string>(); };
  const std::string owners = api_base();

  // From the lock screen and as a cashier: refused before the cloud is asked.
  EXPECT_EQ(start(std::nullopt), kApprovalRequired);
  log_in(ayse, "1111");
  EXPECT_EQ(start(std::nullopt), kApprovalRequired);
  EXPECT_EQ(start("1111"), kWrongApprover);
  EXPECT_EQ(outcome("pos_device_login_poll", Json::object()), "aktif cihaz-giriş oturumu yok");
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_EQ(api_base(), owners);

  // A manager's approval lets the cashier's pairing through.
  EXPECT_EQ(start("9999"), "ok");
  EXPECT_EQ(outcome("pos_device_login_poll", Json::object()), "ok");
  EXPECT_EQ(api_base(), cloud.base_url());

  // So does a manager's own login.
  log_in(manager, "9999");
  EXPECT_EQ(start(std::nullopt), "ok");
  EXPECT_EQ(outcome("pos_device_login_poll", Json::object()), "ok");
}

TEST_F(RightsAtTheTill, AfterARecoveryMoneySettingsAndReportsWaitForThePairingAndTheFirstManager) {
  EXPECT_EQ(outcome("pos_staff_recovery_repair", Json::object()), "ok");
  EXPECT_EQ(invoke("pos_pin_required", Json::object()), false);
  EXPECT_EQ(refund(), kRecovering);
  EXPECT_EQ(setting(), kRecovering);
  EXPECT_EQ(report(), kRecovering);
  EXPECT_EQ(outcome("pos_day_close", Json{{"countedCash", 350}}), kRecovering);

  // The owner pairs the till again through the cloud: still nothing without a manager.
  testing::FakeCloud cloud;
  cloud.on(
      "POST", "/api/v1/device/authorize",
      testing::CannedResponse{200, R"({"deviceCode":"dc-8","userCode":"CD-34","verificationUri":"https://v",)"
                                   R"("verificationUriComplete":"https://v?k=CD-34","interval":3,"expiresIn":600})"});
  cloud.on("POST", "/api/v1/device/token",
           testing::CannedResponse{200, Json{{"deviceToken", "sahibin-jetonu"}, {"apiBase", cloud.base_url()}}.dump()});
  EXPECT_EQ(outcome("pos_device_login_start", Json{{"host", cloud.base_url()}, {"deviceName", nullptr}}), "ok");
  EXPECT_EQ(invoke("pos_device_login_poll", Json::object())["status"], "done");
  EXPECT_EQ(refund(), kRecovering);
  EXPECT_EQ(setting(), kRecovering);
  EXPECT_EQ(report(), kRecovering);

  // The first manager opens the till again, to the guards of a till with staff.
  Json first = invoke("pos_staff_create", Json{{"name", "Sahip"}, {"pin", "4826"}, {"role", "yonetici"}});
  EXPECT_EQ(refund(), "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");
  log_in(first["id"], "4826");
  EXPECT_EQ(setting(), "ok");
  EXPECT_EQ(report(), "ok");
  EXPECT_EQ(refund(), "ok");
}

}  // namespace
}  // namespace morvika
