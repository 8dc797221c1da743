/*
 * Checks how tips are entered on open checks, totalled per closing cashier, split into shares and
 * recorded as a distribution. Each test gets a fresh store under a fixed clock, writes session and
 * staff rows straight into it, and calls the tip functions on a locked handle. Session rows feed
 * the per-closer totals, a split draws on them or on the active staff, and applying a split leaves
 * audit rows plus, when paid from the drawer, one cash movement. Applying also looks at earlier
 * distributions, so the order of the apply calls within a test decides what is refused.
 */
#include "pos/tips/tip_store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pos/store/meta.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::insert_staff_row;

class TipStore : public ::testing::Test {
 protected:
  // A closed check settled on `day` (or, without a day, closed at `closed_at`).
  std::int64_t closed_check(std::optional<std::int64_t> closer, double tip, double total,
                            std::optional<std::string> day = "2025-03-07",
                            std::string closed_at = "2025-03-07T12:00:00+00:00", std::string status = "closed") {
    // One handle covers both the insert and the id lookup, because last_insert_rowid() answers for
    // the latest insert on the connection and another insert in between would change it.
    auto db = store.lock();
    EXPECT_TRUE(
        db->run("INSERT INTO sessions(table_id, table_no, status, total, tip, closed_by_staff_id, settled_day, "
                "opened_at, closed_at) VALUES(1, '4', ?1, ?2, ?3, ?4, ?5, '2025-03-07T10:00:00+00:00', ?6)",
                status, total, tip, closer, day, closed_at));
    return db->last_insert_rowid();
  }
  std::int64_t member(std::string_view name, bool active = true) {
    return insert_staff_row(*store.lock(), name, "kasiyer", "x", active);
  }
  std::vector<TipShare> split(std::string_view mode, std::string from = "2025-03-07", std::string to = "2025-03-07") {
    auto r = tip_pool_split(*store.lock(), from, to, mode);
    // A failed split is reported here and then read as an empty list, so a test that expects no
    // shares still fails when an error was the cause. The streamed message is built only on
    // failure, so error() is not touched on success.
    EXPECT_TRUE(r) << r.error().chain();
    return r.value_or(std::vector<TipShare>());
  }
  std::int64_t count(std::string_view sql) { return store.lock()->query_value<std::int64_t>(sql).value().value(); }
  // The tip audit rows as "entity ref old new reason approver", NULL for a missing value.
  std::vector<std::string> audit_rows() {
    auto db = store.lock();
    // Missing values become text because all six columns are read as std::string. ref, new_value
    // and reason are left bare, so a distribution has to fill them in. The sort gives the lists
    // compared below a fixed order.
    auto st = db->query(
        "SELECT COALESCE(entity_id, 'NULL'), ref, COALESCE(old_value, 'NULL'), new_value, reason, "
        "COALESCE(approved_by, 'NULL') FROM pos_audit_log WHERE action = 'tip_distribution' ORDER BY local_id");
    EXPECT_TRUE(st);
    std::vector<std::string> out;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed query is caught
    // again here. A step that fails ends the loop like the last row does.
    while (st && st->step().value_or(false)) {
      auto [id, ref, old_value, new_value, reason, approver] =
          st->row<std::string, std::string, std::string, std::string, std::string, std::string>();
      out.push_back(fmt::format("{} {} {} {} {} {}", id, ref, old_value, new_value, reason, approver));
    }
    return out;
  }

  // Declared before the store, so time is already fixed when the store is built and stays fixed
  // until it is gone. The created_at of the drawer movement below is this instant.
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
};

