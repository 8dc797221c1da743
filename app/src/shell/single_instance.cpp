#include "shell/single_instance.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <thread>

#include "config/secret_store.hpp"
#include "logging/log.hpp"

namespace morvika::app::shell {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::single_instance";
constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kAtBridgeVariable = "NO_AT_BRIDGE";

// Cancels its cancellable once the limit has passed, from a thread of its own: the calls it bounds block the
// main thread, so no timer of the main loop could fire meanwhile.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()),
        watchdog_([c = cancellable_, limit](std::stop_token done) {
          std::mutex mutex;
          std::condition_variable_any never;
          std::unique_lock lock(mutex);
          never.wait_for(lock, done, limit, [] { return false; });
          if (!done.stop_requested()) g_cancellable_cancel(c);
        }) {}
  ~Deadline() {
    watchdog_.request_stop();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool passed() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::jthread watchdog_;
};

std::string take_message(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "bilinmeyen hata";
  if (error != nullptr) g_error_free(error);
  return text;
}

long long whole_seconds(std::chrono::milliseconds limit) {
  return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void put_back(const char* name, const std::optional<std::string>& value) {
  if (value)
    g_setenv(name, value->c_str(), TRUE);
  else
    g_unsetenv(name);
}

}  // namespace

SessionBus SessionBus::reach(std::chrono::milliseconds limit) {
  SessionBus bus;
  bus.address_ = variable(kAddressVariable);
  bus.at_bridge_ = variable(kAtBridgeVariable);
  Deadline deadline(limit);
  GError* error = nullptr;
  // The process's shared connection: GApplication and GTK find it standing and use it.
  bus.connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
  if (bus.connection_ != nullptr) return bus;
  if (deadline.passed()) {
    take_message(error);
    bus.give_up(fmt::format("oturum D-Bus'ı {} saniye içinde bağlantıya yanıt vermedi", whole_seconds(limit)));
  } else {
    bus.give_up("oturum D-Bus'ına bağlanılamadı: " + take_message(error));
  }
  return bus;
}

SessionBus::SessionBus(SessionBus&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      given_up_(other.given_up_),
      address_(std::move(other.address_)),
      at_bridge_(std::move(other.at_bridge_)) {}

SessionBus::~SessionBus() {
  if (connection_ != nullptr) g_object_unref(connection_);
}

void SessionBus::give_up(const std::string& why) {
  given_up_ = true;
  log::warn(kLogTarget,
            "{}; program tek örnek koruması olmadan, tek başına açılıyor (ikinci bir başlatma bu pencereyi öne "
            "getirmez, ayrı bir örnek açar)",
            why);
  config::pin_key_store_session_bus();
  if (connection_ != nullptr) {
    // A bus that connected but does not answer: nothing is to wait on it any more. The shared connection ends
    // the process when it closes unless told otherwise.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  g_setenv(kAddressVariable, std::string(kNoSessionBus).c_str(), TRUE);
  // Assistive technologies reach the desktop through that bus: without it GTK's bridge to them has nothing to
  // find, and says so on every start.
  g_setenv(kAtBridgeVariable, "1", TRUE);
}

Result<GtkApplication*> SessionBus::register_application(const std::string& id, std::chrono::milliseconds limit) {
  if (!given_up_) {
    GtkApplication* unique = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    bool registered = false;
    bool passed = false;
    {
      Deadline deadline(limit);
      registered = g_application_register(G_APPLICATION(unique), deadline.cancellable(), &error);
      passed = deadline.passed();
    }
    if (registered) {
      g_object_unref(connection_);
      connection_ = nullptr;
      return unique;
    }
    g_object_unref(unique);
    if (passed) {
      take_message(error);
      give_up(fmt::format("oturum D-Bus'ı uygulamanın adını {} saniye içinde vermedi", whole_seconds(limit)));
    } else {
      give_up("uygulamanın adı oturum D-Bus'ında alınamadı: " + take_message(error));
    }
  }
  // No bus to reach now: GApplication goes on without one, an instance of its own.
  GtkApplication* alone = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(alone), nullptr, &error)) {
    g_object_unref(alone);
    return fail("uygulama kaydedilemedi: {}", take_message(error));
  }
  return alone;
}

void SessionBus::restore_environment() const {
  if (!given_up_) return;
  put_back(kAddressVariable, address_);
  put_back(kAtBridgeVariable, at_bridge_);
}

}  // namespace morvika::app::shell
