/*
 * Runs refund_create against a fresh test store and checks both its answers and the rows it leaves
 * behind. A typical test inserts a sale, and where needed a check with its payments or an account
 * debit, then asks for a whole or partial refund and compares the amount or the exact refusal
 * text. Step tables run in order on one database, so a refund that passes lowers what later steps
 * may take. The later tests read the refund's fiscal event, outbox row and account credit, and the
 * last one makes the outbox insert fail to show that the refund is written completely or not at
 * all.
 */
#include <gtest/gtest.h>

#include <functional>

#include "pos/orders/order_read.hpp"
#include "pos/refunds/refunds.hpp"
#include "pos/store/meta.hpp"
#include "support/db_shape.hpp"
#include "support/drawer_fixture.hpp"
#include "support/sale_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::Sale;
using testing::SaleLine;

// Leaving out vat stores no rate on the line. The name keeps SaleLine's default, which is why
// tests that need to tell products apart use named() instead.
SaleLine item(std::int64_t menu_item, std::int64_t qty, double total, std::optional<double> vat = std::nullopt) {
  SaleLine l;
  l.menu_item_id = menu_item;
  l.qty = qty;
  l.line_total = total;
  l.vat_rate = vat;
  return l;
}

// A qty of 0 asks for money back without returning a portion, so the request is measured by value
// alone. No item_local_id is set, which leaves refund_create to find the sold line from the menu
// item.
RefundLineInput refund_line(std::optional<std::int64_t> menu_item, std::int64_t qty, double amount) {
  return RefundLineInput{.name = "Ürün", .qty = qty, .amount = amount, .menu_item_id = menu_item};
}

// The reason is padded with spaces on purpose: the full refund test expects it stored without
// them.
RefundInput full_refund(std::int64_t order, std::string method = "nakit") {
  return RefundInput{
      .order_local_id = order, .method = std::move(method), .reason = "  müşteri beğenmedi ", .full = true};
}

// The fixture's sales are paid in cash, and each way gives back only what came in that way.
RefundInput partial_refund(std::int64_t order, std::vector<RefundLineInput> lines, std::string method = "nakit") {
  // full is left at its default, so the amount comes from the lines. An empty list is allowed here
  // and is used to reach the "greater than zero" refusal.
  return RefundInput{.order_local_id = order, .method = std::move(method), .reason = "eksik", .lines = std::move(lines)};
}

// The leading colons reach GoogleTest's namespace, because plain testing in this scope is the
// project's own support namespace. The members are public since the case lambdas use them through
// a RefundCreate reference, which protected access would not allow from the derived test class.
class RefundCreate : public ::testing::Test {
 public:
  // The members are initialised before this body runs, so db is already locked here. The date is
  // the business day that the outbox payload is later expected to carry.
  RefundCreate() { testing::open_day_row(*db, "2025-03-10T06:00:00+00:00"); }

  // Lines given in base are overwritten; only its other fields, such as status, payment method or
  // check, reach the inserted sale.
  std::int64_t sale(std::vector<SaleLine> lines, Sale base = {}) {
    base.lines = std::move(lines);
    return testing::insert_sale(*db, base);
  }
  // This really performs the refund: "passed" means that rows were written and count against later
  // calls. On failure it returns the whole error chain, so an equality check pins any added
  // context as well as the message.
  std::string refuse(const RefundInput& input) {
    auto done = refund_create(*db, input);
    return done ? "passed" : done.error().chain();
  }
  std::int64_t count(std::string_view sql) { return testing::count(*db, sql); }
  // Ayşe's account (id 4) at `balance`, charged `debit` by the check.
  void charge_ayse(std::int64_t check, double balance, double debit) {
    // The balance is stored as given and is not derived from the debit below, so the caller must
    // choose two values that fit together. A failed assertion leaves only this helper, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_TRUE(
        db->run("INSERT INTO ar_accounts(local_id, name, balance, created_at, updated_at, uid) "
                "VALUES(4, 'Ayşe', ?1, 't', 't', 'acc-4')",
                balance));
    // The debit points at the check rather than at an order. This is the link by which an account
    // refund of an order on that check finds the account to credit.
    ASSERT_TRUE(
        db->run("INSERT INTO ar_transactions(account_local_id, kind, amount, session_local_id, created_at, uid) "
                "VALUES(4, 'debit', ?2, ?1, 't', 'd-1')",
                check, debit));
  }

  // Must stay declared before db: the guard is taken from the store, and reverse destruction
  // releases it before the store goes away.
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

