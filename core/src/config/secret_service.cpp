// The Secret Service client, spoken directly over D-Bus (GIO's GDBus) so that every step has a time limit
// and nothing shows a prompt unless the user asked: a client library that unlocks by itself would put the
// desktop's password dialog in front of a start or a pairing and wait on it without end. Each operation
// opens a private connection of its own (never the process's shared session bus, which a bus that hangs
// would take with it), an encrypted session (config/secret_transfer.hpp: nothing that watches the bus reads
// the token), does its few calls and closes. Only a service that does not know the encrypted session gets a
// "plain" one, and the log says so once. GLib stays inside this file.
#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "config/secret_store.hpp"
#include "config/secret_transfer.hpp"
#include "logging/log.hpp"
#include "util/crypto.hpp"

namespace morvika::config {
namespace {

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kSessionInterface = "org.freedesktop.Secret.Session";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kNoPrompt = "/";
// One D-Bus call; the caller's own bound (KeyringTokenStore) covers the whole operation.
constexpr int kCallTimeoutMs = 3000;

constexpr std::string_view kLogTarget = "durnavi_agent_core::config::secret_store";
constexpr const char* kNotSupported = "org.freedesktop.DBus.Error.NotSupported";

constexpr std::string_view kLocked = "anahtarlık kilitli";
constexpr std::string_view kSilent = "anahtar deposu yanıt vermiyor";

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

std::mutex pinned_bus_mutex;
// Set once the key store's bus has been pinned; the inner value is that bus, or none when there was none.
std::optional<std::optional<std::string>> pinned_bus;

// The session bus's address, without ever autolaunching one (X11) or waiting for it.
std::optional<std::string> session_bus_address() {
  {
    std::lock_guard lock(pinned_bus_mutex);
    if (pinned_bus) return *pinned_bus;
  }
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return std::string(address);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return "unix:path=" + socket;
}

// The reason a call failed, in the words the frame shows. What the bus or the service said in words of its
// own (GLib's, in English) stays behind it as the cause, for the log.
Error take_error(GError* error) {
  std::string text;
  if (error == nullptr) return Error("anahtar deposu hatası");
  gchar* remote = g_dbus_error_get_remote_error(error);
  std::string remote_name = remote != nullptr ? remote : "";
  g_free(remote);
  if (remote_name == "org.freedesktop.Secret.Error.IsLocked") {
    text = kLocked;
  } else if (remote_name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
             remote_name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    text = "anahtar deposu hizmeti çalışmıyor";
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    text = kSilent;
  } else {
    if (!remote_name.empty()) g_dbus_error_strip_remote_error(error);
    std::string detail = error->message != nullptr ? error->message : "";
    if (!remote_name.empty()) detail = fmt::format("{} ({})", detail, remote_name);
    g_error_free(error);
    return Error("anahtar deposu beklenmeyen bir yanıt verdi", Error(std::move(detail)));
  }
  g_error_free(error);
  return Error(std::move(text));
}

std::string path_text(GVariant* v) { return g_variant_get_string(v, nullptr); }

std::atomic<bool> plain_session_notice_given{false};

// Said once per process: the token then crosses the session bus as it is.
void plain_session_notice() {
  if (!plain_session_notice_given.exchange(true))
    log::warn(kLogTarget,
              "anahtar deposu şifreli oturumu ({}) desteklemiyor; cihaz anahtarı oturum D-Bus'ında şifresiz "
              "(plain oturum) aktarılıyor",
              kEncryptedSessionAlgorithm);
}

Bytes byte_array(GVariant* v) {
  gsize size = 0;
  const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(v, &size, 1));
  return Bytes(data, data + size);
}

GVariant* new_byte_array(ByteView bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// A session with the service: encrypted, or "plain" where the service knows nothing else.
struct Session {
  std::string path;
  std::optional<SessionCipher> cipher;

  // The (parameters, value) pair a secret travels as.
  Result<SealedSecret> seal(std::string_view secret) const {
    if (cipher) return cipher->seal(secret);
    return SealedSecret{{}, Bytes(secret.begin(), secret.end())};
  }
  Result<std::string> open(GVariant* parameters, GVariant* value) const {
    Bytes plain = cipher ? TRY(cipher->open(byte_array(parameters), byte_array(value))) : byte_array(value);
    std::string out(plain.begin(), plain.end());
    secure_zero(plain);
    return out;
  }
};

// One operation's connection and cancellation; closed when it goes.
class Call {
 public:
  Call(std::string address, std::stop_token stop)
      : address_(std::move(address)), stop_(stop), cancellable_(g_cancellable_new()) {
    GCancellable* c = cancellable_;
    on_stop_.emplace(std::move(stop), [c] { g_cancellable_cancel(c); });
  }
  ~Call() {
    if (bus_ != nullptr) {
      (void)g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    on_stop_.reset();
    g_object_unref(cancellable_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Status connect() {
    // The handshake has no time limit of its own: a bus that takes the connection and never speaks would
    // hold this call until the caller gave up. It gets the limit of one call.
    GCancellable* cancellable = cancellable_;
    auto fired = std::make_shared<std::atomic<bool>>(false);
    std::jthread watchdog([cancellable, fired](std::stop_token connected) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait_for(lock, connected, std::chrono::milliseconds(kCallTimeoutMs), [] { return false; });
      if (connected.stop_requested()) return;
      fired->store(true);
      g_cancellable_cancel(cancellable);
    });
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, &error);
    watchdog.request_stop();
    watchdog.join();
    // Connected just as the limit ran out: the calls that follow keep their own limits.
    if (bus_ != nullptr && fired->load() && !stop_.stop_requested()) g_cancellable_reset(cancellable_);
    if (bus_ == nullptr) {
      Error why = take_error(error).wrap("oturum D-Bus'ina baglanilamadi");
      // A bus that took the connection and never finished its handshake is a store that did not answer, and
      // staff are told just that, as when the caller's own limit ends the wait first (the two limits are the
      // same, so on a busy machine either may): the handshake stays behind it, for the log.
      if (fired->load())
        return fail(Error(std::string(kSilent),
                          Error("oturum D-Bus'ina baglanilamadi",
                                Error(fmt::format("el sıkışma {} sn içinde bitmedi", kCallTimeoutMs / 1000)))));
      return fail(std::move(why));
    }
    return {};
  }

  // `remote_error`, when given, receives the D-Bus name of the error the service answered with.
  Result<Variant> call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
                       const char* reply_type, std::string* remote_error = nullptr) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kBusName, path.c_str(), interface, method, parameters,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                  cancellable_, &error);
    if (reply == nullptr) {
      if (remote_error != nullptr && error != nullptr) {
        gchar* name = g_dbus_error_get_remote_error(error);
        *remote_error = name != nullptr ? name : "";
        g_free(name);
      }
      return fail(take_error(error));
    }
    return Variant(reply);
  }