// No staff row exists here, so no login is asked for; the next test adds one and the same call is
// refused. Amounts are kept to the cent with halves going up: 12.345 is stored as 12.35. Zero is a
// valid tip, while -0.01, NaN and infinity are not.
TEST_F(TipStore, TheTipOfAnOpenCheckIsRoundedAndOnlyAnOpenCheckTakesOne) {
  std::int64_t open = testing::insert_open_check(*store.lock(), "5");
  std::int64_t closed = closed_check(std::nullopt, 0, 50);
  struct Case {
    std::int64_t check;
    double tip;
    std::string error;  // empty: stored
    double stored;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& c : std::vector<Case>{
           {open, 12.345, "", 12.35},
           {open, 0, "", 0},
           {open, -0.01, "bahşiş negatif/geçersiz olamaz", 0},
           {open, nan, "bahşiş negatif/geçersiz olamaz", 0},
           {open, inf, "bahşiş negatif/geçersiz olamaz", 0},
           {closed, 5, "açık adisyon bulunamadı: " + std::to_string(closed), 0},
           {999, 5, "açık adisyon bulunamadı: 999", 0},
       }) {
    auto db = store.lock();
    // A starting tip of 7.5 makes the stored 0 of the second case provably written and not left
    // over from an earlier one. For check 999 the update matches no row, which still counts as
    // success.
    ASSERT_TRUE(db->run("UPDATE sessions SET tip = 7.5 WHERE local_id = ?1", c.check));
    auto r = session_tip_set(*db, c.check, c.tip);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.tip << ": " << r.error().chain();
      EXPECT_EQ(db->query_value<double>("SELECT tip FROM sessions WHERE local_id = ?1", c.check).value(), c.stored);
    } else {
      ASSERT_FALSE(r) << c.tip;
      EXPECT_EQ(r.error().chain(), c.error);
    }
  }
}

TEST_F(TipStore, WhileThePinSystemIsOnATipNeedsSomebodyLoggedIn) {
  std::int64_t open = testing::insert_open_check(*store.lock(), "5");
  std::int64_t ali = member("Ali");
  auto r = session_tip_set(*store.lock(), open, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "bahşiş girmek için aktif kasiyer oturumu gerekli");
  // The login is a meta entry holding the staff id as text. With it in place, the call refused
  // above goes through with the same arguments.
  ASSERT_TRUE(meta_set(*store.lock(), "active_staff_id", std::to_string(ali)));
  EXPECT_TRUE(session_tip_set(*store.lock(), open, 5));
}

TEST_F(TipStore, TipsArePerCloserOverSettledDaysOrTheWindowOfUnsettledChecks) {
  std::int64_t ali = member("Ali");
  std::int64_t gone = 77;  // a closer whose staff row no longer exists
  closed_check(ali, 10, 100);
  closed_check(ali, 5.25, 100, "2025-03-08");
  closed_check(ali, 2, 100, std::nullopt, "2025-03-07T20:00:00+00:00");   // 23:00 in Istanbul: inside
  closed_check(ali, 50, 100, std::nullopt, "2025-03-07T21:30:00+00:00");  // 00:30 on the 8th: outside
  closed_check(gone, 30, 100);
  closed_check(std::nullopt, 20, 100);
  closed_check(std::nullopt, 0, 100);                                             // no tip
  closed_check(ali, 40, 100, "2025-03-07", "2025-03-07T12:00:00+00:00", "open");  // not closed
  closed_check(ali, 40, 100, "2025-03-06");                                       // before

  // Ali gets 10 from the settled check and 2 from the unsettled one closed inside the local day,
  // so 12 over 2 checks. The entries run from the highest total down. The deleted closer and the
  // checks without a closer share the name Bilinmiyor but stay separate, because they are grouped
  // by id.
  auto one_day = tips_by_closing_staff(*store.lock(), "2025-03-07", "2025-03-07");
  ASSERT_TRUE(one_day) << one_day.error().chain();
  EXPECT_EQ(*one_day, (std::vector<TipEntry>{
                          {gone, "Bilinmiyor", 1, 30}, {std::nullopt, "Bilinmiyor", 1, 20}, {ali, "Ali", 2, 12}}));
  std::string first_entry = R"([{"staff_id":77,"staff_name":"Bilinmiyor","session_count":1,"tip_total":30.0})";
  EXPECT_EQ(to_text(tip_entries_to_json(*one_day)).substr(0, first_entry.size()), first_entry);

  auto two_days = tips_by_closing_staff(*store.lock(), "2025-03-07", "2025-03-08");
  ASSERT_TRUE(two_days);
  // The second day adds the 5.25 settled on the 8th and the 50 closed at 00:30 local time: 10 +
  // 5.25 + 2 + 50 = 67.25 over 4 checks, which moves Ali to the front.
  EXPECT_EQ(two_days->front(), (TipEntry{ali, "Ali", 4, 67.25}));

  auto bad = tips_by_closing_staff(*store.lock(), "2025-3-x", "2025-03-08");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "gecersiz gun anahtari: 2025-3-x");
}