// The order of the checks shows because an early case also breaks later rules. The first one, for
// example, has the capability off, nobody logged in, an unknown method and no reason, yet only the
// capability is reported. The blank reason includes a no-break space, which must count as blank
// too.
TEST_F(RefundCreate, RefusesInCheckOrder) {
  struct Case {
    const char* what;
    // Prepares the database and returns the input to refuse. It runs inside the loop, after the
    // resets, so building the table itself changes nothing.
    std::function<RefundInput(RefundCreate&)> make;
    std::string expected;
  } cases[] = {
      {"void capability off first",
       [](RefundCreate& t) {
         meta_set(*t.db, "cap_void", "0").value();
         // A staff row with nobody logged in is what makes a login necessary. With the staff table
         // empty, as in the other cases, the check lets the refund through.
         testing::insert_staff_row(*t.db, "Eda", "kasiyer", "x");
         return RefundInput{.method = "?"};
       },
       "Bu işlem için yetkiniz yok (iade/iptal kapalı)"},
      {"login before the method",
       [](RefundCreate& t) {
         testing::insert_staff_row(*t.db, "Eda", "kasiyer", "x");
         return RefundInput{.method = "?"};
       },
       "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)"},
      {"method", [](RefundCreate&) { return RefundInput{.method = "havale"}; }, "gecersiz iade yontemi: havale"},
      {"blank reason", [](RefundCreate&) { return RefundInput{.method = "kart", .reason = " \u00a0"}; },
       "iade gerekçesi zorunlu"},
      {"provider before the day",
       [](RefundCreate& t) {
         // EXPECT is used because ASSERT needs a function returning void, and this lambda returns
         // the input. With the day closed as well, the provider message shows that the provider is
         // checked first.
         EXPECT_TRUE(t.db->run("UPDATE day_sessions SET closed_at = '2025-03-10T20:00:00+00:00'"));
         return RefundInput{.method = "meal_card", .provider = " ", .reason = "r"};
       },
       "yemek karti iadesinde saglayici gerekli"},
      {"no order", [](RefundCreate&) { return RefundInput{.order_local_id = 77, .method = "kart", .reason = "r"}; },
       "siparis bulunamadi: 77"},
      {"void order", [](RefundCreate& t) { return full_refund(t.sale({item(1, 1, 10)}, Sale{.status = "void"})); },
       "iptal edilmis (void) siparis iade edilemez"},
      {"unpaid order",
       [](RefundCreate& t) { return full_refund(t.sale({item(1, 1, 10)}, Sale{.payment_status = "unpaid"})); },
       "henüz tahsil edilmemiş (öde-sonra) sipariş iade edilemez — önce tahsil edin ya da iptal (cancel) kullanın"},
      {"open check",
       [](RefundCreate& t) {
         return full_refund(t.sale({item(1, 1, 10)}, Sale{.session_local_id = testing::insert_check(*t.db, "open")}));
       },
       "açık adisyondaki sipariş iade edilemez — önce kalemi iptal edin/silin ya da adisyonu kapatın (tahsilat); "
       "iade adisyon kapandıktan sonra yapılır"},
      {"account sale refunded in cash",
       [](RefundCreate& t) { return full_refund(t.sale({item(1, 1, 10)}, Sale{.payment_method = "account"})); },
       "cari (veresiye) satış yalnız 'cari iade' yöntemiyle geri alınabilir — nakit/kart/yemek-kartı iadesi kasa "
       "açığı yaratır"},
      {"staff meal", [](RefundCreate& t) { return full_refund(t.sale({item(1, 1, 10)}, Sale{.source = "personel"})); },
       "ciro-disi kayit (ikram/personel) iade edilemez"},
      {"already refunded",
       [](RefundCreate& t) {
         std::int64_t order = t.sale({item(1, 1, 10)});
         // 1000 cents equal the order's whole 10.00, so nothing remains to refund.
         testing::insert_refund_row(*t.db, {.order_local_id = order, .amount_cents = 1000});
         return full_refund(order);
       },
       "bu siparis zaten tamamen iade edilmis"},
      {"no lines gives nothing to refund", [](RefundCreate& t) { return partial_refund(t.sale({item(1, 1, 10)}), {}); },
       "iade tutari sifirdan buyuk olmali"},
      {"negative line amount",
       [](RefundCreate& t) { return partial_refund(t.sale({item(1, 1, 10)}), {refund_line(1, 20000, -1)}); },
       "gecersiz iade satiri tutari"},
      {"line quantity",
       [](RefundCreate& t) { return partial_refund(t.sale({item(1, 1, 10)}), {refund_line(1, 10001, 1)}); },
       "gecersiz iade satiri adedi"},
      {"more than remains",
       [](RefundCreate& t) {
         std::int64_t order = t.sale({item(1, 1, 10)});
         // 10.00 less the 1.00 already refunded leaves 9.00, so the request for 9.01 is one cent
         // too much.
         testing::insert_refund_row(*t.db, {.order_local_id = order, .amount_cents = 100, .scope = "partial"});
         return partial_refund(order, {refund_line(1, 0, 9.01)});
       },
       "iade tutari kalan tutari asamaz (kalan: 9.00)"},
      {"account refund with no account anywhere",
       [](RefundCreate& t) { return full_refund(t.sale({item(1, 1, 10)}), "account"); },
       "cari hesap bulunamadi — cari iade yapilamaz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RefundCreate& t = *this;
    // The cases share one database, so the three settings that earlier cases change are put back
    // first. Orders and refund rows from earlier cases stay.
    ASSERT_TRUE(db->run("DELETE FROM staff"));
    ASSERT_TRUE(db->run("DELETE FROM meta WHERE key = 'cap_void'"));
    ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = NULL"));
    RefundInput input = c.make(t);
    // Counted after make, because some cases insert a refund row of their own. The refusal must
    // leave this number unchanged, while the outbox and account counts below can be compared with
    // zero.
    std::int64_t refunds = count("SELECT COUNT(*) FROM refunds");
    EXPECT_EQ(refuse(input), c.expected);
    EXPECT_EQ(count("SELECT COUNT(*) FROM refunds"), refunds);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'refund.create'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions"), 0);
  }
}

// A full refund is bounded by the money taken, not by the price of the lines: the order lists 100,
// but its check collected 90.
TEST_F(RefundCreate, FullRefundTakesWhatTheCheckTookAndWhatEarlierRefundsLeft) {
  std::int64_t check = testing::insert_check(*db, "closed", 90);
  std::int64_t order = sale({item(1, 1, 100)}, Sale{.session_local_id = check});
  ASSERT_TRUE(
      db->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
              "VALUES(?1, 'nakit', 90, 't', '2025-03-10')",
              check));
  auto done = refund_create(*db, full_refund(order)).value();
  // The id is assigned by the database and is copied from the result, so the comparison pins the
  // remaining fields.
  EXPECT_EQ(done, (RefundCreated{.method = "nakit",
                                 .refund_local_id = done.refund_local_id,
                                 .order_local_id = order,
                                 .amount = 90,
                                 .remaining_after = 0}));
  // 90 is stored as 9000 cents. The query needs no filter because this is still the only refund.
  EXPECT_EQ(testing::text(*db, "SELECT amount_cents || ' ' || scope || ' ' || reason FROM refunds"),
            "9000 full müşteri beğenmedi");

  // This sale has no check, so its own total of 100 is the limit. After 30 goes back, a full
  // refund takes the remaining 70, not 100 again.
  std::int64_t counter = sale({item(1, 1, 100)});
  EXPECT_EQ(refund_create(*db, partial_refund(counter, {refund_line(1, 1, 30)})).value().remaining_after, 70);
  auto rest = refund_create(*db, full_refund(counter)).value();
  EXPECT_EQ(rest.amount, 70);
  EXPECT_EQ(rest.remaining_after, 0);
  EXPECT_EQ(refuse(full_refund(counter)), "bu siparis zaten tamamen iade edilmis");
  EXPECT_EQ(order_refunded_total(*db, counter).value(), 100);
}