  // An encrypted session, or a "plain" one when the service does not support encryption.
  Result<Session> open_session() {
    Modp1024Key own = TRY_CTX(Modp1024Key::generate(), "şifreli oturum kurulamadı");
    std::string refusal;
    auto reply = call(kServicePath, kServiceInterface, "OpenSession",
                      g_variant_new("(sv)", kEncryptedSessionAlgorithm.data(),
                                    new_byte_array(own.public_value())),
                      "(vo)", &refusal);
    if (!reply) {
      if (refusal != kNotSupported) return fail(std::move(reply.error()));
      plain_session_notice();
      Variant plain = TRY(call(kServicePath, kServiceInterface, "OpenSession",
                               g_variant_new("(sv)", kPlainSessionAlgorithm.data(), g_variant_new_string("")),
                               "(vo)"));
      return Session{child_path(plain.get(), 1), std::nullopt};
    }
    Session session{child_path(reply->get(), 1), std::nullopt};
    GVariant* boxed = g_variant_get_child_value(reply->get(), 0);
    GVariant* output = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    auto cipher = g_variant_is_of_type(output, G_VARIANT_TYPE_BYTESTRING)
                      ? SessionCipher::agree(own, byte_array(output))
                      : fail("anahtar deposunun oturum yanıtı anlaşılmadı");
    g_variant_unref(output);
    if (!cipher) {
      close_session(session);
      return fail(std::move(cipher.error()).wrap("şifreli oturum kurulamadı"));
    }
    session.cipher = std::move(*cipher);
    return session;
  }

