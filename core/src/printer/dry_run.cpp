/*
 * Decodes a document's bytes to text and logs that text in place of printing it.
 */
#include "printer/dry_run.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "printer/cp857.hpp"
#include "util/text.hpp"

namespace morvika::printer {

std::string dry_run_text(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b == '\r') continue;
    append_utf8(text, cp857_decode_latin(b));
  }
  return text;
}

Status DryRunPrinter::write(std::span<const std::uint8_t> bytes) {
  // Checked before the decoding, so a level that is switched off costs no text building; the write
  // reports success either way.
  if (!log::enabled(log::Level::info, kDryRunLogTarget)) return {};
  log::write(log::Level::info, kDryRunLogTarget, fmt::format("DRY-RUN output:\n{}", dry_run_text(bytes)),
             {log::Field{"bytes", std::to_string(bytes.size())}});
  return {};
}

}  // namespace morvika::printer
