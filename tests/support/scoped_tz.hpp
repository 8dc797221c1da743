// Sets the process time zone (TZ) for the life of the object, so that names built from the machine's
// local time are predictable; the previous zone comes back afterwards. ScopedTenantZone does the same for
// the tenant's zone, in which every business date and every time shown or printed is read.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "pos/store/tenant_tz.hpp"

namespace morvika::testing {

class ScopedTz {
 public:
  // A POSIX zone text, such as "<+03>-3" (three hours east of UTC, no tz database needed).
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::optional<std::string> old_;
};

// The tenant's zone as the sync cycle would set it (an IANA name); the empty slot (Europe/Istanbul)
// afterwards. Given no name, the slot starts empty too.
class ScopedTenantZone {
 public:
  explicit ScopedTenantZone(std::string_view name = {}) {
    pos::tenant_tz_clear_for_testing();
    if (!name.empty()) pos::tenant_tz_set(name);
  }
  ~ScopedTenantZone() { pos::tenant_tz_clear_for_testing(); }
  ScopedTenantZone(const ScopedTenantZone&) = delete;
  ScopedTenantZone& operator=(const ScopedTenantZone&) = delete;
};

}  // namespace morvika::testing
