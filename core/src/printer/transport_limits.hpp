// The time limits of the printer transports, injectable so that tests need not wait for the real ones.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvika::printer {

struct NetworkLimits {
  // Resolving and connecting together.
  std::chrono::milliseconds connect{8000};
  std::chrono::milliseconds write{15000};
  // The wait for the status byte of a probe.
  std::chrono::milliseconds status{300};
};

struct UsbLimits {
  // Enumerating, opening and claiming, run on a thread of its own.
  std::chrono::milliseconds open{15000};
  std::chrono::milliseconds transfer{15000};
};

inline constexpr std::string_view kUsbSysfsRoot = "/sys/bus/usb/devices/";
inline constexpr std::string_view kUsbDevRoot = "/dev/bus/usb";

// A limit as the messages show it in seconds: "15" for the real limits, "0.05" for a test's 50 ms.
std::string limit_seconds_text(std::chrono::milliseconds limit);

}  // namespace morvika::printer
