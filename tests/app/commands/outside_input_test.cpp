// Hostile amounts and texts through every command that takes them, by name with JSON arguments as the page
// sends them: nothing that no kuruş sum can hold, and no text with controls, overrides or megabytes, is
// stored.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "app/command_fixture.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"

namespace morvika::app {
namespace {

// Starts every test from the same rows, made in the constructor through the commands wherever it
// can. Both tests then send a table of cases through one database, so rows accepted by an earlier
// case are still there for later ones and for the checks at the end.
class OutsideInput : public testing::CommandFixture {
 protected:
  // A logged-in manager, one customer account, one stock item and one open check.
  OutsideInput() {
    // The login below takes the id that this answer hands out, so the manager has to be created
    // first.
    manager = value("pos_staff_create", Json{{"name", "Mert"}, {"pin", "4821"}, {"role", "yonetici"}})["id"]
                  .get<std::int64_t>();
    value("pos_staff_login", Json{{"staffId", manager}, {"pin", "4821"}});
    account = value("pos_ar_create_account", Json{{"input", {{"name", "Ali"}}}})["local_id"].get<std::int64_t>();
    stock = value("pos_stock_create", Json{{"input", {{"name", "Un"}}}})["local_id"].get<std::int64_t>();
    check = testing::insert_open_check(*lock(), "5");
  }
  // An empty result becomes -1, which no COUNT can give, so a missing value cannot pass as zero
  // rows. The handle from lock() is a temporary and is gone when the statement ends, before the
  // next command runs.
  std::int64_t count(std::string_view sql) { return lock()->query_value<std::int64_t>(sql).value().value_or(-1); }

