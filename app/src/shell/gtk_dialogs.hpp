// The native file and message dialogs of the window: GTK dialogs, modal to the window they are asked for.
// A call waits for the person on its own thread (the blocking pool); the dialog itself lives on the main
// thread, and its answer comes back through the dialog's response.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "plugins/plugin_services.hpp"

namespace morvika::app::shell {

class GtkDialogs final : public DialogService {
 public:
  // `window_of` finds a window by label on the main thread (null when it is gone).
  explicit GtkDialogs(std::function<GtkWindow*(std::string_view)> window_of) : window_of_(std::move(window_of)) {}

  Result<std::optional<std::string>> open_file(std::string_view parent, const FileDialogRequest& request) override;
  Result<std::optional<std::string>> save_file(std::string_view parent, const FileDialogRequest& request) override;
  Result<bool> message(std::string_view parent, const MessageDialogRequest& request) override;

 private:
  Result<std::optional<std::string>> choose(std::string_view parent, const FileDialogRequest& request, bool save);
  std::function<GtkWindow*(std::string_view)> window_of_;
};

}  // namespace morvika::app::shell