TEST_F(RefundCreate, AWrittenOffCheckGivesBackByEachMethodWhatThatMethodCollected) {
  // 151.20 written off after 40.00 in cash and 30.00 by card.
  const std::int64_t check = testing::insert_check(*db, "written_off", 151.20);
  // The order is worth 151.20 but only 70.00 was collected, so 70.00 is the most that can go back:
  // 40.00 in cash and 30.00 by card.
  const std::int64_t order = sale({item(1, 1, 151.20)}, Sale{.session_local_id = check});
  ASSERT_TRUE(
      db->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) VALUES(?1, "
              "'nakit', 40, 't', '2025-03-10'), (?1, 'kart', 30, 't', '2025-03-10')",
              check));
  // Expected when one method is used up while another still holds money. Once both are used up,
  // the message for a wholly refunded order takes its place.
  const std::string none_left = "bu yontemle tahsil edilen kisim zaten tamamen iade edilmis";
  RefundInput by_meal_card = full_refund(order, "meal_card");
  // Without a provider the meal card refund would be refused for that reason, before the collected
  // methods were compared.
  by_meal_card.provider = "multinet";
  struct Step {
    const char* what;
    RefundInput input;
    std::string answer;
  } steps[] = {
      {"no meal card was collected", by_meal_card,
       "bu sipariş bu yöntemle ödenmedi — iade, paranın geldiği yöntemle yapılır (kalan: nakit 40.00 TL, kart 30.00 "
       "TL)"},
      {"the card gives back no more than it took", partial_refund(order, {refund_line(1, 0, 30.01)}, "kart"),
       "iade tutari kalan tutari asamaz (kalan: 30.00)"},
      {"the card gives back what it took", full_refund(order, "kart"), "passed"},
      {"and not the drawer's cash", full_refund(order, "kart"), none_left},
      {"the cash goes back in cash", full_refund(order, "nakit"), "passed"},
      {"then nothing is left", full_refund(order, "nakit"), "bu siparis zaten tamamen iade edilmis"},
  };
  // The order of the steps matters: the second full card refund is refused only because the one
  // before it passed.
  for (const Step& s : steps) EXPECT_EQ(refuse(s.input), s.answer) << s.what;
  // Two rows show that the refused steps wrote nothing and that each full refund took only its own
  // method's share.
  EXPECT_EQ(testing::text(*db, "SELECT group_concat(method || ' ' || amount_cents, ', ') FROM refunds"),
            "kart 3000, nakit 4000");
}