// Each share is pool * weight / sum of weights, rounded to the cent and capped at what is left.
// With 0.09 over six, four shares of 0.02 use up 0.08, the fifth gets 0.01 and the sixth 0.
// Without the cap the last would come out at -0.01.
TEST_F(TipStore, SharesTakeTheirPartAndTheLastTheRemainderNeverBelowZero) {
  struct Case {
    double pool;
    std::vector<double> weights;
    std::vector<double> shares;
  };
  for (const auto& c : std::vector<Case>{
           {100, {1, 1, 1}, {33.33, 33.33, 33.34}},
           {40, {300, 100}, {30, 10}},
           {10, {1}, {10}},
           // Six rounded-up shares of 0.015 would overshoot the pool: the fifth takes what is left.
           {0.09, {1, 1, 1, 1, 1, 1}, {0.02, 0.02, 0.02, 0.02, 0.01, 0}},
           {0.05, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0.01, 0.01, 0.01, 0.01, 0.01, 0, 0, 0, 0, 0}},
       }) {
    auto got = tip_shares_allocate(c.pool, c.weights);
    EXPECT_EQ(got, c.shares) << c.pool;
    // Negative zero compares equal to 0, so the check above would let it pass; printed, it would
    // read -0.00.
    for (double s : got) EXPECT_FALSE(std::signbit(s)) << c.pool;
  }
}

// The pool is 60 + 40 = 100, including the tip of the check nobody closed, and who earned it plays
// no part. Cem is inserted first but sorts last, so the spare cent goes to him; inactive Deniz
// gets nothing.
TEST_F(TipStore, EqualSharesGoToTheActiveStaffByNameTheLastNameTakingTheRemainder) {
  std::int64_t cem = member("Cem");
  std::int64_t ali = member("Ali");
  std::int64_t bora = member("Bora");
  member("Deniz", false);
  closed_check(std::nullopt, 60, 100);
  closed_check(ali, 40, 100);
  EXPECT_EQ(split("esit"), (std::vector<TipShare>{{ali, "Ali", 33.33}, {bora, "Bora", 33.33}, {cem, "Cem", 33.34}}));
}

TEST_F(TipStore, EqualModeWithoutActiveStaffAndAnEmptyPoolShareNothing) {
  std::int64_t ali = member("Ali", false);
  EXPECT_TRUE(split("esit").empty());  // no tips
  closed_check(ali, 40, 100);
  EXPECT_TRUE(split("esit").empty());  // nobody active
  // Modes that share over the earners do not look at the active flag, so the same tip still
  // reaches Ali here.
  EXPECT_EQ(split("x"), (std::vector<TipShare>{{ali, "Ali", 40}}));
}

TEST_F(TipStore, TurnoverModeWeighsEachEarnerBySalesAndFallsBackToEqualShares) {
  std::int64_t ali = member("Ali");
  std::int64_t bora = member("Bora");
  closed_check(ali, 30, 300);
  closed_check(bora, 10, 100);
  EXPECT_EQ(split("ciro"), (std::vector<TipShare>{{ali, "Ali", 30}, {bora, "Bora", 10}}));

  // With all sales at 0 there is no weight to divide by, so the pool of 40 is halved between the
  // two earners.
  ASSERT_TRUE(store.lock()->run("UPDATE sessions SET total = 0"));
  EXPECT_EQ(split("ciro"), (std::vector<TipShare>{{ali, "Ali", 20}, {bora, "Bora", 20}}));
}

