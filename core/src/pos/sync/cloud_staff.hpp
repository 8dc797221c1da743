// The users of the cloud account, which a local cashier can be linked to and which the sync reconciles
// the local staff with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "util/http.hpp"
#include "util/record.hpp"

namespace morvika::pos {

struct CloudStaff {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  std::string role;
  bool is_active = false;

  friend bool operator==(const CloudStaff&, const CloudStaff&) = default;

  static constexpr std::string_view kRecordName = "CloudStaff";
  template <class V>
  static void fields(V& v) {
    v.required("id", &CloudStaff::id);
    v.defaulted("name", &CloudStaff::name, std::string());
    v.defaulted("email", &CloudStaff::email, std::string());
    v.defaulted("role", &CloudStaff::role, std::string());
    v.defaulted("is_active", &CloudStaff::is_active, false);
  }
};

// GET {api_base}/api/v1/pos/staff with the device token. None when the device is not connected to the
// cloud or the cloud answers 404; otherwise the list in the cloud's order, or one error text (no partial
// list).
Result<std::optional<std::vector<CloudStaff>>> fetch_cloud_staff(const config::Config& config);
Result<std::optional<std::vector<CloudStaff>>> fetch_cloud_staff(const config::Config& config, HttpClient& client);

}  // namespace morvika::pos