  static std::string child_path(GVariant* tuple, gsize index) {
    GVariant* path = g_variant_get_child_value(tuple, index);
    std::string out = path_text(path);
    g_variant_unref(path);
    return out;
  }

  void close_session(const Session& session) { (void)call(session.path, kSessionInterface, "Close", nullptr, "()"); }

  struct Found {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;
  };

  Result<Found> search(const std::string& service, const std::string& user) {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "user", user.c_str());
    Variant reply = TRY(call(kServicePath, kServiceInterface, "SearchItems", g_variant_new("(a{ss})", &attributes),
                             "(aoao)"));
    Found found;
    for (int i = 0; i < 2; ++i) {
      GVariant* list = g_variant_get_child_value(reply.get(), static_cast<gsize>(i));
      GVariantIter iter;
      g_variant_iter_init(&iter, list);
      const gchar* path = nullptr;
      while (g_variant_iter_next(&iter, "&o", &path)) (i == 0 ? found.unlocked : found.locked).emplace_back(path);
      g_variant_unref(list);
    }
    return found;
  }

  // The prompt a call handed back is not run: only unlock() shows one, when the user asked.
  void dismiss(const std::string& prompt) {
    if (prompt != kNoPrompt) (void)call(prompt, kPromptInterface, "Dismiss", nullptr, "()");
  }

  // Shows the prompt and waits for its answer, at most `limit`. True when the user went through with it.
  Result<bool> run_prompt(const std::string& prompt, std::chrono::milliseconds limit) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    struct Outcome {
      bool completed = false;
      bool dismissed = true;
      std::optional<std::string> odd_type;  // the type of a Completed signal that is not "(bv)"
    } outcome;
    guint subscription = g_dbus_connection_signal_subscribe(
        bus_, nullptr, kPromptInterface, "Completed", prompt.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          out->completed = true;
          // An answer of another shape cannot say the user went through with it: a failed prompt.
          if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) {
            out->odd_type = parameters != nullptr ? g_variant_get_type_string(parameters) : "()";
            return;
          }
          gboolean dismissed = TRUE;
          GVariant* result = nullptr;
          g_variant_get(parameters, "(bv)", &dismissed, &result);
          if (result != nullptr) g_variant_unref(result);
          out->dismissed = dismissed == TRUE;
        },
        &outcome, nullptr);

    Result<bool> answer = [&]() -> Result<bool> {
      TRY(call(prompt, kPromptInterface, "Prompt", g_variant_new("(s)", ""), "()"));
      // Woken by the answer, by the deadline or by the caller giving up.
      GSource* deadline = g_timeout_source_new(static_cast<guint>(limit.count()));
      g_source_set_callback(deadline, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
      g_source_attach(deadline, context);
      GSource* cancelled = g_cancellable_source_new(cancellable_);
      GCancellableSourceFunc wake = [](GCancellable*, gpointer) -> gboolean { return G_SOURCE_CONTINUE; };
      // GLib's documented way: a cancellable source's callback goes in as a plain source function.
      g_source_set_callback(cancelled, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(wake)), nullptr,
                            nullptr);
      g_source_attach(cancelled, context);
      const auto until = std::chrono::steady_clock::now() + limit;
      while (!outcome.completed && !g_cancellable_is_cancelled(cancellable_) &&
             std::chrono::steady_clock::now() < until)
        g_main_context_iteration(context, TRUE);
      g_source_destroy(deadline);
      g_source_unref(deadline);
      g_source_destroy(cancelled);
      g_source_unref(cancelled);
      if (!outcome.completed) {
        dismiss(prompt);
        return fail("kilit açma isteği yanıtlanmadı");
      }
      if (outcome.odd_type)
        return fail(Error("anahtarlığın kilidi açılmadı",
                          Error(fmt::format("kilit açma isteğinin yanıtı beklenmeyen türde: {}", *outcome.odd_type))));
      return !outcome.dismissed;
    }();

    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    // Signals already queued for the subscription hold the outcome's address: let them run out first.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
  }

 private:
  std::string address_;
  std::stop_token stop_;
  GCancellable* cancellable_;
  GDBusConnection* bus_ = nullptr;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

