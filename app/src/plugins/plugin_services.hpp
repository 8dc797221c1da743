// The services behind the shell's plugin commands, without GTK: the native file and message dialogs, start at
// login and the updater. The window shell gives the real ones (GTK dialogs, a desktop entry, the signed
// self-updater), the test host recording ones. The opener and the process service go through `ShellControl`.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::app {

// One entry of a file dialog's type list: "CSV dosyaları" with {"csv"}.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// What the page asks of a file dialog: its title, its type list and where it starts.
struct FileDialogRequest {
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_path;
};

// A message box with one confirming button and, when `cancel_label` is given, one to decline.
struct MessageDialogRequest {
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";  // "info", "warning" or "error"
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

// Every dialog is modal to the window labelled `parent` (the main window) and waits for the person.
class DialogService {
 public:
  virtual ~DialogService() = default;
  // The chosen file, or none when the dialog was cancelled.
  virtual Result<std::optional<std::string>> open_file(std::string_view parent, const FileDialogRequest& request) = 0;
  virtual Result<std::optional<std::string>> save_file(std::string_view parent, const FileDialogRequest& request) = 0;
  // True when the confirming button was chosen.
  virtual Result<bool> message(std::string_view parent, const MessageDialogRequest& request) = 0;
};

class AutostartService {
 public:
  virtual ~AutostartService() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

// The self-update service of the window (shell_services/updater.hpp). Where no update server is named (the
// test host, unless a test names one), `NoUpdater` answers that there is no update and makes no request.
class UpdaterService {
 public:
  virtual ~UpdaterService() = default;
  // The offered update (its version, date and notes as the page reads them), or none.
  virtual Result<std::optional<OJson>> check() = 0;
  // Downloads the update the last check offered; `install` puts a downloaded one in place.
  virtual Status download() = 0;
  virtual Status install() = 0;
};

class NoUpdater final : public UpdaterService {
 public:
  Result<std::optional<OJson>> check() override { return std::optional<OJson>(); }
  Status download() override { return fail(std::string(kNothingToInstall)); }
  Status install() override { return fail(std::string(kNothingToInstall)); }
  static constexpr std::string_view kNothingToInstall = "kurulacak güncelleme yok";
};

// The services a window shell carries; a missing one refuses its plugin's commands.
struct PluginServices {
  std::shared_ptr<DialogService> dialogs;
  std::shared_ptr<AutostartService> autostart;
  std::shared_ptr<UpdaterService> updater;
};

}  // namespace morvika::app
