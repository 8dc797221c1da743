// A paired device's home for the real-window tests, as the browser suite's bridge pairs one: its agent paused,
// its printer a dry run, its server a closed loopback port, the device token in an older plain fallback file
// (which the program seals on its first read). Removed with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "window/window_driver.hpp"

namespace morvika::testing {

struct PairedHome {
  std::filesystem::path dir;

  explicit PairedHome(const std::string& name = "morvika-window-home") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw WindowFailure("mkdtemp failed");
    dir = tmpl;
    const std::filesystem::path config = dir / ".config" / "morvika";
    std::filesystem::create_directories(config);
    std::ofstream(config / "config.json")
        << R"({"api_base":"http://127.0.0.1:9","printer":{"type":"dry_run"},"dry_run":true,"paused":true})";
    std::ofstream(config / "device_token.secret") << "pencere-cihaz-anahtari";
    for (const char* file : {"config.json", "device_token.secret"}) {
      std::filesystem::permissions(config / file,
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
  PairedHome(const PairedHome&) = delete;
  PairedHome& operator=(const PairedHome&) = delete;
  ~PairedHome() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// The value of a command's answer; a refusal fails the test with what was asked.
inline Json value_of(const Json& answer, const char* what) {
  if (!answer.value("ok", false)) throw WindowFailure(std::string(what) + ": " + answer.dump());
  return answer["value"];
}

// A product of the menu, created through the page's own command: the answer's record.
inline Json create_menu_item(WindowDriver& window, const Json& category_id, std::string_view name, double price) {
  return value_of(window.invoke("pos_menu_create_item", {{"input",
                                                          {{"category_id", category_id},
                                                           {"name", name},
                                                           {"price", price},
                                                           {"is_available", true},
                                                           {"sort_order", 0},
                                                           {"is_box_menu", false},
                                                           {"no_solo_ticket", false},
                                                           {"business_id", 1},
                                                           {"cost_cents", 0}}}}),
                  "pos_menu_create_item");
}

}  // namespace morvika::testing
