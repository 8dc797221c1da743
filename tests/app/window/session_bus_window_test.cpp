// The real program on a session bus that takes the connection and never says a word, and on one whose socket is
// not there: the single-instance guard cannot be had, so the program starts alone, says why in its log, and its
// window comes up all the same. The till is paired with its device key in the desktop's key store, which asks the
// same bus: that gives up in time too, and the frame says the key could not be read.
#include <gtest/gtest.h>

#include <fstream>

#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"
#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

constexpr std::string_view kKeyNotice =
    "[...document.querySelectorAll('section.zv-banner h2')].some((h) => h.textContent.trim() === "
    "'Cihaz anahtarı okunamadı')";
constexpr std::string_view kAlone = "program tek örnek koruması olmadan, tek başına açılıyor";

struct BusCase {
  const char* name;
  std::string address;
  std::string why;  // how the log line begins
};

TEST(WindowSessionBus, ABusThatCannotBeHadStartsTheProgramAloneAndSaysWhy) {
  SilentBusSocket silent;
  TempDir nowhere;
  const std::vector<BusCase> cases{
      {"silent", silent.address(), "oturum D-Bus'ı 5 saniye içinde bağlantıya yanıt vermedi; "},
      {"missing", "unix:path=" + (nowhere.path() / "bus").string(), "oturum D-Bus'ına bağlanılamadı: "},
  };
  for (const BusCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::filesystem::path config = home.path() / ".config" / "morvika";
    std::filesystem::create_directories(config);
    std::ofstream(config / "config.json")
        << R"({"api_base":"http://127.0.0.1:9","printer":{"type":"dry_run"},"dry_run":true,"paused":true})";

    // The driver's start waits until the interface has shown the main window.
    WindowDriver window({.home = home.path(), .env = {{"DBUS_SESSION_BUS_ADDRESS", c.address}}});
    EXPECT_TRUE(window.main().shown);
    window.wait_until("location.pathname === '/pos'");
    window.wait_until(kKeyNotice);

    const Json logs = window.invoke("get_recent_logs", Json{{"limit", 500}});
    ASSERT_EQ(logs["ok"], true) << logs.dump();
    std::vector<Json> alone;
    for (const Json& entry : logs["value"])
      if (entry.value("message", "").find(kAlone) != std::string::npos) alone.push_back(entry);
    ASSERT_EQ(alone.size(), 1u) << logs.dump();
    EXPECT_EQ(alone[0]["level"], "warn");
    EXPECT_TRUE(alone[0].value("message", "").starts_with(c.why)) << alone[0].dump();
    EXPECT_EQ(window.stop(), 0);
  }
}

}  // namespace
}  // namespace morvika::testing
