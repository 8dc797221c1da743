/*
 * Checks the steps that lead from configuration to a transport: finding the entry for a target,
 * reading USB ids, and building a printer from its type. The build tests write their configs as
 * JSON and pass them through the record reader, so its defaults and missing fields take part in
 * the result. Outcomes are compared by the kind of printer or by the full error text.
 */
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "printer/network.hpp"
#include "printer/printer.hpp"
#include "printer/usb.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::printer {
namespace {

using config::PrinterConfig;
using config::PrinterEntry;

PrinterEntry entry(std::string target, bool is_default = false) {
  PrinterEntry e;
  e.target = std::move(target);
  e.is_default = is_default;
  e.config.type = "dry_run";
  return e;
}

TEST(PrinterEntryFind, ExactTargetThenDefaultThenFirst) {
  // The default comes first here, so these checks alone cannot tell it from a fallback to the
  // first entry; the next list, with its default last, can. "Kitchen" ends on the default because
  // targets are compared with case.
  std::vector<PrinterEntry> with_default = {entry("bar", true), entry("kitchen")};
  EXPECT_EQ(printer_entry_find(with_default, "kitchen")->target, "kitchen");
  EXPECT_EQ(printer_entry_find(with_default, "lobby")->target, "bar");
  EXPECT_EQ(printer_entry_find(with_default, "Kitchen")->target, "bar");
  std::vector<PrinterEntry> no_default = {entry("bar"), entry("kitchen"), entry("grill", true)};
  EXPECT_EQ(printer_entry_find(no_default, "lobby")->target, "grill");
  // Without an exact match or a default the first entry is used, so only an empty list yields
  // nothing.
  EXPECT_EQ(printer_entry_find({entry("bar"), entry("kitchen")}, "lobby")->target, "bar");
  EXPECT_EQ(printer_entry_find({}, "kitchen"), std::nullopt);
}

TEST(ParseUsbId, AcceptsAndRefuses) {
  // Ids are hexadecimal with surrounding blanks, one plus sign and a 0x prefix allowed. The limit
  // is on the value and not on the digits: "0x0000ffff" is 65535 and fits, while "10000" is 65536
  // and is refused. A sign after the prefix or a second sign is refused too.
  struct Case {
    std::optional<std::string> text;
    std::optional<std::uint16_t> id;
  } cases[] = {
      {"04b8", 0x04B8},
      {"0x04B8", 0x04B8},
      {"  0X4b8 ", 0x04B8},
      {"+4b8", 0x04B8},
      {"000001", 1},
      {"ffff", 0xFFFF},
      {"0x0000ffff", 0xFFFF},
      {"\t1\n", 1},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"10000", std::nullopt},
      {"g1", std::nullopt},
      {"04b8h", std::nullopt},
      {"04 b8", std::nullopt},
      {"0x+", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_usb_id(c.text), c.id) << c.text.value_or("<none>");
}

// Both results are unwrapped unchecked, so the JSON in a case must be readable; only
// printer_from_config is meant to refuse it.
PrinterConfig printer_config(std::string_view json) {
  return read_record<PrinterConfig>(parse_json_document(json).value()).value();
}

Result<std::unique_ptr<Printer>> build(std::string_view json) {
  return printer_from_config(printer_config(json));
}

TEST(PrinterFromConfig, TypeWordsInAnyCase) {
  struct Case {
    const char* json;
    const char* kind;
  } cases[] = {
      {R"({"type":"USB","vid":"04b8","pid":"0202"})", "usb"},
      {R"({"type":"Usb","vid":"0x04b8","pid":"0x0202"})", "usb"},
      {R"({"type":"network","address":"10.0.0.5"})", "network"},
      {R"({"type":"TCP","address":"10.0.0.5","port":9101})", "network"},
      {R"({"type":"dry_run"})", "dry_run"},
      {R"({"type":"DryRun"})", "dry_run"},
      {R"({"type":"CONSOLE"})", "dry_run"},
  };
  for (const auto& c : cases) {
    auto printer = build(c.json);
    // The error is read only when the assertion fails, because the streamed message is not
    // evaluated otherwise.
    ASSERT_TRUE(printer.has_value()) << c.json << ": " << printer.error().chain();
    EXPECT_EQ((*printer)->kind(), c.kind) << c.json;
  }
}

TEST(PrinterFromConfig, Refusals) {
  // The type is lower-cased but not trimmed, so " usb" is unknown and keeps its blank in the
  // message. Lower-casing follows Unicode: "İ" becomes "i" plus a combining dot. The VID is
  // checked before the PID, so with both wrong only the VID is reported.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"type":" usb","vid":"04b8","pid":"0202"})", "bilinmeyen yazici tipi:  usb"},
      {R"({"type":"Serial"})", "bilinmeyen yazici tipi: serial"},
      {R"({"type":"İNTERNET"})", "bilinmeyen yazici tipi: i\u0307nternet"},
      {R"({"type":"usb","vid":"04b8"})", "USB yazici icin gecerli PID sart (orn. 0x0202)"},
      {R"({"type":"usb","vid":"04b8","pid":"xyz"})", "USB yazici icin gecerli PID sart (orn. 0x0202)"},
      {R"({"type":"usb","pid":"0202"})", "USB yazici icin gecerli VID sart (orn. 0x04b8)"},
      {R"({"type":"usb"})", "USB yazici icin gecerli VID sart (orn. 0x04b8)"},
      {R"({"type":"usb","vid":"10000","pid":"nope"})", "USB yazici icin gecerli VID sart (orn. 0x04b8)"},
      {R"({"type":"tcp","port":9100})", "network yazici icin 'address' sart"},
  };
  for (const auto& c : cases) {
    auto printer = build(c.json);
    ASSERT_FALSE(printer.has_value()) << c.json;
    EXPECT_EQ(printer.error().chain(), c.error) << c.json;
  }
}

TEST(PrinterFromConfig, NetworkPortDefaultsTo9100AndAnEmptyAddressIsAccepted) {
  auto printer = build(R"({"type":"TCP","address":"10.0.0.5"})");
  ASSERT_TRUE(printer.has_value());
  // The cast reaches address() and port(), which are read here from the concrete type and not
  // through Printer.
  auto* network = dynamic_cast<NetworkPrinter*>(printer->get());
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->address(), "10.0.0.5");
  EXPECT_EQ(network->port(), 9100);
  // A missing address is refused when building, but an empty one is a value and passes; the error
  // appears only when write tries to connect.
  auto empty = build(R"({"type":"network","address":""})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ((*empty)->write(std::vector<std::uint8_t>{0x1B, 0x40}).error().chain(),
            "yazici baglanamadi: :9100: could not resolve to any address");
}

}  // namespace
}  // namespace morvika::printer
