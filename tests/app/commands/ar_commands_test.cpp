// The customer-account and campaign commands called by name with JSON arguments, as the page calls them.
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "pos/store/meta.hpp"
#include "support/db_shape.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

using testing::count;

class ArCommands : public testing::CommandFixture {
 protected:
  // Sends the name alone and hands back the new card's local_id for use in later calls.
  std::int64_t create(std::string name) {
    return value("pos_ar_create_account", Json{{"input", Json{{"name", name}}}})["local_id"].get<std::int64_t>();
  }
  // The lock is a temporary that is released at the end of the statement, so the next command can
  // take it. ASSERT_TRUE leaves only this helper: after a failed statement the test itself carries
  // on.
  void sql(std::string_view text) { ASSERT_TRUE(lock()->exec(text)); }

  // Holds the time still, so created_at, updated_at and the aging buckets have exact expected
  // values.
  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(ArCommands, CardsAreCreatedListedAndEditedByName) {
  EXPECT_EQ(call("pos_ar_list_accounts"), "[]");
  // The input may also be an array, read by position as name, phone and note. The spaces around
  // the first two must be gone from the answer.
  std::string created = call("pos_ar_create_account", Json{{"input", Json::array({"  zeynep ", " 0532 ", nullptr})}});
  // The uid is generated for each card, so it is taken from the answer and put into the expected
  // text; the doubled braces there are literal ones for fmt.
  std::string uid = parse_json(created).value()["uid"];
  EXPECT_EQ(created, fmt::format(R"({{"local_id":1,"uid":"{}","name":"zeynep","phone":"0532","balance":0.0,)"
                                 R"("note":null,"created_at":"2025-03-07T11:05:00+00:00",)"
                                 R"("updated_at":"2025-03-07T11:05:00+00:00","credit_limit":null}})",
                                 uid));
  create("Zafer");
  create("ahmet");
  create("Çiğdem");
  std::int64_t gone = create("Silinen");
  create("Pasif");
  // Inactive and deleted differ: the inactive card stays in the list below, the deleted one is
  // gone.
  sql("UPDATE ar_accounts SET is_active = 0 WHERE name = 'Pasif'");
  EXPECT_EQ(call("pos_ar_delete_account", Json{{"accountId", gone}}), "null");

  std::vector<std::string> names;
  for (const auto& a : value("pos_ar_list_accounts")) names.push_back(a["name"]);
  // Upper and lower case are sorted together, which puts Zafer before zeynep. Ç is not treated as
  // a C and comes after z.
  EXPECT_EQ(names, (std::vector<std::string>{"ahmet", "Pasif", "Zafer", "zeynep", "Çiğdem"}));

  EXPECT_EQ(error("pos_ar_create_account", Json{{"input", Json::object()}}), "cari kart adı gerekli");
  EXPECT_EQ(error("pos_ar_create_account", Json{{"input", Json{{"name", 5}}}}),
            "`pos_ar_create_account` komutunun `input` değeri geçersiz: `name` alanı: metin bekleniyordu, tam sayı 5 geldi");
  // An edit replaces the whole card: the phone is not in this input, so the stored 0532 is
  // cleared.
  Json edited = value("pos_ar_update_account", Json{{"accountId", 1}, {"input", Json{{"name", "Zeynep"}}}});
  EXPECT_EQ(edited["phone"], nullptr);
  EXPECT_EQ(error("pos_ar_update_account", Json{{"accountId", 99}, {"input", Json{{"name", "X"}}}}),
            "cari hesap bulunamadı: 99");
}

TEST_F(ArCommands, LimitsAndMoneyNeedACashierAdministrator) {
  std::int64_t id = create("Ali");
  // The staff row is what brings the guard into force. In the payments test below there are no
  // staff, and a debit goes through without a login.
  sql("INSERT INTO staff(name, pin_hash, role, is_active, created_at) VALUES('Mert', 'x', 'kasiyer', 1, 't')");
  const std::string refusal = "önce yönetici PIN'i ile giriş yapın";
  // Account 404 does not exist and a payment of 0 is no real amount, yet the answer is the login
  // refusal: authority is checked before the values are.
  EXPECT_EQ(error("pos_ar_delete_account", Json{{"accountId", 404}}), refusal);
  EXPECT_EQ(error("pos_ar_set_credit_limit", Json{{"accountId", id}, {"limit", 500}}), refusal);
  EXPECT_EQ(error("pos_ar_record_payment", Json{{"accountId", id}, {"amount", 0}}), refusal);
  EXPECT_EQ(error("pos_ar_record_debit", Json{{"accountId", id}, {"amount", 5}, {"note", "x"}}), refusal);
  // Reading, creating, editing and the limit test need no login.
  EXPECT_EQ(call("pos_ar_would_exceed_limit", Json{{"accountId", id}, {"charge", 1e9}}), "false");
  EXPECT_EQ(value("pos_ar_list_accounts").size(), 1u);
  EXPECT_EQ(call("pos_ar_aging", Json{{"accountId", id}}),
            R"({"d0_30":0.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":0.0,"total":0.0,"credit":0.0})");

