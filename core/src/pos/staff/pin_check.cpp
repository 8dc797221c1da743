#include "pos/staff/pin_check.hpp"

#include <mutex>

#include "pos/staff/pin_hash.hpp"
#include "pos/staff/pin_tag.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_store.hpp"

namespace morvika::pos {
namespace {

std::mutex g_hook_mutex;
std::function<void()> g_hook;
std::function<void(std::int64_t)> g_verify_hook;

void run_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) hook();
}

std::function<void(std::int64_t)> verify_hook() {
  std::lock_guard lock(g_hook_mutex);
  return g_verify_hook;
}

constexpr std::string_view kHeldBack = "PIN doğrulanmadı";

Result<std::vector<StoredPin>> read_rows(db::Db& db, const PinQuery& query) {
  auto st = query.only ? TRY(db.query("SELECT s.id, s.pin_hash, m.value FROM staff s LEFT JOIN meta m ON m.key = "
                                      "'staff_pin_tag:' || s.id WHERE s.id = ?1 AND s.is_active = 1",
                                      *query.only))
                       : TRY(db.query("SELECT s.id, s.pin_hash, m.value FROM staff s LEFT JOIN meta m ON m.key = "
                                      "'staff_pin_tag:' || s.id WHERE s.is_active = 1 ORDER BY s.id"));
  std::vector<StoredPin> rows;
  while (TRY(st.step())) rows.push_back({st.get_int(0), st.get_text(1), st.get<std::optional<std::string>>(2)});
  return rows;
}

// The salt and the stored PINs the query looks at. A search among all members fetches the salt first
// (made on the first PIN check, also when every stored PIN is Argon2); a login fetches it only when its
// member exists and is active, as an unknown member is answered before any PIN is examined.
Status read_stored(db::Db& db, const PinQuery& query, std::string& salt, std::vector<StoredPin>& rows) {
  if (query.only) {
    rows = TRY(read_rows(db, query));
    salt = rows.empty() ? std::string() : TRY(staff_pin_salt_get(db));
    return {};
  }
  salt = TRY(staff_pin_salt_get(db));
  rows = TRY(read_rows(db, query));
  return {};
}

// The lowest-id member the PIN matches. The PIN's tag is compared with every tagged member's, never stopping
// at a match; then exactly one Argon2 verification is spent on the tagged members: the lowest-id one whose tag
// matched, or, when none did, the first tagged member as a stand-in whose answer is dropped. A member without
// a usable tag is verified itself, whatever the PIN. So the work depends on the rows alone: stopping at a match,
// or verifying only on one, would make the answer's time tell whose PIN a guess was.
std::optional<std::int64_t> lowest_match(const std::vector<StoredPin>& rows, std::string_view salt,
                                         std::string_view pin, std::optional<std::int64_t> exclude) {
  auto counted = verify_hook();
  const std::string mac = pin_tag_mac(pin);
  const StoredPin* stand_in = nullptr;
  const StoredPin* tag_hit = nullptr;
  std::optional<std::int64_t> match;
  for (const StoredPin& row : rows) {
    if (exclude && *exclude == row.id) continue;
    auto usable = row.tag ? pin_tag_usable(*row.tag, row.hash) : std::nullopt;
    if (usable) {
      if (!stand_in) stand_in = &row;
      bool same = pin_tag_equal(*usable, mac);
      if (same && !tag_hit) tag_hit = &row;
      continue;
    }
    if (counted) counted(row.id);
    if (pin_hash_verify(row.hash, salt, pin) && !match) match = row.id;
  }
  const StoredPin* confirmed = tag_hit ? tag_hit : stand_in;
  if (confirmed) {
    if (counted) counted(confirmed->id);
    bool verified = pin_hash_verify(confirmed->hash, salt, pin);
    if (tag_hit && verified && (!match || tag_hit->id < *match)) match = tag_hit->id;
  }
  return match;
}

// A PIN to be stored needs its hash once it is known to be free. A PIN looked for among the members has its
// hash made whenever a candidate is still an older digest, matched or not: made only for a match, the extra
// hash would tell by its time that the guess was somebody's.
bool needs_fresh_hash(const PinCheck& check) {
  if (check.query.storing) return !check.match;
  for (const StoredPin& row : check.rows) {
    if (check.query.exclude && *check.query.exclude == row.id) continue;
    if (pin_hash_is_legacy(row.hash)) return true;
  }
  return false;
}

}  // namespace