TEST_F(RefundCreate, PartialLinesAreHeldToWhatTheOrderSoldAndEarlierPartialsLeft) {
  std::int64_t order = sale({item(12, 2, 50), item(13, 1, 20), item(12, 5, 99, std::nullopt)});
  // The voided line of 5 must not count as sold. Item 12 therefore has 2 portions worth 50.00, not
  // 7 worth 149.00.
  ASSERT_TRUE(db->run("UPDATE order_items SET status = 'void' WHERE qty = 5"));
  EXPECT_EQ(refuse(partial_refund(order, {refund_line(12, 3, 1)})),
            "iade adedi siparisteki (kalan) adedi asiyor (urun 12: 3 > 2)");
  // Lines of one request draw on the same stock: the first takes 1 of 2, so the second finds 1
  // left and its 2 are too many.
  EXPECT_EQ(refuse(partial_refund(order, {refund_line(12, 1, 1), refund_line(12, 2, 1)})),
            "iade adedi siparisteki (kalan) adedi asiyor (urun 12: 2 > 1)");
  // An item the order never sold counts as zero sold and is refused by the same quantity rule.
  EXPECT_EQ(refuse(partial_refund(order, {refund_line(99, 1, 1)})),
            "iade adedi siparisteki (kalan) adedi asiyor (urun 99: 1 > 0)");
  EXPECT_EQ(refuse(partial_refund(order, {refund_line(12, 2, 50.01)})),
            "iade satiri tutari kalem degerini asiyor (urun 12: 50.01 > 50.00)");
  // The comparison is made in whole cents: 50.004 rounds to 50.00 and fits, while 50.01 above does
  // not.
  EXPECT_EQ(refuse(partial_refund(order, {refund_line(12, 2, 50.004)})), "passed");

  // After 1 portion for 20 is returned, 1 portion and 30.00 remain. Repeating that same line would
  // fit both limits, so it is the guard against repeated lines that refuses it further down.
  std::int64_t other = sale({item(12, 2, 50)});
  EXPECT_EQ(refuse(partial_refund(other, {refund_line(12, 1, 20)})), "passed");
  EXPECT_EQ(refuse(partial_refund(other, {refund_line(12, 2, 1)})),
            "iade adedi siparisteki (kalan) adedi asiyor (urun 12: 2 > 1)");
  // The last portion may take all the line has left, 50 - 20 = 30.00, and not just half of the
  // original price.
  EXPECT_EQ(refuse(partial_refund(other, {refund_line(12, 1, 30.01)})),
            "iade satiri tutari kalem degerini asiyor (urun 12: 30.01 > 30.00)");
  // The same lines again are refused even though one portion is still there.
  EXPECT_EQ(refuse(partial_refund(other, {refund_line(12, 1, 20)})),
            "bu iade satirlari zaten iade edilmis (cift-iade korumasi)");
  // A line without a menu item draws from a line of its name the order sold without one, and no other.
  EXPECT_EQ(refuse(partial_refund(other, {refund_line(std::nullopt, 1, 30)})),
            "iade satırı siparişte yok: Ürün — siparişteki bir kalemi seçin");
}

