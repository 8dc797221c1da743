#include "plugins/desktop_autostart.hpp"

#include <unistd.h>

#include <system_error>

#include "config/paths.hpp"
#include "util/file.hpp"
#include "util/ids.hpp"
#include "util/os_error_text.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

// Characters that make an Exec argument need quotes, by the desktop entry rules.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Inside quotes these four take a backslash.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

}  // namespace

Result<std::string> desktop_exec_argument(std::string_view program) {
  for (unsigned char c : program) {
    if (c < 0x20 || c == 0x7f) return fail("baslangic kaydina yazilamayan program yolu: {}", program);
  }
  std::string arg;
  bool quote = program.find_first_of(kReserved) != std::string_view::npos || program.empty();
  if (quote) arg.push_back('"');
  for (char c : program) {
    if (quote && kEscapedInQuotes.find(c) != std::string_view::npos) arg.push_back('\\');
    arg.push_back(c);
    // A literal percent sign is written twice, or it would read as a field code.
    if (c == '%') arg.push_back('%');
  }
  if (quote) arg.push_back('"');
  // The value of a key is a string first: its own escape turns every backslash into two.
  std::string value;
  for (char c : arg) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

Result<std::string> desktop_entry_text(std::string_view product_name, std::string_view program) {
  std::string exec = TRY(desktop_exec_argument(program));
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "StartupNotify=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      product_name, exec);
}

DesktopAutostart::DesktopAutostart(std::string product_name, fs::path program, std::string file_name)
    : product_name_(std::move(product_name)), program_(std::move(program)), file_name_(std::move(file_name)) {}

std::optional<fs::path> DesktopAutostart::entry_path() const {
  auto base = config::user_config_home();
  if (!base) return std::nullopt;
  return *base / "autostart" / file_name_;
}

Status DesktopAutostart::enable() {
  auto path = entry_path();
  if (!path) return fail("baslangic kaydi yazilamadi: ev dizini yok");
  std::string text = TRY(desktop_entry_text(product_name_, program_.string()));
  TRY_CTX(create_private_dirs(path->parent_path()), "baslangic dizini olusturulamadi");
  if (auto written = write_file_atomic(*path, text); !written)
    return fail(written.error().wrap("baslangic kaydi yazilamadi"));
  return {};
}

Status DesktopAutostart::disable() {
  auto path = entry_path();
  if (!path) return {};
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec) return fail("baslangic kaydi silinemedi: {}", error_code_text(ec));
  return {};
}

Result<bool> DesktopAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return false;
  std::error_code ec;
  return fs::is_regular_file(*path, ec);
}

}  // namespace morvika::app
