/*
 * Keeps one time zone for the whole process behind a reader-writer lock and turns instants into
 * dates and texts with it. Readers take the zone out by value under the shared lock, so the
 * formatting itself runs without it.
 */
#include "pos/store/tenant_tz.hpp"

#include <optional>
#include <shared_mutex>

#include "pos/store/meta.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

struct Slot {
  std::shared_mutex mutex;
  std::optional<TimeZone> zone;
};

// Built on first use, so even a call made during static initialisation finds a constructed lock.
Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void tenant_tz_set(std::string_view name) {
  std::string_view trimmed = trim_ws(name);
  if (trimmed.empty()) return;
  // Looked up before the lock is taken: readers don't wait for the search.
  auto zone = TimeZone::locate(trimmed);
  if (!zone) return;
  std::unique_lock lock(slot().mutex);
  slot().zone = *zone;
}

TimeZone tenant_tz_get() {
  std::shared_lock lock(slot().mutex);
  return slot().zone ? *slot().zone : TimeZone::istanbul();
}

void tenant_tz_load(db::Db& db) {
  if (auto name = meta_get(db, "tenant_timezone")) tenant_tz_set(*name);
}

std::string business_date_in_tz(SysTime t, const TimeZone& zone) {
  return format_ymd(zone.date_of(t));
}

std::string business_date_today() {
  return business_date_in_tz(now(), tenant_tz_get());
}

std::string tenant_datetime_text(SysTime t) {
  return format_dmy_hm(t, tenant_tz_get());
}

void tenant_tz_clear_for_testing() {
  std::unique_lock lock(slot().mutex);
  slot().zone.reset();
}

}  // namespace morvika::pos
