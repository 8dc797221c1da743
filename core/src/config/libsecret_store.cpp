// The Secret Service client. GLib stays inside this file.
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

#include "config/secret_store.hpp"

namespace morvika::config {
namespace {

// Our items carry the two attributes by which the token is known; the schema name is not matched, so an
// item written by another client with the same attributes is found too.
const SecretSchema* token_schema() {
  static const SecretSchema schema = {
      "com.zelvano.morvika.DeviceToken",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

Error take_error(GError* error, std::string_view what) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(what);
  if (error != nullptr) g_error_free(error);
  return Error(std::move(text));
}

// GLib would otherwise try to autolaunch a bus (X11) and wait on it; a till without a desktop session must
// fall back to the file at once.
bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

Status connect_session_bus() {
  if (!session_bus_configured()) return fail("oturum D-Bus'i yok (DBUS_SESSION_BUS_ADDRESS tanimsiz)");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr)
    return fail(take_error(error, "oturum D-Bus'ina baglanilamadi").wrap("oturum D-Bus'ina baglanilamadi"));
  // The shared connection would end the whole process when the bus goes away; the till outlives a bus.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);
  return {};
}

class LibsecretEntry final : public SecretEntry {
 public:
  LibsecretEntry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

  Result<std::optional<std::string>> get_password() override {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(token_schema(), nullptr, &error, "service", service_.c_str(), "user",
                                               user_.c_str(), nullptr);
    if (error != nullptr) return fail(take_error(error, "gizli depo okunamadi"));
    if (value == nullptr) return std::optional<std::string>();
    std::string out(value);
    secret_password_free(value);
    return std::optional<std::string>(std::move(out));
  }

  Status set_password(std::string_view password) override {
    std::string label = fmt::format("{}@{}", user_, service_);
    std::string secret(password);
    GError* error = nullptr;
    gboolean ok =
        secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                   &error, "service", service_.c_str(), "user", user_.c_str(), nullptr);
    secure_zero(secret);
    if (!ok || error != nullptr) return fail(take_error(error, "gizli depoya yazilamadi"));
    return {};
  }

  Result<bool> delete_credential() override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(token_schema(), nullptr, &error, "service", service_.c_str(), "user",
                                                  user_.c_str(), nullptr);
    if (error != nullptr) return fail(take_error(error, "gizli depodan silinemedi"));
    return removed == TRUE;
  }

 private:
  std::string service_;
  std::string user_;
};

class LibsecretStore final : public SecretStore {
 public:
  Result<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view user) override {
    TRY(connect_session_bus());
    return std::unique_ptr<SecretEntry>(std::make_unique<LibsecretEntry>(std::string(service), std::string(user)));
  }
};

}  // namespace

std::shared_ptr<SecretStore> libsecret_store() {
  return std::make_shared<LibsecretStore>();
}

}  // namespace morvika::config
