// A printer that prints nothing: each document is decoded back to text and logged, so a device without a
// printer can still be set up and tried.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "printer/printer.hpp"

namespace morvika::printer {

inline constexpr std::string_view kDryRunLogTarget = "durnavi_agent_core::printer::dry_run";

class DryRunPrinter final : public Printer {
 public:
  // Logs "DRY-RUN output:\n" and the decoded text at information level, the byte count as the field
  // `bytes`. Never fails.
  Status write(std::span<const std::uint8_t> bytes) override;
  Status probe() override { return {}; }
  std::string_view kind() const override { return "dry_run"; }
};

// The text of a byte stream as the dry run shows it: bytes below 0x80 as themselves (command bytes
// included), higher bytes as their PC857 character in U+00A0..U+017F or U+FFFD, carriage returns removed.
std::string dry_run_text(std::span<const std::uint8_t> bytes);

}  // namespace morvika::printer
