/*
 * Checks that the dry-run printer sends a document to the log as one readable event instead of to
 * a device, and that probing it logs nothing.
 */
#include "printer/dry_run.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace morvika::printer {
namespace {

TEST(DryRunPrinter, LogsTheDecodedDocument) {
  morvika::testing::ScopedLogCapture capture;
  DryRunPrinter printer;
  // The carriage return is left out of the text, and the last two bytes become replacement
  // characters. The logged size still counts all 10 raw bytes.
  std::vector<std::uint8_t> bytes = {0x1B, 0x40, 'H', 'i', 0x0D, 0x0A, 0x9E, 0xA7, 0xC4, 0xD5};
  ASSERT_TRUE(printer.write(bytes).has_value());
  EXPECT_TRUE(printer.probe().has_value());
  EXPECT_EQ(printer.kind(), "dry_run");
  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::info);
  EXPECT_EQ(events[0].target, kDryRunLogTarget);
  EXPECT_EQ(events[0].message, "DRY-RUN output:\n\x1B@Hi\nŞğ\uFFFD\uFFFD");
  ASSERT_EQ(events[0].fields.size(), 1u);
  EXPECT_EQ(events[0].fields[0].key, "bytes");
  EXPECT_EQ(events[0].fields[0].value, "10");
}

}  // namespace
}  // namespace morvika::printer