  // Mert is the first staff row, so his id is 1. Promoting him and writing that id as the active
  // one logs in a manager without going through a PIN.
  sql("UPDATE staff SET role = 'yonetici'");
  ASSERT_TRUE(pos::meta_set(*lock(), "active_staff_id", "1"));
  EXPECT_EQ(value("pos_ar_set_credit_limit", Json{{"accountId", id}, {"limit", 500}})["credit_limit"], 500.0);
  // Sets the balance without a transaction row. Against the limit of 500, a charge of 50 gives
  // exactly 500 and still fits; 50.01 gives 500.01 and exceeds it.
  sql("UPDATE ar_accounts SET balance = 450");
  EXPECT_EQ(call("pos_ar_would_exceed_limit", Json{{"accountId", id}, {"charge", 50}}), "false");
  EXPECT_EQ(call("pos_ar_would_exceed_limit", Json{{"accountId", id}, {"charge", 50.01}}), "true");
  EXPECT_EQ(error("pos_ar_would_exceed_limit", Json{{"accountId", 404}, {"charge", 1}}), "cari hesap bulunamadı: 404");
  // Null removes the limit of 500, and leaving the key out also answers with no limit.
  EXPECT_EQ(value("pos_ar_set_credit_limit", Json{{"accountId", id}, {"limit", nullptr}})["credit_limit"], nullptr);
  EXPECT_EQ(value("pos_ar_set_credit_limit", Json{{"accountId", id}})["credit_limit"], nullptr);
}

TEST_F(ArCommands, PaymentsAndChargesMoveTheBalanceAndShowInTheStatement) {
  std::int64_t id = create("Ali");
  Json charged = value("pos_ar_record_debit", Json{{"accountId", id}, {"amount", 100}, {"note", "eski hesap"}});
  EXPECT_EQ(charged["balance"], 100.0);
  // No day has been opened: cash is refused for that reason, while the debit above and the card
  // payment below are accepted.
  EXPECT_EQ(error("pos_ar_record_payment", Json{{"accountId", id}, {"amount", 30}, {"method", "nakit"}}),
            "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");
  Json payment{{"accountId", id}, {"amount", 30}, {"method", " kart "}, {"note", " elden "}, {"idemUid", "tek"}};
  // The same idemUid is sent twice. The second call answers 70 again, not 40, and the table holds
  // two rows: the debit and a single credit.
  EXPECT_EQ(value("pos_ar_record_payment", payment)["balance"], 70.0);
  EXPECT_EQ(value("pos_ar_record_payment", payment)["balance"], 70.0);
  EXPECT_EQ(count(*lock(), "SELECT COUNT(*) FROM ar_transactions"), 2);

  // Newest first, so a limit of 1 gives the payment and not the older debit. Its method and note
  // were trimmed, and the idemUid became its uid.
  Json rows = value("pos_ar_list_transactions", Json{{"accountId", id}, {"limit", 1}});
  ASSERT_EQ(rows.size(), 1u);
  // Parsing has put the keys in alphabetical order here; the raw answer checked next begins with
  // local_id.
  EXPECT_EQ(to_text(rows[0]),
            R"({"account_local_id":1,"amount":30.0,"created_at":"2025-03-07T11:05:00+00:00","kind":"credit",)"
            R"("local_id":2,"method":"kart","note":"elden","order_local_id":null,"uid":"tek"})");
  // A negative offset counts as 0, so the newest row still leads. The 14 characters compared reach
  // just past its id.
  EXPECT_EQ(call("pos_ar_list_transactions", Json{{"accountId", id}, {"offset", -3}}).substr(0, 14),
            R"([{"local_id":2)");
  // 100 charged less 30 paid leaves 70, all of it in the youngest bucket because the clock has not
  // moved.
  EXPECT_EQ(call("pos_ar_aging", Json{{"accountId", id}}),
            R"({"d0_30":70.0,"d31_60":0.0,"d61_90":0.0,"d90_plus":0.0,"total":70.0,"credit":0.0})");
  EXPECT_EQ(error("pos_ar_record_payment", Json{{"accountId", id}, {"amount", "30"}}),
            "`pos_ar_record_payment` komutunun `amount` değeri geçersiz: sayı bekleniyordu, metin \"30\" geldi");
}

TEST_F(ArCommands, TheCampaignQuoteAnswersACouponOrNull) {
  Json items = Json::array({Json{{"name", "Çay"}, {"qty", 4}, {"unit_price", 12.5}}});
  EXPECT_EQ(call("pos_campaign_quote", Json{{"items", items}}), "null");
  sql("INSERT INTO campaigns(id, name, priority, rule_json) VALUES(41, 'Çay saati', 0, "
      "'{\"discount\":{\"kind\":\"percent\",\"value\":10}}')");
  // 4 × 12.50 is 50.00, and 10 percent of that is 5.00, answered as 500 cents.
  EXPECT_EQ(call("pos_campaign_quote", Json{{"items", items}}),
            R"({"campaign_id":41,"campaign_name":"Çay saati","discount_cents":500})");
  EXPECT_EQ(call("pos_campaign_quote", Json{{"items", Json::array()}}), "null");
  // The position in the message counts from 1, so the first item is item 1.
  EXPECT_EQ(error("pos_campaign_quote", Json{{"items", Json::array({Json{{"qty", 1}}})}}),
            "`pos_campaign_quote` komutunun `items` değeri geçersiz: 1. öğe: `name` alanı eksik");
  // A quote only computes: it must leave nothing queued for the cloud.
  EXPECT_EQ(count(*lock(), "SELECT COUNT(*) FROM sync_queue"), 0);
}

}  // namespace
}  // namespace morvika::app