class SecretServiceEntry final : public SecretEntry {
 public:
  SecretServiceEntry(std::string address, std::string service, std::string user, std::stop_token stop)
      : address_(std::move(address)), service_(std::move(service)), user_(std::move(user)), stop_(std::move(stop)) {}

  Result<std::optional<std::string>> get_password() override {
    Call c(address_, stop_);
    TRY(c.connect());
    Call::Found found = TRY(c.search(service_, user_));
    if (found.unlocked.empty()) {
      if (!found.locked.empty()) return fail(std::string(kLocked));
      return std::optional<std::string>();
    }
    Session session = TRY(c.open_session());
    auto secret = read_secret(c, found.unlocked.front(), session);
    c.close_session(session);
    return secret;
  }

  Status set_password(std::string_view password) override {
    Call c(address_, stop_);
    TRY(c.connect());
    Variant alias = TRY(c.call(kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)"));
    GVariant* path = g_variant_get_child_value(alias.get(), 0);
    std::string collection = path_text(path);
    g_variant_unref(path);
    // Making a keyring, like opening a locked one, would ask the user for a password.
    if (collection == kNoPrompt) return fail("varsayılan anahtarlık yok");
    Variant locked = TRY(c.call(collection, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", kCollectionInterface, "Locked"), "(v)"));
    GVariant* boxed = g_variant_get_child_value(locked.get(), 0);
    GVariant* value = g_variant_get_variant(boxed);
    bool is_locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(boxed);
    if (is_locked) return fail(std::string(kLocked));

    Session session = TRY(c.open_session());
    auto sealed = session.seal(password);
    if (!sealed) {
      c.close_session(session);
      return fail(std::move(sealed.error()).wrap("şifreli oturum kurulamadı"));
    }
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service_.c_str());
    // Exactly the two attributes earlier versions wrote (through libsecret, without a schema attribute), so
    // that replacing finds their item.
    g_variant_builder_add(&attributes, "{ss}", "user", user_.c_str());
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    std::string label = fmt::format("{}@{}", user_, service_);
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          g_variant_builder_end(&attributes));
    GVariant* secret = g_variant_new("(o@ay@ays)", session.path.c_str(), new_byte_array(sealed->parameters),
                                     new_byte_array(sealed->value), "text/plain");
    secure_zero(sealed->value);
    auto created = c.call(collection, kCollectionInterface, "CreateItem",
                          g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&properties), secret, TRUE),
                          "(oo)");
    c.close_session(session);
    if (!created) return fail(std::move(created.error()));
    GVariant* prompt_path = g_variant_get_child_value(created->get(), 1);
    std::string prompt = path_text(prompt_path);
    g_variant_unref(prompt_path);
    if (prompt != kNoPrompt) {
      c.dismiss(prompt);
      return fail("anahtar deposu onay istiyor");
    }
    GVariant* item_path = g_variant_get_child_value(created->get(), 0);
    std::string item = path_text(item_path);
    g_variant_unref(item_path);
    // Any other item under the same attributes (written by another tool) would make the next read a guess.
    if (auto found = c.search(service_, user_)) {
      for (const auto& other : found->unlocked)
        if (other != item) (void)c.call(other, kItemInterface, "Delete", nullptr, "(o)");
    }
    return {};
  }

  Result<bool> delete_credential() override {
    Call c(address_, stop_);
    TRY(c.connect());
    Call::Found found = TRY(c.search(service_, user_));
    bool deleted = false;
    for (const auto& item : found.unlocked) {
      Variant reply = TRY(c.call(item, kItemInterface, "Delete", nullptr, "(o)"));
      GVariant* prompt_path = g_variant_get_child_value(reply.get(), 0);
      std::string prompt = path_text(prompt_path);
      g_variant_unref(prompt_path);
      if (prompt != kNoPrompt) {
        c.dismiss(prompt);
        return fail("anahtar deposu onay istiyor");
      }
      deleted = true;
    }
    if (!found.locked.empty()) return fail(std::string(kLocked));
    return deleted;
  }

  Status unlock(std::chrono::milliseconds limit) override {
    Call c(address_, stop_);
    TRY(c.connect());
    Call::Found found = TRY(c.search(service_, user_));
    if (found.locked.empty()) return {};
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
    for (const auto& item : found.locked) g_variant_builder_add(&objects, "o", item.c_str());
    Variant reply = TRY(c.call(kServicePath, kServiceInterface, "Unlock", g_variant_new("(ao)", &objects), "(aoo)"));
    GVariant* prompt_path = g_variant_get_child_value(reply.get(), 1);
    std::string prompt = path_text(prompt_path);
    g_variant_unref(prompt_path);
    if (prompt == kNoPrompt) return {};
    bool unlocked = TRY(c.run_prompt(prompt, limit));
    if (!unlocked) return fail("anahtarlığın kilidi açılmadı");
    return {};
  }

 private:
  Result<std::optional<std::string>> read_secret(Call& c, const std::string& item, const Session& session) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&items, "o", item.c_str());
    Variant reply = TRY(c.call(kServicePath, kServiceInterface, "GetSecrets",
                               g_variant_new("(aoo)", &items, session.path.c_str()), "(a{o(oayays)})"));
    GVariant* secrets = g_variant_get_child_value(reply.get(), 0);
    GVariant* secret = g_variant_lookup_value(secrets, item.c_str(), G_VARIANT_TYPE("(oayays)"));
    g_variant_unref(secrets);
    // Locked again between the search and the read.
    if (secret == nullptr) return fail(std::string(kLocked));
    // A secret is opened only with the session it was sealed for, and that must be the one opened here: the
    // value of any other session (another client's, or none at all) is not ours to take.
    std::string from = Call::child_path(secret, 0);
    if (from != session.path) {
      g_variant_unref(secret);
      return fail(Error("anahtar deposu beklenmeyen bir yanıt verdi",
                        Error(fmt::format("sır başka bir oturumdan geldi: {} (açılan oturum: {})", from,
                                          session.path))));
    }
    GVariant* parameters = g_variant_get_child_value(secret, 1);
    GVariant* value = g_variant_get_child_value(secret, 2);
    auto out = session.open(parameters, value);
    g_variant_unref(parameters);
    g_variant_unref(value);
    g_variant_unref(secret);
    return std::optional<std::string>(TRY(std::move(out)));
  }

  std::string address_;
  std::string service_;
  std::string user_;
  std::stop_token stop_;
};

class SecretServiceStore final : public SecretStore {
 public:
  Result<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view user,
                                            std::stop_token stop) override {
    auto address = session_bus_address();
    if (!address) return fail("oturum D-Bus'i yok (DBUS_SESSION_BUS_ADDRESS tanimsiz)");
    return std::unique_ptr<SecretEntry>(
        std::make_unique<SecretServiceEntry>(*address, std::string(service), std::string(user), std::move(stop)));
  }
};

}  // namespace

void pin_key_store_session_bus() {
  std::optional<std::string> address = session_bus_address();
  std::lock_guard lock(pinned_bus_mutex);
  pinned_bus.emplace(std::move(address));
}

std::shared_ptr<SecretStore> secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

void reset_plain_session_notice_for_testing() {
  plain_session_notice_given = false;
}

void unpin_key_store_session_bus_for_testing() {
  std::lock_guard lock(pinned_bus_mutex);
  pinned_bus.reset();
}

}  // namespace morvika::config
