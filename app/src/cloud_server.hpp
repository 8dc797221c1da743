// The cloud address a device pairs with, when the person starting the program names one instead of the
// interface's built-in address: for trying the program against a local stand-in and for the test host. Only a
// plain http address on this machine's loopback is accepted, so a setting left in an environment can never send
// a restaurant's pairing to another machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace morvika::app {

inline constexpr std::string_view kCloudServerVariable = "MORVIKA_CLOUD_URL";

// "http://127.0.0.1:8080/" → "http://127.0.0.1:8080": a loopback host (127.0.0.0/8, localhost, [::1]), an
// optional port, nothing after it but one "/". Anything else fails with the refusal text.
Result<std::string> loopback_cloud_server(std::string_view value);

// The variable's value, checked: none when it is unset or empty.
Result<std::optional<std::string>> runtime_cloud_server();

}  // namespace morvika::app