SaleLine named(std::string name, std::int64_t menu_item, std::int64_t qty, double total) {
  SaleLine l = item(menu_item, qty, total);
  l.name = std::move(name);
  return l;
}

RefundLineInput named_refund(std::string name, std::int64_t menu_item, std::int64_t qty, double amount) {
  return RefundLineInput{.name = std::move(name), .qty = qty, .amount = amount, .menu_item_id = menu_item};
}

TEST_F(RefundCreate, EachLineGivesBackItsOwnShareByPortionsOrByValueAlone) {
  // 2 × Baklava 64.80 and a Kahve 41.30 at 20 % off: 170.90 less 34.18, 136.72. A portion of Baklava is
  // worth 51.84 of it, the Kahve 33.04.
  const Sale discounted{.discount_applied = 34.18};
  // The discount is spread over the lines by value: 129.60 less 20 % is 103.68, or 51.84 for one
  // of the two portions, and 41.30 becomes 33.04.
  const std::int64_t sweets = sale({named("Baklava", 1, 2, 129.60), named("Kahve", 2, 1, 41.30)}, discounted);
  // Köfte 100 and Ayran 15.50, without discount; two Köfte lines of different prices under one menu item.
  const std::int64_t grill = sale({named("Köfte", 3, 1, 100), named("Ayran", 4, 1, 15.50)});
  const std::int64_t two_lines = sale({named("Köfte", 3, 1, 100), named("Köfte", 3, 1, 120)});
  // Finds a line by its total, which works because the two Köfte lines differ in price. If nothing
  // matches it returns 0.
  const auto line_id = [&](double total) {
    return db->query_value<std::int64_t>(
                 "SELECT local_id FROM order_items WHERE order_local_id = ?1 AND line_total = ?2", two_lines, total)
        .value()
        .value_or(0);
  };
  const std::int64_t cheaper = line_id(100);
  const std::int64_t dearer = line_id(120);
  // Naming the sold line by its id settles which one is meant when the menu item alone fits both.
  const auto of_line = [](std::int64_t line, double amount) {
    RefundLineInput l = named_refund("Köfte", 3, 1, amount);
    l.item_local_id = line;
    return l;
  };

  // The steps build on each other. Baklava gives back 51.84 and then 51.80, which leaves 0.04 of
  // value but no portion, so the next 0.01 fails on quantity. Köfte gives back its 100 by value
  // alone, which leaves a portion but no value, so further requests fail on the amount. The
  // refusal of 15.49 shows that a line cannot draw on the 15.50 still held by the Ayran.
  struct Step {
    const char* what;
    std::int64_t order;
    RefundLineInput line;
    std::string answer;
  } steps[] = {
      {"one portion is not both portions' worth", sweets, named_refund("Baklava", 1, 1, 64.80),
       "iade satiri tutari kalem degerini asiyor (urun 1: 64.80 > 51.84)"},
      {"one portion at its share", sweets, named_refund("Baklava", 1, 1, 51.84), "passed"},
      {"the last portion holds what the line has left", sweets, named_refund("Baklava", 1, 1, 51.85),
       "iade satiri tutari kalem degerini asiyor (urun 1: 51.85 > 51.84)"},
      {"the second portion, for a little less", sweets, named_refund("Baklava", 1, 1, 51.80), "passed"},
      {"then none is left", sweets, named_refund("Baklava", 1, 1, 0.01),
       "iade adedi siparisteki (kalan) adedi asiyor (urun 1: 1 > 0)"},
      {"the Kahve keeps its own share", sweets, named_refund("Kahve", 2, 1, 33.04), "passed"},
      {"a value alone draws from its line", grill, named_refund("Köfte", 3, 0, 100), "passed"},
      {"and the line has nothing more to give", grill, named_refund("Köfte", 3, 0, 15.49),
       "iade satiri tutari kalem degerini asiyor (urun 3: 15.49 > 0.00)"},
      {"nor by its portion", grill, named_refund("Köfte", 3, 1, 0.50),
       "iade satiri tutari kalem degerini asiyor (urun 3: 0.50 > 0.00)"},
      {"the Ayran still has all of its own", grill, named_refund("Ayran", 4, 1, 15.50), "passed"},
      {"an item alone cannot tell which of its two lines goes back", two_lines, named_refund("Köfte", 3, 1, 100),
       "bu ürün siparişte farklı işletme, KDV oranı ya da fiyatla birden çok kalemde var — iade edilecek kalemi "
       "seçin (ürün 3)"},
      {"the dearer line named by its id gives back its own price", two_lines, of_line(dearer, 120), "passed"},
      {"the other keeps its own", two_lines, of_line(cheaper, 100.01),
       "iade satiri tutari kalem degerini asiyor (urun 3: 100.01 > 100.00)"},
  };
  for (const Step& s : steps) {
    RefundInput input = partial_refund(s.order, {s.line});
    EXPECT_EQ(refuse(input), s.answer) << s.what;
  }
  // 51.84 + 51.80 + 33.04 = 136.68, which is 0.04 short of the 136.72 paid because the second
  // portion went back for less.
  EXPECT_EQ(order_refunded_total(*db, sweets).value(), 136.68);
  EXPECT_EQ(order_refunded_total(*db, grill).value(), 115.50);
}