PinQuery PinQuery::login(std::int64_t staff_id, std::string_view pin) {
  PinQuery q;
  q.pin = std::string(pin);
  q.only = staff_id;
  q.throttled = true;
  return q;
}

PinQuery PinQuery::approval(std::optional<std::string_view> pin) {
  PinQuery q;
  if (pin) q.pin = std::string(*pin);
  q.throttled = true;
  return q;
}

PinQuery PinQuery::new_pin(std::string_view pin, std::optional<std::int64_t> replacing) {
  PinQuery q;
  q.pin = std::string(pin);
  q.exclude = replacing;
  q.storing = true;
  return q;
}

PinCheck PinCheck::unverified(PinQuery query) {
  PinCheck check;
  check.query = std::move(query);
  return check;
}

PinCheck PinCheck::held(PinQuery query) {
  PinCheck check = unverified(std::move(query));
  check.held_back = true;
  check.wanted_mark = std::make_shared<bool>(false);
  return check;
}

Result<PinCheck> pin_check_read(db::Db& db, PinQuery query) {
  PinCheck check = PinCheck::unverified(std::move(query));
  if (!check.query.pin) return check;
  // Under the lock nothing is examined, so neither is it here: the consumer answers the lock.
  if (check.query.throttled && pin_throttle_active(db, pin_lane_of(db, check.query))) {
    check.throttle_on = true;
    return check;
  }
  TRY(read_stored(db, check.query, check.salt, check.rows));
  return check;
}

void pin_check_verify(PinCheck& check) {
  if (check.query.pin && !check.throttle_on) {
    check.match = lowest_match(check.rows, check.salt, *check.query.pin, check.query.exclude);
    check.verified = true;
    if (needs_fresh_hash(check)) check.fresh_hash = pin_hash_new(*check.query.pin);
  }
  run_hook();
}

bool pin_check_current(db::Db& db, const PinCheck& check) {
  if (!check.query.pin) return true;
  // Still locked: the consumer refuses without looking at the PIN. Unlocked since: it was never verified.
  if (check.throttle_on) return pin_throttle_active(db, pin_lane_of(db, check.query));
  if (!check.verified) return false;
  std::string salt;
  std::vector<StoredPin> rows;
  if (!read_stored(db, check.query, salt, rows)) return false;
  return salt == check.salt && rows == check.rows;
}

Result<std::optional<std::int64_t>> pin_check_match(db::Db& db, const PinCheck& check) {
  if (!check.query.pin) return std::optional<std::int64_t>();
  if (check.held_back) {
    *check.wanted_mark = true;
    return fail(std::string(kHeldBack));
  }
  std::string salt;
  std::vector<StoredPin> rows;
  TRY(read_stored(db, check.query, salt, rows));
  if (check.verified && salt == check.salt && rows == check.rows) return check.match;
  return lowest_match(rows, salt, *check.query.pin, check.query.exclude);
}

Result<std::string> pin_check_new_hash(const PinCheck& check) {
  if (check.fresh_hash) return *check.fresh_hash;
  return pin_hash_new(check.query.pin.value_or(std::string()));
}

Status pin_check_upgrade_legacy(db::Db& db, std::int64_t id, const PinCheck& check) {
  auto stored = TRY(db.query_value<std::string>("SELECT pin_hash FROM staff WHERE id = ?1", id));
  if (!stored || !pin_hash_is_legacy(*stored)) return {};
  std::string hash = TRY(pin_check_new_hash(check));
  return db.run("UPDATE staff SET pin_hash = ?2 WHERE id = ?1", id, hash);
}

Status pin_check_upgrade_matched(db::Db& db, std::int64_t id, const PinCheck& check) {
  TRY(pin_check_upgrade_legacy(db, id, check));
  auto stored = TRY(db.query_value<std::string>("SELECT pin_hash FROM staff WHERE id = ?1", id));
  if (!stored || !check.query.pin) return {};
  return pin_tag_store(db, id, *check.query.pin, *stored);
}

void set_pin_check_hook_for_testing(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

void set_pin_verify_hook_for_testing(std::function<void(std::int64_t member)> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_verify_hook = std::move(hook);
}

}  // namespace morvika::pos