TEST_F(TipStore, AnyOtherModeSharesEquallyOverTheEarnersTheNoCashierGroupIncluded) {
  std::int64_t ali = member("Ali");
  member("Bora");
  closed_check(ali, 60, 100);
  closed_check(std::nullopt, 30, 100);
  // Only the exact text "esit" selects the active staff. A change of case or a trailing space
  // falls through to the earners, so Bora, who closed nothing, gets no share, and the pool of 90
  // is split into 45 and 45.
  for (std::string_view mode : {"ESIT", "x", "Esit "}) {
    EXPECT_EQ(split(mode), (std::vector<TipShare>{{ali, "Ali", 45}, {std::nullopt, "Bilinmiyor", 45}})) << mode;
  }
  // Shares are written as [id, name, amount] arrays, unlike the keyed objects of the tip entries,
  // and a missing cashier becomes null.
  EXPECT_EQ(to_text(tip_shares_to_json(split("x"))), R"([[1,"Ali",45.0],[null,"Bilinmiyor",45.0]])");
}

TEST_F(TipStore, AnApplyWritesOneAuditRowPerShareOncePerKey) {
  std::int64_t ali = member("Ali");
  closed_check(ali, 125.5, 100);
  closed_check(std::nullopt, 10, 100);
  TipDistributionRequest request{"2025-03-07", "2025-03-07", "x", 3, false};
  auto applied = tip_distribution_apply(*store.lock(), request);
  ASSERT_TRUE(applied) << applied.error().chain();
  EXPECT_EQ(*applied, 2);
  // The pool of 135.5 gives 67.75 each. The ref column holds from:to:mode, the key that later
  // refusals quote.
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"1 2025-03-07:2025-03-07:x NULL 67.75|Ali x 3",
                                                    "NULL 2025-03-07:2025-03-07:x NULL 67.75|Bilinmiyor x 3"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);

  auto again = tip_distribution_apply(*store.lock(), request);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().chain(), "bu tarih araligi (2025-03-07:2025-03-07:x) icin bahsis dagitimi zaten uygulanmis");
  // Another mode would share the same tips out again.
  request.mode = "ciro";
  // Dropping the approver as well shows that the refusal does not hang on who approves. The
  // message still names the x distribution that was applied, not the ciro one asked for.
  request.approved_by.reset();
  auto other_mode = tip_distribution_apply(*store.lock(), request);
  ASSERT_FALSE(other_mode);
  EXPECT_EQ(other_mode.error().chain(),
            "bu tarih araligi (2025-03-07:2025-03-07:x) icin bahsis dagitimi zaten uygulanmis");
  EXPECT_EQ(audit_rows().size(), 2u);
}

// A day's tips are shared out once: any later range that holds one of its days is refused, in any mode, and
// names the distribution that shared it out; the days around it stay free.
TEST_F(TipStore, ADayIsSharedOutOnceWhateverTheModeOrRangeThatNamesIt) {
  std::int64_t ali = member("Ali");
  closed_check(ali, 40, 100, "2025-03-14");
  closed_check(ali, 25, 100, "2025-03-15");
  ASSERT_TRUE(tip_distribution_apply(*store.lock(), {"2025-03-14", "2025-03-14", "esit", std::nullopt, false}));

  struct Case {
    std::string from, to, mode;
    std::string refused_by;  // empty: accepted
  };
  // The cases build on each other: the fourth is accepted and shares out the 15th, and that is
  // what refuses the fifth. The second is refused as a whole although only the 14th was taken, so
  // the 15th stays free for the fourth.
  for (const Case& c : std::vector<Case>{
           {"2025-03-14", "2025-03-14", "ciro", "2025-03-14:2025-03-14:esit"},
           {"2025-03-14", "2025-03-15", "esit", "2025-03-14:2025-03-14:esit"},
           {"2025-03-13", "2025-03-14", "x", "2025-03-14:2025-03-14:esit"},
           {"2025-03-15", "2025-03-15", "ciro", ""},
           {"2025-03-15", "2025-03-16", "esit", "2025-03-15:2025-03-15:ciro"},
       }) {
    std::int64_t rows = count("SELECT COUNT(*) FROM pos_audit_log");
    auto r = tip_distribution_apply(*store.lock(), {c.from, c.to, c.mode, std::nullopt, false});
    if (c.refused_by.empty()) {
      EXPECT_TRUE(r) << c.from << ".." << c.to << " " << r.error().chain();
      continue;
    }
    ASSERT_FALSE(r) << c.from << ".." << c.to << " " << c.mode;
    EXPECT_EQ(r.error().chain(),
              fmt::format("bu tarih araligi ({}) icin bahsis dagitimi zaten uygulanmis", c.refused_by));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log"), rows);
  }
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"1 2025-03-14:2025-03-14:esit NULL 40.00|Ali esit NULL",
                                                    "1 2025-03-15:2025-03-15:ciro NULL 25.00|Ali ciro NULL"}));
}

