/*
 * Checks the commands that list USB devices, probe or test-print a target, and open the log and
 * configuration folders. The outside world is replaced: a temporary directory plays the USB tree,
 * a local listener plays the network printer, and a fake desktop records what it is asked to open.
 * The first and last are reached through ctx and the printer through the agent's configuration, so
 * a test changes one of these and calls the command again.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "config/paths.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/tcp_printer.hpp"
#include "support/log_capture.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

class PrinterCommands : public testing::CommandFixture {
 protected:
  // Members are constructed before this body runs, so the temporary directory already exists
  // although it is declared at the end of the class.
  PrinterCommands() { ctx.usb_sysfs_root = sysfs.path(); }

  // A device entry of the fake sysfs tree; strings left out are absent files.
  void device(const std::string& name, const std::string& vid, std::optional<std::string> serial = std::nullopt,
              std::optional<std::string> manufacturer = std::nullopt) {
    fs::path dir = sysfs.path() / name;
    for (auto [file, text] : {std::pair{"busnum", "1"},
                              {"devnum", "4"},
                              {"idVendor", vid.c_str()},
                              {"idProduct", "0202"},
                              {"bcdDevice", "0100"},
                              {"bDeviceClass", "00"},
                              {"bDeviceSubClass", "00"},
                              {"bDeviceProtocol", "00"},
                              {"speed", "12"}}) {
      testing::write_text(dir / file, std::string(text) + "\n");
    }
    // Written exactly as passed, without the newline added to the attributes above; a caller that
    // wants to see the newline trimmed puts it in the text itself, as "EPSON\n" does.
    if (serial) testing::write_text(dir / "serial", *serial);
    if (manufacturer) testing::write_text(dir / "manufacturer", *manufacturer);
    // The blanks and the newline around the name are deliberate: the listing must answer
    // "TM-T20III" without them.
    testing::write_text(dir / "product", "  TM-T20III \n");
  }

  testing::TempDir sysfs;
};

TEST_F(PrinterCommands, UsbDevicesAsTheDirectoryListsThem) {
  device("1-1", "04b8", std::nullopt, "EPSON\n");
  device("1-2", "1d6b", "0000:00:14.0");
  testing::write_text(sysfs.path() / "1-1:1.0" / "bInterfaceClass", "07\n");  // an interface entry
  device("2-1", "04b8");
  fs::remove(sysfs.path() / "2-1" / "bcdDevice");  // a required attribute missing: skipped

  // Directory iteration has no defined order and the command keeps the order it meets, so the
  // expected order is read from the same unchanged directory instead of being assumed.
  std::vector<std::string> order;
  for (const auto& e : fs::directory_iterator(sysfs.path()))
    if (e.path().filename() == "1-1" || e.path().filename() == "1-2") order.push_back(e.path().filename());
  Json listed = value("list_usb_devices");
  ASSERT_EQ(listed.size(), 2u);
  std::map<std::string, Json> by_name = {
      {"1-1", Json::parse(R"({"vid":"0x04b8","pid":"0x0202","manufacturer":"EPSON","product":"TM-T20III",)"
                          R"("serial":null})")},
      {"1-2", Json::parse(R"({"vid":"0x1d6b","pid":"0x0202","manufacturer":null,"product":"TM-T20III",)"
                          R"("serial":"0000:00:14.0"})")},
  };
  EXPECT_EQ(listed[0], by_name[order[0]]);
  EXPECT_EQ(listed[1], by_name[order[1]]);
  // Offset 2 is just past the opening `[{`, so vid is the first key in the raw text. The
  // comparisons of parsed values above do not depend on key order.
  EXPECT_EQ(call("list_usb_devices").find(R"("vid")"), 2u);  // keys in their order

  // A missing root is an error, not an empty list; code 2 is ENOENT.
  ctx.usb_sysfs_root = sysfs.path() / "yok";
  EXPECT_EQ(error("list_usb_devices"),
            "USB cihazlari listelenemedi: böyle bir dosya ya da dizin yok (sistem hata kodu 2)");
}

TEST_F(PrinterCommands, ProbeAndTestPrintThroughTheDispatcher) {
  // A missing argument is reported before the missing configuration is. With no configuration
  // loaded, the test print fails as a command, while the probe succeeds and carries the failure in
  // its answer as ok false with a detail.
  EXPECT_EQ(error("test_print_target", Json::object()),
            "`test_print_target` komutunun `target` değeri geçersiz: zorunlu değer verilmedi");
  EXPECT_EQ(error("test_print_target", Json{{"target", "bar"}}), "config yuklu degil");
  testing::ScopedClock clock(testing::test_instant());
  EXPECT_EQ(call("probe_printer_target", Json{{"target", "bar"}}),
            R"({"ok":false,"detail":"config yok","checked_at":"2025-03-07T11:05:00Z"})");

  testing::TcpPrinterListener printer(testing::TcpPrinterListener::Mode::answer_status);
  config::Config c = default_agent_config();
  c.dry_run = false;
  // The port is asked of the listener, not fixed here, so the configuration points at the socket
  // that is really open. The listener has to stay in scope until the probe and the test print are
  // done.
  c.printers = {{"bar", std::nullopt, true, {"network", "127.0.0.1", printer.port(), std::nullopt, std::nullopt}}};
  ctx.agent->replace_config(c);
  EXPECT_EQ(call("probe_printer_target", Json{{"target", "bar"}}),
            R"({"ok":true,"detail":"network backend hazir","checked_at":"2025-03-07T11:05:00Z"})");
  EXPECT_EQ(call("test_print_target", Json{{"target", "bar"}}), "null");
  EXPECT_EQ(ctx.agent->status().printer_ready, true);

  // Without a printer to stand in for it, a target is refused and echoed cut, like every echo of a refused value.
  c.printers.clear();
  ctx.agent->replace_config(c);
  // The echo keeps 200 of the 5000 characters and adds an ellipsis, so a huge target name cannot
  // swell the message. The probe puts the same text in its detail.
  const std::string cut = std::string(200, 'm') + "…";
  EXPECT_EQ(error("test_print_target", Json{{"target", std::string(5'000, 'm')}}),
            cut + " hedefi icin yazici tanimlanmadi");
  EXPECT_EQ(Json::parse(call("probe_printer_target", Json{{"target", std::string(5'000, 'm')}}))["detail"],
            cut + " hedefi icin yazici tanimlanmadi");
}

class FolderCommands : public testing::CommandFixture {
 protected:
  // The test and the context share one fake, so a test can make it fail beforehand and read its
  // recorded calls afterwards.
  FolderCommands() { ctx.shell = shell; }
  std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
};

TEST_F(FolderCommands, TheDirectoriesAreCreatedThenOpened) {
  // Removed first, so that finding the directory afterwards shows that the command created it.
  fs::remove_all(home.data_dir() / "logs");
  EXPECT_EQ(call("open_log_folder"), "null");
  EXPECT_TRUE(fs::is_directory(home.data_dir() / "logs"));
  EXPECT_EQ(call("open_config_folder"), "null");
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"open " + (home.data_dir() / "logs").string(),
                                                      "open " + home.config_dir().string()}));
}

TEST_F(FolderCommands, APathThatIsNotUtf8ReachesTheDesktopWithReplacementCharacters) {
  // The byte ff never occurs in valid UTF-8. The desktop is handed U+FFFD in its place, which is
  // the three bytes ef bf bd expected below.
  home.env().set("XDG_DATA_HOME", (home.home() / "veri\xff").string());
  EXPECT_EQ(call("open_log_folder"), "null");
  EXPECT_EQ(shell->calls().back(), "open " + (home.home() / "veri\xef\xbf\xbd" / "morvika" / "logs").string());
}

TEST_F(FolderCommands, TheOpenersRefusalIsNamed) {
  // The capture must be in place before the failing call: the user sees only a general refusal,
  // and the desktop's own words go to the log, exactly once.
  testing::ScopedLogCapture logs;
  shell->fail_on("open");
  EXPECT_EQ(error("open_config_folder"), "klasor acilamadi: masaüstü bunu açamadı (ayrıntısı logda)");
  EXPECT_EQ(logs.count_containing("No application is registered as handling this file"), 1u);
  // Drops only the context's reference to the fake. Having no opener at all gives a different
  // message from an opener that refuses.
  ctx.shell.reset();
  EXPECT_EQ(error("open_config_folder"), "klasor acilamadi: masaüstü açıcısı yok");
}

}  // namespace
}  // namespace morvika::app
