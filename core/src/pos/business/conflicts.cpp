/*
 * Turns the cloud's answer to a push of businesses into a stored list of refused numbers, and
 * blocks businesses on that list. Recording extracts the numbers, looks up local names, merges
 * both with the previous list and writes the result to `meta` as JSON. The check loads that list
 * afresh on each call, so a stored change takes effect at the next check and there is no cached
 * copy to refresh.
 */
#include "pos/business/conflicts.hpp"

#include <algorithm>
#include <limits>

#include "logging/log.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::business";
constexpr std::string_view kTakenReason = "device_local_id_taken";

// The distinct numbers the answer reports as taken, in the order it reports them.
std::vector<std::int64_t> reported_numbers(const Json& answer) {
  // An answer without a "skipped" array yields no numbers, which business_conflicts_record takes
  // to mean that no conflict is left.
  std::vector<std::int64_t> numbers;
  if (!answer.is_object()) return numbers;
  auto skipped = answer.find("skipped");
  if (skipped == answer.end() || !skipped->is_array()) return numbers;
  for (const Json& entry : *skipped) {
    if (!entry.is_object()) continue;
    auto reason = entry.find("reason");
    if (reason == entry.end() || !reason->is_string() || reason->get_ref<const std::string&>() != kTakenReason)
      continue;
    auto number = entry.find("device_local_id");
    if (number == entry.end() || !number->is_number_integer()) continue;
    // A value above 9223372036854775807 would wrap to a negative number in the conversion below,
    // so the entry is passed over.
    if (number->is_number_unsigned() &&
        number->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      continue;
    std::int64_t n = number->get<std::int64_t>();
    // Reports of 3, 5, 3 give 3, 5. Without this a new number reported twice would get two records
    // and two audit rows.
    if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
  }
  return numbers;
}

Result<std::string> local_business_name(db::Db& db, std::int64_t number) {
  auto name = TRY(db.query_value<std::optional<std::string>>("SELECT name FROM businesses WHERE id = ?1", number));
  // The outer test is for a missing row and the inner one for a NULL name; both fall through to
  // the numbered name.
  if (name && *name) return **name;
  return fmt::format("İşletme #{}", number);
}

}  // namespace

std::string business_conflict_message(std::int64_t number) {
  return fmt::format("başka bir cihaz aynı tenant'ta {} numaralı işletmeyi zaten tutuyor", number);
}

std::vector<BusinessConflict> business_conflicts_load(db::Db& db) {
  auto text = meta_get(db, kBusinessConflictKey);
  if (!text) return {};
  auto document = parse_json_document(*text);
  if (!document) return {};
  auto list = JsonValue<std::vector<BusinessConflict>>::read(*document);
  if (!list) return {};
  return std::move(*list);
}

Status ensure_business_not_conflicted(db::Db& db, std::int64_t business_id) {
  for (const BusinessConflict& c : business_conflicts_load(db)) {
    if (c.device_local_id != business_id) continue;
    return fail(
        "POS_ERR:BUSINESS_CONFLICT:{} işletmesi ({}) numara çakışması nedeniyle KİLİTLİ — bu cihazın satışları "
        "buluta YAZILMAYABİLİR. Ayarlar > İşletmeler'den \"Çakışmayı Çöz\" ile yeniden kontrol edin ya da teknik "
        "desteği arayın: {}",
        c.name, c.device_local_id, c.message);
  }
  return {};
}

Status business_conflicts_record(db::Db& db, const Json& answer) {
  std::vector<std::int64_t> numbers = reported_numbers(answer);
  std::vector<std::string> names;
  names.reserve(numbers.size());
  // Every name is read before the first audit row is written, so a failed lookup returns with
  // nothing changed. `names[i]` belongs to `numbers[i]`, which the merge below relies on.
  for (std::int64_t n : numbers) names.push_back(TRY(local_business_name(db, n)));

  const std::vector<BusinessConflict> before = business_conflicts_load(db);
  std::vector<BusinessConflict> after;
  // Old records go first and keep their order, new ones follow. With 3 and 5 stored and 7 and 5
  // reported, 3 is dropped and the result is 5, 7.
  for (const BusinessConflict& c : before) {
    auto at = std::find(numbers.begin(), numbers.end(), c.device_local_id);
    if (at == numbers.end()) continue;
    BusinessConflict kept = c;
    kept.name = names[static_cast<std::size_t>(at - numbers.begin())];
    after.push_back(std::move(kept));
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    bool known = std::any_of(before.begin(), before.end(),
                             [&](const BusinessConflict& c) { return c.device_local_id == numbers[i]; });
    if (known) continue;
    BusinessConflict added{numbers[i], names[i], now_store(), business_conflict_message(numbers[i])};
    auto audited = audit_log_insert(db, "business_conflict_detected", std::nullopt, added.device_local_id, std::nullopt,
                                    added.name, added.message, std::nullopt);
    // A lost audit row is only logged: the conflict is still recorded below, because the lock
    // matters more than its trace.
    if (!audited) log::warn(kLogTarget, "business_conflict_detected audit_log yazılamadı: {}", audited.error().chain());
    after.push_back(std::move(added));
  }

  // Whole records are compared, so a renamed business alone causes a write, while a repeat of the
  // same answer causes none.
  if (after == before) return {};
  auto stored = meta_set(db, kBusinessConflictKey, to_text(JsonValue<std::vector<BusinessConflict>>::write(after)));
  // After a failed store the previous list stays in force. The next answer is compared with that
  // one, so a number still reported counts as new again and is audited once more.
  if (!stored) log::warn(kLogTarget, "isletme numarasi cakisma durumu guncellenemedi: {}", stored.error().chain());
  return {};
}

}  // namespace morvika::pos