TEST_F(RefundCreate, WritesItsBreakdownFiscalEventAndOutboxRow) {
  // Two different VAT rates make the refund split into two groups. The key and the reference are
  // set so that they can be recognised in the outbox payload.
  std::int64_t order =
      sale({item(1, 1, 60, 10.0), item(2, 1, 40, 20.0)},
           Sale{.payment_method = "kart", .create_idem_key = "ord-key", .local_order_ref = "K-7"});
  auto done = refund_create(*db, partial_refund(order, {refund_line(1, 0, 15), refund_line(2, 0, 10)}, "kart")).value();
  // The refund lines carry no rate, so 10.0 and 20.0 must come from the sold items they match.
  EXPECT_EQ(testing::text(*db, "SELECT vat_breakdown_json FROM refunds"),
            R"([{"gross":15.0,"rate":10.0},{"gross":10.0,"rate":20.0}])");
  // The fiscal event has one line per VAT rate instead of one per product, with a quantity of 1
  // and the amount in kuruş: 15.00 becomes 1500.
  std::string payload = testing::text(*db, "SELECT payload_json FROM fiscal_events WHERE kind = 'refund'");
  EXPECT_NE(payload.find(R"("lines":[{"name":"IADE %10","qty":1,"unit_price_gross_kurus":1500,"vat":10},)"
                         R"({"name":"IADE %20","qty":1,"unit_price_gross_kurus":1000,"vat":20}])"),
            std::string::npos)
      << payload;
  // The key is built from the refund's id and must appear both in the outbox column and inside the
  // payload.
  std::string key = "refund:" + std::to_string(done.refund_local_id);
  // Read back from the row because refund_create sets the time itself; the payload must repeat
  // exactly this value.
  std::string created_at = testing::text(*db, "SELECT created_at FROM refunds");
  // Compared as a whole string, so field order and number format matter as well: line amounts are
  // decimals such as 15.0, while totals are whole cents, 1500 + 1000 = 2500.
  EXPECT_EQ(testing::text(*db,
                          "SELECT idempotency_key || ' ' || entity_type || ' ' || payload_json FROM sync_queue "
                          "WHERE operation = 'refund.create'"),
            key + R"( refund {"amount_cents":2500,"day":"2025-03-10","idempotency_key":")" + key +
                R"(","lines":[{"amount":15.0,"menu_item_id":1,"name":"Ürün","qty":0},)"
                R"({"amount":10.0,"menu_item_id":2,"name":"Ürün","qty":0}],"method":"kart",)"
                R"("occurred_at":")" +
                created_at +
                R"(","order_idempotency_key":"ord-key","order_local_ref":"K-7","reason":"eksik","scope":"partial",)"
                R"("splits":[{"amount_cents":2500,"business_id":1}]})");
}

