/*
 * Checks which cloud server addresses a device may be pointed at. A table of values goes straight
 * through loopback_cloud_server, then runtime_cloud_server is driven through the environment
 * variable it reads. An accepted address comes back as a value, a refused one as an error, and an
 * unset variable as a success that holds no address.
 */
#include "cloud_server.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace morvika::app {
namespace {

TEST(CloudServer, OnlyALoopbackHttpAddressIsTaken) {
  struct Case {
    std::string value, taken;  // "" taken: refused
  } cases[] = {
      {"http://127.0.0.1:4100", "http://127.0.0.1:4100"},
      {"http://127.0.0.1:4100/", "http://127.0.0.1:4100"},
      {"http://127.8.9.10", "http://127.8.9.10"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"https://127.0.0.1:4100", ""},
      {"http://10.0.0.5:4100", ""},
      {"http://192.168.1.20", ""},
      {"http://api.durnavi.com", ""},
      {"http://127.0.0.1.evil.example", ""},
      {"http://localhost.evil.example:80", ""},
      {"http://127.0.0.1:0", ""},
      {"http://127.0.0.1:70000", ""},
      {"http://127.0.0.1:4100/api", ""},
      {"http://user@127.0.0.1:4100", ""},
      {"http://256.0.0.1", ""},
      {"127.0.0.1:4100", ""},
  };
  for (const auto& c : cases) {
    // Accepting also normalises: a lone trailing slash is dropped, while a longer path such as
    // "/api" gets the whole value refused.
    auto r = loopback_cloud_server(c.value);
    if (c.taken.empty()) {
      ASSERT_FALSE(r.has_value()) << c.value;
      EXPECT_TRUE(r.error().message().starts_with("MORVIKA_CLOUD_URL yalnizca bu makinedeki")) << r.error().message();
    } else {
      // A refusal turns into the text "refused" here, so it fails the comparison.
      EXPECT_EQ(r.value_or("refused"), c.taken) << c.value;
    }
  }
}

TEST(CloudServer, TheVariableIsReadWhenSet) {
  testing::EnvGuard env;
  env.unset("MORVIKA_CLOUD_URL");
  EXPECT_EQ(runtime_cloud_server().value(), std::nullopt);
  // Set but empty counts as unset: a success holding nullopt, not an error.
  env.set("MORVIKA_CLOUD_URL", "");
  EXPECT_EQ(runtime_cloud_server().value(), std::nullopt);
  env.set("MORVIKA_CLOUD_URL", "http://127.0.0.1:4100/");
  EXPECT_EQ(runtime_cloud_server().value(), "http://127.0.0.1:4100");
  env.set("MORVIKA_CLOUD_URL", "https://api.durnavi.com");
  EXPECT_FALSE(runtime_cloud_server().has_value());
}

}  // namespace
}  // namespace morvika::app
