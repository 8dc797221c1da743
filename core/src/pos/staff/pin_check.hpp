// Checking a typed PIN against the stored PINs without holding the database lock while Argon2 runs.
//
// One Argon2id verification costs 12 MiB and three passes; a PIN that matches nobody is verified against
// every active member, so with a large crew one check takes seconds. Done under the `SharedDb` lock that
// would stall every other command. Instead a check runs in three steps:
//
//   1. under the lock: read the device salt and the stored PINs the PIN is looked for among;
//   2. with the lock released: verify the PIN against them (and hash it anew where a hash is to be stored);
//   3. under the lock again: confirm that the stored PINs are still those that were read, then act on the
//      result. When they changed meanwhile (a member created, reset, deactivated or upgraded), the check is
//      repeated from step 1.
//
// `with_pin_check` runs the three steps around the caller's own locked work. The functions that consume a
// `PinCheck` under the lock (the matches of staff_store.hpp, the login, the approval guards) compare the
// stored PINs once more and verify under the lock themselves when they differ, so a check can never
// give a stale answer; the loop only makes that slow path rare.
//
// A PIN is verified only where the work comes to need it. The work runs first with the PIN held back: work
// that refuses for another reason (an unknown check, no day open, not a manager) or passes without an
// approval answers there, and the PIN is never looked at. Work that reaches its PIN finds it held back,
// marks it wanted and fails; its transaction rolls back, the PIN is verified and the work runs again. So
// every PIN that is verified is also consumed by a guard, which counts a wrong one, and a program cannot
// learn anything from a PIN that nothing counts.
//
// A verification takes the same time whichever member the PIN belongs to, or none, and it does not grow with
// the crew: the PIN's keyed tag is compared with every member's (pin_tag.hpp), then one Argon2 verification
// confirms the member whose tag matched or is spent on a stand-in (a tagged member's hash) when none did. A
// member without a usable tag is verified with Argon2 for every PIN, never stopping at a match; and a hash
// that will replace an older digest is made when any candidate has one, not only when the match has. The
// answer's time therefore tells nothing of the PIN.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// What a typed PIN is looked for among, and what is done with it.
struct PinQuery {
  std::optional<std::string> pin;       // none: no PIN was given, nothing is verified
  std::optional<std::int64_t> exclude;  // a member skipped: the one whose own PIN is being replaced
  std::optional<std::int64_t> only;     // the one member looked at (a login); otherwise every active member
  bool throttled = false;               // an attempt under the wrong-PIN lock (login, approval)
  bool storing = false;                 // the PIN is about to be stored: it is also hashed anew

  // A cashier's login with the PIN.
  static PinQuery login(std::int64_t staff_id, std::string_view pin);
  // A manager's approval by PIN (an approver PIN, the incoming cashier of a handover).
  static PinQuery approval(std::optional<std::string_view> pin);
  // A PIN to be set: it must not be an active member's other than `replacing`.
  static PinQuery new_pin(std::string_view pin, std::optional<std::int64_t> replacing = std::nullopt);
};

// An active member's stored PIN as it was read.
struct StoredPin {
  std::int64_t id = 0;
  std::string hash;
  std::optional<std::string> tag;  // the keyed tag of the PIN (pin_tag.hpp), where one was made
  friend bool operator==(const StoredPin&, const StoredPin&) = default;
};

// A PIN and, once verified, what it was verified against and what it matched.
struct PinCheck {
  PinQuery query;
  bool verified = false;     // false: whoever consumes it verifies under the lock (the older, locked path)
  bool throttle_on = false;  // the wrong-PIN lock was on when read: the PIN was not examined
  std::string salt;
  std::vector<StoredPin> rows;  // by ascending id
  std::optional<std::int64_t> match;
  // A fresh Argon2id hash of the PIN, made outside the lock: the stored value of a new PIN, or the
  // replacement of a matched member's older digest. None when none was needed.
  std::optional<Result<std::string>> fresh_hash;
  // Not read nor verified yet: a consumer that comes to need the PIN marks it wanted and fails
  // (`with_pin_check` then verifies it and runs the work again).
  bool held_back = false;
  std::shared_ptr<bool> wanted_mark;

  // The PIN to be verified by whoever consumes the check, under the lock it already holds.
  static PinCheck unverified(PinQuery query);
  // The PIN kept from the work until it asks for it.
  static PinCheck held(PinQuery query);
  // Whether a consumer asked for the PIN of a held-back check.
  bool wanted() const { return wanted_mark && *wanted_mark; }
};

// Step 1, under the lock: the device salt (made when missing) and the stored PINs of the query. Nothing is
// read when no PIN was given; for an attempt under the wrong-PIN lock, only whether the lock is on.
Result<PinCheck> pin_check_read(db::Db& db, PinQuery query);

// Step 2, without the lock: verifies the PIN against every row read (the excluded one skipped), whichever
// matches, and hashes it anew where the result may store a hash. Does nothing while the wrong-PIN lock was on.
void pin_check_verify(PinCheck& check);

// Step 3, under the lock: whether the stored PINs (and the wrong-PIN lock) are still what the check saw.
// A read that fails counts as a change.
bool pin_check_current(db::Db& db, const PinCheck& check);

// Under the lock: the lowest-id member the PIN matches among the query's rows (the excluded one skipped).
// The check's own answer when the stored PINs are unchanged; otherwise the PIN is verified now. A held-back
// check is marked wanted and fails ("PIN doğrulanmadı"): the work is run again with it verified.
Result<std::optional<std::int64_t>> pin_check_match(db::Db& db, const PinCheck& check);