TEST_F(TipStore, ADrawerPayoutNeedsAnOpenDayAndIsOneMovementOfTheTotal) {
  std::int64_t ali = member("Zive");
  closed_check(ali, 125.5, 100);
  closed_check(std::nullopt, 0.06, 100);
  TipDistributionRequest request{"2025-03-07", "2025-03-07", "x", 3, true};
  auto closed = tip_distribution_apply(*store.lock(), request);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().chain(),
            "POS_ERR:DAY_CLOSED:Gün kapalı — bahşiş kasadan ödenecekse önce günü açın (ya da 'kasadan ödenmedi' "
            "seçeneğiyle uygulayın)");
  // The closed day is detected before anything is written. The same request can therefore be
  // repeated once a day is open, without being taken for a second distribution.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log"), 0);

  std::int64_t day = testing::open_day_row(*store.lock(), "2025-03-07T06:00:00+00:00");
  ASSERT_TRUE(tip_distribution_apply(*store.lock(), request));
  auto db = store.lock();
  // The drawer gets a single movement of 125.5 + 0.06 = 125.56, not one per person; the two shares
  // of 62.78 appear only in its note. The approver, 3, is stored as its staff_id.
  auto st = db->query(
      "SELECT kind, amount, reason, note, staff_id, day_session_id, shift_id IS NULL, idem_uid IS NULL, "
      "created_at FROM cash_movements");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->step().value());
  auto [kind, amount, reason, note, staff, day_id, no_shift, no_idem, created] =
      st->row<std::string, double, std::string, std::string, std::int64_t, std::int64_t, bool, bool, std::string>();
  EXPECT_EQ(kind, "paid_out");
  EXPECT_EQ(amount, 125.56);
  EXPECT_EQ(reason, "tip_distribution");
  EXPECT_EQ(note, "bahşiş dağıtımı 2025-03-07..2025-03-07 (x) — 2 kişi: Zive 62.78, Bilinmiyor 62.78");
  EXPECT_EQ(staff, 3);
  EXPECT_EQ(day_id, day);
  EXPECT_TRUE(no_shift);
  EXPECT_TRUE(no_idem);
  EXPECT_EQ(created, "2025-03-07T11:05:00+00:00");
  EXPECT_FALSE(st->step().value());
}

TEST_F(TipStore, AnEmptyPoolIsRefusedWithNothingWritten) {
  auto r = tip_distribution_apply(*store.lock(), {"2025-03-07", "2025-03-07", "esit", std::nullopt, false});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "dagitilacak bahsis havuzu yok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log"), 0);
}

TEST_F(TipStore, NoShareOfASmallPoolOverManyRecipientsIsNegative) {
  for (auto name : {"A", "B", "C", "D", "E", "F"}) member(name);
  closed_check(std::nullopt, 0.09, 100);
  auto shares = split("esit");
  ASSERT_EQ(shares.size(), 6u);
  double sum = 0;
  for (const auto& s : shares) {
    EXPECT_GE(s.amount, 0) << s.staff_name;
    sum += s.amount;
  }
  EXPECT_NEAR(sum, 0.09, 1e-9);
  ASSERT_TRUE(tip_distribution_apply(*store.lock(), {"2025-03-07", "2025-03-07", "esit", std::nullopt, false}));
  // The amount is stored as text, so this also catches a -0.00, which the >= 0 check above
  // accepts.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE new_value LIKE '-%'"), 0);
  // A recipient whose share came to nothing still gets an audit row, so the rows list everyone who
  // took part in the split.
  EXPECT_EQ(audit_rows().back(), "6 2025-03-07:2025-03-07:esit NULL 0.00|F esit NULL");
}

}  // namespace
}  // namespace morvika::pos