  // Members are initialised before the constructor body, so the cheap hashing and the fixed clock
  // are already in place when the first staff member is created there.
  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
  std::int64_t manager = 0, account = 0, stock = 0, check = 0;
};

// Hostile amounts that JSON can carry (NaN and the infinities cannot: the store tests take those).
constexpr std::array<double, 6> kValues = {1e308, -1e308, 1e300, 0.001, 0.004, 0.005};

// The echo is fmt's shortest form of the number: 1e308 gives "tutar çok büyük: 1e+308".
std::string too_big(double v) {
  return "tutar çok büyük: " + fmt::format("{}", v);
}
std::string too_many(double v) {
  return "miktar çok büyük: " + fmt::format("{}", v);
}

// Runs each command with the six values of kValues in order and compares the refusal with the text
// at the same index. 0.001 and 0.004 round to 0 kuruş and 0.005 to 1, which is why the last three
// columns differ where an amount must be positive.
TEST_F(OutsideInput, EveryAmountIsFiniteBoundedAndJudgedAfterRoundingToKurus) {
  constexpr const char* kOk = "";
  struct Case {
    const char* command;
    std::function<Json(double)> args;
    // Indexed like kValues. A row with too few texts would still compile, and the missing ones
    // would be empty, that is, read as accepted.
    std::array<std::string, kValues.size()> expected;  // "" = accepted
  } cases[] = {
      {"pos_ar_record_payment",
       [&](double v) {
         // -1e308 gets the size refusal, not the one about the sign: the bound is judged before
         // the amount has to be positive.
         return Json{{"accountId", account}, {"amount", v}};
       },
       {too_big(1e308), too_big(-1e308), too_big(1e300), "tahsilat tutarı pozitif olmalı",
        "tahsilat tutarı pozitif olmalı", kOk}},
      {"pos_ar_record_debit",
       [&](double v) {
         // The 0.01 booked here balances the 0.01 of the payment case above, which the zero
         // balance after the loop relies on.
         return Json{{"accountId", account}, {"amount", v}, {"note", "eski hesap"}};
       },
       {too_big(1e308), too_big(-1e308), too_big(1e300), "borç tutarı pozitif olmalı", "borç tutarı pozitif olmalı",
        kOk}},
      {"pos_ar_set_credit_limit",
       [&](double v) {
         // No positive amount is demanded here, so the values that round to zero kuruş are
         // accepted too.
         return Json{{"accountId", account}, {"limit", v}};
       },
       {too_big(1e308), too_big(-1e308), too_big(1e300), kOk, kOk, kOk}},
      {"pos_ar_would_exceed_limit",
       [&](double v) {
         return Json{{"accountId", account}, {"charge", v}};
       },
       {too_big(1e308), too_big(-1e308), too_big(1e300), kOk, kOk, kOk}},
      {"pos_menu_create_item",
       [](double v) {
         // The three accepted prices each create an item called "Çay"; a repeated name is no
         // reason to refuse.
         return Json{{"input", {{"name", "Çay"}, {"price", v}}}};
       },
       {too_big(1e308), too_big(-1e308), too_big(1e300), kOk, kOk, kOk}},
      {"pos_stock_create",
       [](double v) {
         return Json{{"input", {{"name", "Şeker"}, {"qty_on_hand", v}}}};
       },
       {too_many(1e308), too_many(-1e308), too_many(1e300), kOk, kOk, kOk}},
      {"pos_stock_create",
       [](double v) {
         return Json{{"input", {{"name", "Tuz"}, {"low_threshold", v}}}};
       },
       {too_many(1e308), too_many(-1e308), too_many(1e300), kOk, kOk, kOk}},
      {"pos_stock_update",
       [&](double v) {
         return Json{{"id", stock}, {"input", {{"name", "Un"}, {"qty_on_hand", v}}}};
       },
       {too_many(1e308), too_many(-1e308), too_many(1e300), kOk, kOk, kOk}},
      {"pos_stock_adjust",
       [&](double v) {
         // The minus sign counts among the 200 characters kept, so the negative echo has 198 zeros
         // after its "-1" where the positive one has 199 after its "1".
         return Json{{"id", stock}, {"delta", v}, {"reason", "sayım"}};
       },
       // Written out in full, 1e300 has 301 digits: the echo is cut at 200 characters like every other.
       {"gecersiz stok farki: 1" + std::string(199, '0') + "…", "gecersiz stok farki: -1" + std::string(198, '0') + "…",
        "gecersiz stok farki: 1" + std::string(199, '0') + "…", kOk, kOk, kOk}},
      {"pos_stock_count_finalize",
       [&](double v) {
         // A negative count is refused before its size is looked at, with a text that names the
         // stock item and not the amount.
         return Json{{"lines", {{{"stock_item_id", stock}, {"counted_qty", v}}}}};
       },
       {too_many(1e308), "sayilan miktar gecersiz (negatif/NaN): " + std::to_string(stock), too_many(1e300), kOk, kOk,
        kOk}},
      {"pos_recipe_set",
       [&](double v) {
         // The sign is judged before the size here, so -1e308 passes as a line to leave out while
         // 1e308 is refused.
         return Json{{"menuItemId", 1}, {"lines", {{{"stock_item_id", stock}, {"qty_per_unit", v}}}}};
       },
       {too_many(1e308), kOk, too_many(1e300), kOk, kOk, kOk}},  // a quantity not above zero leaves the line out
      {"pos_set_session_tip",
       [&](double v) {
         return Json{{"sessionId", check}, {"tip", v}};
       },
       {too_big(1e308), too_big(-1e308), too_big(1e300), kOk, kOk, kOk}},
      {"pos_staff_set_limits",
       [&](double v) {
         // A percentage has its own range, so the huge values get the range text in both
         // directions and never reach the amount bound.
         return Json{{"id", manager}, {"discountMaxPct", v}};
       },
       {"indirim yüzdesi 0-100 arasında olmalı", "indirim yüzdesi 0-100 arasında olmalı",
        "indirim yüzdesi 0-100 arasında olmalı", kOk, kOk, kOk}},
      {"pos_campaign_quote",
       [](double v) {
         return Json{{"items", {{{"name", "Çay"}, {"unit_price", v}}}}};
       },
       {"kalem fiyati gecersiz: Çay", "kalem fiyati gecersiz: Çay", "kalem fiyati gecersiz: Çay", kOk, kOk, kOk}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < kValues.size(); ++i) {
      // The local variable hides the fixture's method of the same name from its own initialiser
      // on, hence the explicit this.
      auto answer = this->answer(c.command, c.args(kValues[i]));
      std::string got = answer ? std::string() : answer.error();
      EXPECT_EQ(got, c.expected[i]) << c.command << " " << kValues[i];
    }
  }
  // Only the half kuruş was booked, both ways; nothing beyond the bound reached a row or the outbox.
  EXPECT_EQ(value("pos_ar_list_accounts")[0]["balance"], 0.0);
  // One row is the payment and one the debit. Both store a positive 0.01, so the direction is not
  // in the amount, and neither keeps the 0.005 that was sent.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions WHERE amount = 0.01"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions WHERE amount <> 0.01"), 0);
  // The 1 also proves that rows were queued: MAX over no rows is NULL, which count() turns into
  // -1. The abs keeps a huge negative amount from hiding behind a small positive one.
  EXPECT_EQ(count("SELECT MAX(abs(json_extract(payload_json, '$.data.amount_cents'))) FROM sync_queue "
                  "WHERE entity_type = 'ar_tx'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_items WHERE price > 1000000"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_items WHERE abs(qty_on_hand) > 1e9 OR abs(low_threshold) > 1e9"), 0);
  EXPECT_EQ(lock()->query_value<double>("SELECT tip FROM sessions WHERE local_id = ?1", check).value(), 0.01);

  // Kuruş arguments are held to the same bound.
  const std::int64_t over = 100'000'000'001;  // 1,000,000,000.01 TL
  EXPECT_EQ(error("pos_menu_create_item", Json{{"input", {{"name", "Çay"}, {"cost_cents", over}}}}),
            "tutar çok büyük: 100000000001");
  EXPECT_EQ(error("pos_stock_create", Json{{"input", {{"name", "Un"}, {"unit_cost_cents", over}}}}),
            "tutar çok büyük: 100000000001");
  EXPECT_EQ(error("pos_staff_set_limits", Json{{"id", manager}, {"compLimitCents", over}}),
            "tutar çok büyük: 100000000001");
  // The bound itself, 100,000,000,000 kuruş, is still allowed and comes back unchanged; one kuruş
  // more was refused just above.
  EXPECT_EQ(value("pos_staff_set_limits", Json{{"id", manager}, {"compLimitCents", over - 1}})["comp_limit_cents"],
            over - 1);
}

// Each kind of text at its limit and one past it, in characters (Turkish letters take two bytes each), and
// with a control character; notes alone take a tab and a line feed.
TEST_F(OutsideInput, TextsAreHeldToTheirFieldsLimitAndRefuseControls) {
  // Raised on each staff case call, refused ones included, so every attempt brings a new
  // four-digit PIN from 1001 on and a refusal can be put down to the name.
  int pin = 1000;
  struct Case {
    const char* command;
    std::function<Json(const std::string&)> args;
    // Picks the refusal text expected below and whether a tab and a line feed are allowed.
    TextField field;
    std::size_t limit;
    std::string too_long = {};  // a rule's own text for a text past the limit; else the field's refusal
  } cases[] = {
      {"pos_ar_create_account",
       [](const std::string& t) {
         return Json{{"input", {{"name", t}}}};
       },
       TextField::name, 200},
      {"pos_ar_create_account",
       [](const std::string& t) {
         return Json{{"input", {{"name", "Ali"}, {"phone", t}}}};
       },
       TextField::phone, 200},
      {"pos_ar_update_account",
       [&](const std::string& t) {
         return Json{{"accountId", account}, {"input", {{"name", "Ali"}, {"note", t}}}};
       },
       TextField::note, 2000},
      {"pos_ar_record_debit",
       [&](const std::string& t) {
         return Json{{"accountId", account}, {"amount", 1}, {"note", t}};
       },
       TextField::note, 2000},
      {"pos_menu_create_category",
       [](const std::string& t) {
         return Json{{"input", {{"name", t}}}};
       },
       TextField::name, 200},
      {"pos_menu_create_category",
       [](const std::string& t) {
         return Json{{"input", {{"name", "Sıcak"}, {"station", t}}}};
       },
       TextField::label, 200},
      {"pos_menu_create_item",
       [](const std::string& t) {
         return Json{{"input", {{"name", t}}}};
       },
       TextField::name, 200},
      {"pos_stock_create",
       [](const std::string& t) {
         return Json{{"input", {{"name", t}}}};
       },
       TextField::name, 200},
      {"pos_stock_create",
       [](const std::string& t) {
         return Json{{"input", {{"name", "Su"}, {"unit", t}}}};
       },
       TextField::label, 200},
      {"pos_stock_adjust",
       [&](const std::string& t) {
         return Json{{"id", stock}, {"delta", 1}, {"reason", t}};
       },
       TextField::label, 200},
      {"pos_business_update",
       [](const std::string& t) {
         return Json{{"id", 1}, {"name", t}, {"shortCode", "A"}, {"color", "#111111"}, {"isActive", true}};
       },
       TextField::name, 200},
      {"pos_business_update",
       [](const std::string& t) {
         // The colour is held to the rules of a label and to no colour format: 200 times "ş" is
         // accepted.
         return Json{{"id", 1}, {"name", "Ana"}, {"shortCode", "A"}, {"color", t}, {"isActive", true}};
       },
       TextField::label, 200},
      {"pos_business_set_printer",
       [](const std::string& t) {
         // A target that is too long has a text of its own, while one with control characters
         // still gets the field's general refusal.
         return Json{{"id", 1}, {"target", t}};
       },
       TextField::printer, 40, "yazıcı hedefi en fazla 40 karakter olabilir"},
      {"pos_cart_park",
       [](const std::string& t) {
         return Json{{"mode", "tezgah"}, {"linesJson", "[1]"}, {"label", t}};
       },
       TextField::label, 200},
      {"pos_staff_create",
       [&](const std::string& t) {
         return Json{{"name", t}, {"pin", std::to_string(++pin)}, {"role", "kasiyer"}};
       },
       TextField::name, 200},
  };
  // Appends a whole string each time because "ş" does not fit in one char. 200 of them are 400
  // bytes, so a limit counted in bytes would already refuse the text that must pass.
  auto repeat = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "ş";
    return s;
  };
  for (const auto& c : cases) {
    // Taken from the function that words the refusals, so a change of wording there does not break
    // these cases.
    const std::string refusal = text_field_error(c.field, c.limit);
    value(c.command, c.args(repeat(c.limit)));
    EXPECT_EQ(error(c.command, c.args(repeat(c.limit + 1))), c.too_long.empty() ? refusal : c.too_long) << c.command;
    // The length is given because the constructor would otherwise stop at the NUL and send a plain
    // "Ç". The five bytes are two for "Ç", the NUL, "a" and "y".
    EXPECT_EQ(error(c.command, c.args(std::string("Ç\0ay", 5))), refusal) << c.command;
    // U+202E turns the display direction around, so this text would show as "abcjpg". It is a
    // format character and not a control code, so a check for control codes alone would let it
    // through.
    EXPECT_EQ(error(c.command, c.args("abc\u202Egpj")), refusal) << c.command;
    if (c.field == TextField::note) {
      value(c.command, c.args("soğansız\n\tacılı"));
      // A carriage return is refused even in a note, although the line feed beside it is allowed.
      EXPECT_EQ(error(c.command, c.args("a\rb")), refusal) << c.command;
    } else {
      EXPECT_EQ(error(c.command, c.args("a\nb")), refusal) << c.command;
    }
  }
}

}  // namespace
}  // namespace morvika::app