TEST_F(RefundCreate, AccountRefundCreditsTheChargedAccountOnce) {
  std::int64_t check = testing::insert_check(*db, "closed", 40);
  std::int64_t order = sale({item(1, 1, 40)}, Sale{.session_local_id = check, .payment_method = "account"});
  ASSERT_NO_FATAL_FAILURE(charge_ayse(check, 100, 40));
  // The payment row records that the check collected 40 by account. Refunds are limited to what
  // their method collected, so this is the amount available.
  ASSERT_TRUE(
      db->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
              "VALUES(?1, 'account', 40, 't', '2025-03-10')",
              check));
  auto done = refund_create(*db, full_refund(order, "account")).value();
  // The credit's uid is derived from the refund's id, so the same refund always yields the same
  // uid. The checks at the end pin this, along with different uids for different refunds.
  EXPECT_EQ(testing::text(*db, "SELECT uid || ' ' || amount || ' ' || note FROM ar_transactions WHERE kind = 'credit'"),
            ar_refund_uid(done.refund_local_id) + " 40.0 cari satış iadesi");
  // The opening balance of 100 less the credited 40 gives 60.
  EXPECT_EQ(testing::text(*db, "SELECT balance FROM ar_accounts WHERE local_id = 4"), "60.0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE entity_type = 'ar_tx'"), 1);
  EXPECT_EQ(ar_refund_uid(7), ar_refund_uid(7));
  EXPECT_NE(ar_refund_uid(7), ar_refund_uid(8));
}

