// The single-instance guard: the GtkApplication owns its name on the session bus, so that a second launch hands
// over to the running instance. Owning the name needs the bus to answer, and GLib gives neither the connection's
// handshake nor the name's request a limit a till can live with: a session bus that takes the connection and
// never speaks held the program before its first window for as long as it was left running. So the bus gets a
// limit; past it, or with no bus to reach at all, the program starts alone, without the guard, and the log says
// why.
//
// A bus given up on is given up on by the whole process: GTK (its accessibility bridge as it starts, its
// document portal as a web view is made) and WebKit ask the session bus on their own, with no limit either. So
// DBUS_SESSION_BUS_ADDRESS then names a socket that does not exist, where every such ask fails at once, for this
// process and the web processes it starts; only the key store, whose every call has a limit of its own, keeps
// asking the bus it had (config::pin_key_store_session_bus).
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace morvika::app::shell {

inline constexpr std::chrono::milliseconds kSessionBusLimit{5000};
// What DBUS_SESSION_BUS_ADDRESS says once the bus has been given up on.
inline constexpr std::string_view kNoSessionBus = "unix:path=/nonexistent/morvika-no-session-bus";

class SessionBus {
 public:
  // Before gtk_init: connects to the session bus within `limit`, or gives it up.
  static SessionBus reach(std::chrono::milliseconds limit = kSessionBusLimit);
  ~SessionBus();
  SessionBus(SessionBus&& other) noexcept;
  SessionBus& operator=(SessionBus&&) = delete;
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The application, registered: the session's one instance (or, for a second launch, the handle of the running
  // one: g_application_get_is_remote), or, when the bus was given up on or does not give the name within `limit`,
  // an instance of its own. Fails only when even that cannot register.
  Result<GtkApplication*> register_application(const std::string& id,
                                               std::chrono::milliseconds limit = kSessionBusLimit);

  // Puts the environment back as the start found it, for the program started again in this process's place.
  void restore_environment() const;

 private:
  SessionBus() = default;
  void give_up(const std::string& why);

  GDBusConnection* connection_ = nullptr;  // held until the application has registered
  bool given_up_ = false;
  std::optional<std::string> address_;     // DBUS_SESSION_BUS_ADDRESS at the start
  std::optional<std::string> at_bridge_;   // NO_AT_BRIDGE at the start
};

}  // namespace morvika::app::shell