// The Argon2id hash to store for the check's PIN: the one made outside the lock, or a new one.
Result<std::string> pin_check_new_hash(const PinCheck& check);

// Rewrites member `id`'s stored PIN as Argon2id when it is still an older digest, with the hash made
// outside the lock when the check has one.
Status pin_check_upgrade_legacy(db::Db& db, std::int64_t id, const PinCheck& check);

// The same for a member the check's PIN has just matched, which also stores the member's tag of the PIN
// where it is missing or stale: a tag is only ever made of a PIN known to be the member's, as a wrong one
// would keep the member's own PIN from matching.
Status pin_check_upgrade_matched(db::Db& db, std::int64_t id, const PinCheck& check);

// Attempts before `with_pin_check` stops repeating and lets the consumer verify under the lock.
inline constexpr int kPinCheckAttempts = 3;

namespace pin_check_detail {

template <std::size_t N>
bool any_of(const std::array<bool, N>& flags) {
  for (bool f : flags) {
    if (f) return true;
  }
  return false;
}

// Runs `before` and `body` under the lock with each PIN held back until the body asks for it; the PINs asked
// for are read, verified with the lock released (each once), and the body runs again with them. A body that
// asks for no further PIN answers.
template <class Answer, std::size_t N, class Before, class Body>
Answer run(const db::SharedDb& shared, const std::array<PinQuery, N>& queries, Before& before, Body& body) {
  std::array<bool, N> needed{};
  std::array<bool, N> verified{};
  std::array<PinCheck, N> checks;
  int attempts = 0;
  while (true) {
    for (std::size_t i = 0; i < N; ++i) {
      if (!needed[i]) checks[i] = PinCheck::held(queries[i]);
    }
    auto run_body = [&](db::Db& db) -> Answer {
      return std::apply([&](const auto&... c) { return body(db, c...); }, checks);
    };
    std::optional<Answer> answer;
    if (!any_of(needed)) {
      auto db = shared.lock();
      TRY(before(*db));
      answer.emplace(run_body(*db));
    } else {
      {
        auto db = shared.lock();
        TRY(before(*db));
        for (std::size_t i = 0; i < N; ++i) {
          if (needed[i] && !verified[i]) checks[i] = TRY(pin_check_read(*db, queries[i]));
        }
      }
      for (std::size_t i = 0; i < N; ++i) {
        if (needed[i] && !verified[i]) pin_check_verify(checks[i]);
        verified[i] = needed[i];
      }
      auto db = shared.lock();
      bool current = true;
      for (std::size_t i = 0; i < N; ++i) {
        if (needed[i] && !pin_check_current(*db, checks[i])) current = false;
      }
      if (!current && ++attempts < kPinCheckAttempts) {
        verified.fill(false);
        continue;
      }
      answer.emplace(run_body(*db));
    }
    bool asked = false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!needed[i] && checks[i].wanted()) needed[i] = asked = true;
    }
    // A body that failed for want of a held-back PIN rolled its work back: it runs again with it. One that
    // went through without it never needed it.
    if (!asked || answer->has_value()) return std::move(*answer);
  }
}

}  // namespace pin_check_detail

// Runs `before` and `body(db, check)` under the lock, the PIN held back until the body's guard asks for it;
// then step 1 (with `before` again) under the lock, step 2 without it, and the body again under the lock once
// the stored PINs are confirmed unchanged (repeating from the start when they changed). An error of `before`
// ends it before any PIN work. The body must fail, and roll back what it wrote, when its guard fails.
template <class Before, class Body>
auto with_pin_check(const db::SharedDb& shared, PinQuery query, Before&& before, Body&& body)
    -> std::invoke_result_t<Body&, db::Db&, const PinCheck&> {
  if (!query.pin) {
    auto db = shared.lock();
    TRY(before(*db));
    return body(*db, PinCheck::unverified(std::move(query)));
  }
  using Answer = std::invoke_result_t<Body&, db::Db&, const PinCheck&>;
  return pin_check_detail::run<Answer, 1>(shared, {std::move(query)}, before, body);
}

template <class Body>
auto with_pin_check(const db::SharedDb& shared, PinQuery query, Body&& body)
    -> std::invoke_result_t<Body&, db::Db&, const PinCheck&> {
  return with_pin_check(
      shared, std::move(query), [](db::Db&) -> Status { return {}; }, std::forward<Body>(body));
}

// The same for two PINs typed for one action (a handover's incoming cashier and a manager's approval): each
// is held back until the body asks for it, and `body(db, first, second)` runs again once those asked for are
// verified and unchanged.
template <class Before, class Body>
auto with_pin_checks(const db::SharedDb& shared, PinQuery first, PinQuery second, Before&& before, Body&& body)
    -> std::invoke_result_t<Body&, db::Db&, const PinCheck&, const PinCheck&> {
  using Answer = std::invoke_result_t<Body&, db::Db&, const PinCheck&, const PinCheck&>;
  return pin_check_detail::run<Answer, 2>(shared, {std::move(first), std::move(second)}, before, body);
}

// Called at the end of every step 2, with the lock released, so that tests can act between the steps;
// none removes it. For tests only.
void set_pin_check_hook_for_testing(std::function<void()> hook);

// Called with the member's id at each verification of a PIN against a stored hash, so that tests can count
// them; none removes it. For tests only.
void set_pin_verify_hook_for_testing(std::function<void(std::int64_t member)> hook);

}  // namespace morvika::pos