// A check paid 60 in cash and 40 on an account, refunded whole in cash: every line went back with it, so what the
// account still carries goes back as a whole, not line by line from lines already given back.
TEST_F(RefundCreate, AfterAWholeRefundNoLineGivesBackMoreAndTheRestGoesBackWhole) {
  const std::int64_t check = testing::insert_check(*db, "closed", 100);
  const std::int64_t order = sale({item(1, 2, 60), item(2, 1, 40)}, Sale{.session_local_id = check});
  ASSERT_NO_FATAL_FAILURE(charge_ayse(check, 40, 40));
  ASSERT_TRUE(
      db->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
              "VALUES(?1, 'nakit', 60, 't', '2025-03-10'), (?1, 'account', 40, 't', '2025-03-10')",
              check));
  // The lines are refunded against the account, the only method that still holds money once the
  // cash has gone back.
  auto by_account = [&](std::vector<RefundLineInput> lines) {
    RefundInput in = partial_refund(order, std::move(lines));
    in.method = "account";
    return in;
  };
  // After the cash refund 40 is still open on the order, yet the lines count as fully returned.
  // Line requests therefore fail on value or on quantity, and only the full refund can take the
  // 40.
  struct Step {
    const char* what;
    RefundInput input;
    std::string answer;
  } steps[] = {
      {"the cash comes back whole", full_refund(order, "nakit"), "passed"},
      {"a line by value alone has nothing left", by_account({refund_line(2, 0, 10)}),
       "iade satiri tutari kalem degerini asiyor (urun 2: 10.00 > 0.00)"},
      {"nor by portions", by_account({refund_line(1, 1, 10)}),
       "iade adedi siparisteki (kalan) adedi asiyor (urun 1: 1 > 0)"},
      {"the account's part goes back whole", full_refund(order, "account"), "passed"},
  };
  for (const Step& st : steps) EXPECT_EQ(refuse(st.input), st.answer) << st.what;
  EXPECT_EQ(testing::text(*db, "SELECT group_concat(method || ' ' || amount_cents || ' ' || scope, ', ') FROM refunds"),
            "nakit 6000 full, account 4000 full");
}

TEST_F(RefundCreate, AFailingOutboxWriteLeavesNoRefundAndNoCredit) {
  ASSERT_TRUE(
      db->run("INSERT INTO ar_accounts(local_id, name, balance, created_at, updated_at, uid) "
              "VALUES(4, 'Ayşe', 100, 't', 't', 'acc-4')"));
  std::int64_t order = sale({item(1, 1, 40)}, Sale{.payment_method = "account"});
  // This sale has no check, so the debit is tied to the order itself, the other link by which the
  // account can be found.
  ASSERT_TRUE(
      db->run("INSERT INTO ar_transactions(account_local_id, kind, amount, order_local_id, created_at, uid) "
              "VALUES(4, 'debit', 40, ?1, 't', 'd-1')",
              order));
  // The trigger stops only the refund's own outbox row. RAISE(ABORT) undoes just the failing
  // statement, so the writes made before it disappear only if refund_create runs them all in one
  // transaction and rolls it back.
  ASSERT_TRUE(
      db->run("CREATE TEMP TRIGGER no_refund_outbox BEFORE INSERT ON sync_queue "
              "WHEN NEW.operation = 'refund.create' BEGIN SELECT RAISE(ABORT, 'kuyruk dolu'); END"));
  // Searched for rather than compared, since the trigger's text is only one part of the error
  // chain.
  EXPECT_NE(refuse(full_refund(order, "account")).find("kuyruk dolu"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM refunds"), 0);
  // Only credits are counted, because the debit inserted above is expected to remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions WHERE kind = 'credit'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_events"), 0);
  EXPECT_EQ(testing::text(*db, "SELECT balance FROM ar_accounts WHERE local_id = 4"), "100.0");
}

}  // namespace
}  // namespace morvika::pos
