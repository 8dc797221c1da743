/*
 * Checks how cash movements are added, listed and opened for editing, in a test store with an open
 * business day. The tests pin the order of steps in adding: the reason and the amount are checked,
 * then a repeated key is answered with its first movement, then the day must be open. Loading for
 * edit has refusals of its own, for other days, corrections and linked expenses. Results are
 * compared as text, either a row's fields or the full error chain.
 */
#include "pos/cash/cash_movement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pos/shift/shift.hpp"
#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_store.hpp"
#include "support/db_shape.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::count;

// Drops the value and keeps the error chain, so a table can hold success and refusal in one
// column.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "ok" : r.error().chain();
}

// An unknown kind is reported even when the reason is a known one. Both must match exactly, with
// no trimming and no change of case. diger is taken by both kinds; cross_day_refund is a reason
// that stored rows can carry but this check refuses.
TEST(CashMovementReason, EachKindTakesOnlyItsOwnReasonsExactly) {
  struct Case {
    const char* kind;
    const char* reason;
    const char* outcome;
  } cases[] = {
      {"paid_in", "kasa_takviye", "ok"},
      {"paid_in", "iade_gelir", "ok"},
      {"paid_in", "diger", "ok"},
      {"paid_out", "tedarikci_odeme", "ok"},
      {"paid_out", "bahsis_odeme", "ok"},
      {"paid_out", "diger", "ok"},
      {"paid_in", "tedarikci_odeme", "gecersiz gerekce: 'tedarikci_odeme'"},
      {"paid_out", "kasa_takviye", "gecersiz gerekce: 'kasa_takviye'"},
      {"paid_out", "Diger", "gecersiz gerekce: 'Diger'"},
      {"paid_in", " diger", "gecersiz gerekce: ' diger'"},
      {"paid_out", "cross_day_refund", "gecersiz gerekce: 'cross_day_refund'"},
      {"PAID_IN", "diger", "gecersiz hareket tipi: PAID_IN"},
      {"", "diger", "gecersiz hareket tipi: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(cash_movement_reason_check(c.kind, c.reason)), c.outcome) << c.kind << " " << c.reason;
  }
}

// Each test starts with an open day, as a new movement needs one. store comes before db, which
// locks it, and SetUp runs once both exist.
class CashMovementTest : public ::testing::Test {
 protected:
  void SetUp() override { day_id = testing::open_day_row(*db, "2025-03-07T06:00:00+00:00"); }

  Result<std::int64_t> add(double amount, std::optional<std::string_view> key = std::nullopt,
                           std::string_view kind = "paid_out", std::string_view reason = "tedarikci_odeme") {
    return cash_movement_add(*db, kind, reason, std::nullopt, amount, key);
  }
  // Closes every day row, so it must be called before a test opens a further day that should stay
  // open.
  void close_day() { ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = '2025-03-07T23:00:00+00:00'")); }
  std::string editable(std::int64_t id) {
    auto r = cash_movement_load_editable(*db, id);
    return r ? fmt::format("{} {:.2f} {} {}", r->kind, r->amount, r->reason, r->day_session_id) : r.error().chain();
  }

  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
  std::int64_t day_id = 0;
};

// Rounding comes first and the test for a positive amount second: 0.005 becomes 0.01 and is taken,
// while 0.0049 becomes 0.00 and is refused though it is above zero. Halves go up, so 12.345 is
// stored as 12.35. NaN and infinity get the same refusal.
TEST_F(CashMovementTest, AmountsAreJudgedAfterRoundingToKurus) {
  struct Case {
    double amount;
    std::optional<double> stored;  // none: refused with "tutar pozitif olmali"
  } cases[] = {
      {12.345, 12.35},
      {0.285, 0.29},
      {0.005, 0.01},
      {0.001, std::nullopt},
      {0.0049, std::nullopt},
      {0.0, std::nullopt},
      {-5.0, std::nullopt},
      {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    auto r = add(c.amount);
    if (!c.stored) {
      EXPECT_EQ(outcome(r), "tutar pozitif olmali");
      continue;
    }
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(db->query_value<double>("SELECT amount FROM cash_movements WHERE local_id = ?1", *r).value(), *c.stored);
  }
  // The three accepted amounts left a row each; the refused ones wrote nothing.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cash_movements"), 3);
}

TEST_F(CashMovementTest, TheTrimmedKeyMakesARepeatReturnTheFirstMovement) {
  // The key is stored trimmed, so the padded and the plain form are one key.
  std::int64_t first = add(10.0, " abc ").value();
  EXPECT_EQ(add(10.0, "abc").value(), first);
  // The stored movement stands as it was, whatever the repeat carries.
  EXPECT_EQ(add(99.0, "abc", "paid_in", "diger").value(), first);
  EXPECT_EQ(testing::text(*db, "SELECT idem_uid || '|' || amount || '|' || kind FROM cash_movements"),
            "abc|10.0|paid_out");
  // A blank or absent key never matches: each call adds a row without a key.
  std::int64_t blank = add(1.0, "   ").value();
  EXPECT_NE(add(1.0, "").value(), blank);
  EXPECT_NE(add(1.0).value(), blank);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cash_movements WHERE idem_uid IS NULL"), 3);

  // With the day closed only a repeat of a stored key succeeds, and writes nothing.
  close_day();
  // The key is looked up before the open day is required; otherwise a call repeated after closing
  // time would report an error for a movement that was stored.
  EXPECT_EQ(add(10.0, "abc").value(), first);
  EXPECT_EQ(outcome(add(10.0, "yeni")), "gun kapali — kasa hareketi eklenemez");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM cash_movements"), 4);
  // The reason and the amount are still checked before the key.
  EXPECT_EQ(outcome(add(10.0, "abc", "paid_in", "tedarikci_odeme")), "gecersiz gerekce: 'tedarikci_odeme'");
  EXPECT_EQ(outcome(add(0.001, "abc")), "tutar pozitif olmali");
}

TEST_F(CashMovementTest, RecordsTheDayTheOpenShiftTheCashierAndTheTime) {
  std::int64_t ali = testing::insert_staff_row(*db, "Ali", kRoleCashier, pin_hash_new("1111").value());
  // The fixture's other tests have no staff rows and need no login; once Ali exists, an active
  // cashier is required.
  EXPECT_EQ(outcome(add(5.0)), "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");
  ASSERT_TRUE(staff_login(*db, ali, "1111"));

  // Added before a shift is open, so its shift_id stays NULL. The note keeps its blanks, unlike
  // the key.
  std::int64_t before_shift = cash_movement_add(*db, "paid_in", "kasa_takviye", " sabah ", 5.0, std::nullopt).value();
  Shift shift = shift_open(*db, std::nullopt, 0.0).value();
  std::int64_t in_shift = add(7.5).value();
  // COALESCE is needed because in SQLite joining NULL with || makes the whole text NULL.
  EXPECT_EQ(testing::text(*db, fmt::format("SELECT COALESCE(shift_id, 'yok') || '|' || day_session_id || '|' || "
                                           "staff_id || '|' || note || '|' || created_at FROM cash_movements "
                                           "WHERE local_id = {}",
                                           before_shift)),
            fmt::format("yok|{}|{}| sabah |2025-03-07T11:05:00+00:00", day_id, ali));
  EXPECT_EQ(count(*db, fmt::format("SELECT shift_id FROM cash_movements WHERE local_id = {}", in_shift)), shift.id);

  auto listed = cash_movements_of_day(*db, day_id).value();
  ASSERT_EQ(listed.size(), 2u);
  // The later movement is listed first.
  EXPECT_EQ(listed[0].local_id, in_shift);
  EXPECT_EQ(to_text(write_record(listed[1])),
            fmt::format(R"({{"local_id":{},"kind":"paid_in","amount":5.0,"reason":"kasa_takviye","note":" sabah ",)"
                        R"("staff_id":{},"staff_name":"Ali","created_at":"2025-03-07T11:05:00+00:00"}})",
                        before_shift, ali));
  // A movement without a cashier must stay in the list, with an empty name.
  ASSERT_TRUE(db->run("UPDATE cash_movements SET staff_id = NULL"));
  EXPECT_EQ(cash_movements_of_day(*db, day_id).value()[0].staff_name, "");
}

TEST_F(CashMovementTest, OnlyTheOpenDaysOwnMovementsCanBeEdited) {
  std::int64_t yesterday = add(10.0).value();
  close_day();
  // With no open day at all the refusal differs from the one below, where another day is open.
  EXPECT_EQ(editable(yesterday), "gün kapalı — kasa hareketi düzenlenemez");
  testing::open_day_row(*db, "2025-03-08T06:00:00+00:00");
  EXPECT_EQ(editable(yesterday),
            "yalnız BUGÜNÜN açık gününe ait kasa hareketleri düzenlenebilir/silinebilir — kapalı bir günün hareketi "
            "dondurulmuştur (Z-raporuyla uyuşmazlık riski)");
  EXPECT_EQ(editable(404), "kasa hareketi bulunamadı (#404)");

  std::int64_t today = add(12.345).value();
  EXPECT_EQ(editable(today), "paid_out 12.35 tedarikci_odeme 2");

  // Set by SQL because the reason check refuses cross_day_refund for a new movement. The edit path
  // blocks such a row even on the open day.
  ASSERT_TRUE(db->run("UPDATE cash_movements SET reason = 'cross_day_refund' WHERE local_id = ?1", today));
  EXPECT_EQ(editable(today),
            "'cross_day_refund' özel bir düzeltme kaydıdır (cross-gün düzeltme/iade) — bu ekrandan "
            "düzenlenemez/silinemez; kendi düzeltme akışını kullanın");

  std::int64_t paid = add(80.0, "expense-cash-u1", "paid_out", "gider_fatura").value();
  // The link is cash_movement_id: while a live expense points at the movement it can't be edited
  // from here, as cancelling the expense is what takes the money back. The 8000 cents match the
  // 80.00 paid out.
  ASSERT_TRUE(
      db->run("INSERT INTO expenses(uid, day_session_id, supplier, category, amount_cents, payment_method, "
              "from_drawer, cash_movement_id, created_at) "
              "VALUES('u1', 2, 'Tedarikçi', 'tedarik', 8000, 'nakit', 1, ?1, '2025-03-08T10:00:00+00:00')",
              paid));
  // Read right after the insert, since a later insert would replace it.
  std::int64_t expense = db->last_insert_rowid();
  EXPECT_EQ(editable(paid), fmt::format("POS_ERR:EXPENSE_LINKED:Bu kasa çıkışı bir gider kaydına bağlı (gider #{}) — "
                                        "buradan düzenlenemez/silinemez; Gider sayfasından iptal edin (kasa da geri "
                                        "alınır)",
                                        expense));
  // An expense with deleted_at set no longer holds the movement.
  ASSERT_TRUE(db->run("UPDATE expenses SET deleted_at = '2025-03-08T11:00:00+00:00'"));
  EXPECT_EQ(editable(paid), "paid_out 80.00 gider_fatura 2");
}

}  // namespace
}  // namespace morvika::pos
