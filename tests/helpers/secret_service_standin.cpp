// A stand-in for the desktop's key store, for tests: a small Secret Service that owns
// org.freedesktop.secrets on the session bus named by DBUS_SESSION_BUS_ADDRESS (a private bus the test
// started) and keeps its items in memory.
//
//   morvika-secret-standin [--silent] [--odd-replies] [--locked] [--no-default] [--plain-only] [--token TEXT]
//                          [--token-file PATH] [--foreign-session] [--prompt never|dismiss|unlock|odd]
//
//   --silent      takes every call and never answers it, as a store that hangs
//   --odd-replies answers SearchItems with a body of another type ("(s)"), as a store that speaks the
//                 protocol its own way
//   --locked      the keyring starts locked: its items can be found but not read, written or deleted, and
//                 Unlock answers with a prompt
//   --no-default  there is no default keyring (making one would need a prompt)
//   --plain-only  knows only "plain" sessions, as some key stores do; otherwise encrypted sessions
//                 (config/secret_transfer.hpp) are open too
//   --token TEXT  an item holding TEXT under the device token's attributes is there from the start
//   --token-file PATH
//                 the same with the bytes of the file at PATH, for a value no command line carries (a NUL,
//                 a mebibyte)
//   --foreign-session
//                 GetSecrets hands each secret over sealed for the asking session but labelled with the
//                 path of a session the client never opened
//   --prompt      what a prompt does when shown: never answers (the default), is dismissed at once, unlocks
//                 the keyring at once, or answers at once with a Completed signal of another type ("(s)")
//
// Standard output, one line each, flushed: "ready" once the name is owned; "call <Member>" for every method
// call received; "session <algorithm>" for every session opened; "received <hex>" and "sent <hex>" with the
// bytes of every secret's value as they crossed the bus (CreateItem, GetSecrets); "unlocked" and "locked" after SIGUSR1 and SIGUSR2, which unlock and lock the keyring; "mark"
// after SIGHUP, so that a test knows it has read every line of the calls answered before it asked. SIGTERM
// ends it.
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/secret_transfer.hpp"
#include "util/ids.hpp"

namespace {

using morvika::Bytes;
using morvika::config::SessionCipher;

// Root object of the service; new_path() puts session and prompt paths beneath it.
constexpr const char* kRoot = "/org/freedesktop/secrets";
// The only collection there is. Item paths are built beneath it, and ReadAlias answers with it
// whatever alias is asked for.
constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";

// GDBus checks incoming arguments and ordinary replies against this description. The handlers can
// therefore unpack their arguments without checking the outer types, and a new method has to be
// declared here before a call to it reaches them.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="Lock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="locked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Locked" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
    <property name="Locked" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window-id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
</node>
)xml";

// Consulted only when a client calls Prompt on a prompt object; a call to Dismiss completes the
// prompt as dismissed in every mode.
enum class PromptMode { never, dismiss, unlock, odd };

// One stored secret. Its object path is the key in State::items, not a field here.
struct Item {
  std::map<std::string, std::string> attributes;
  // The value after decryption. It is sealed anew for each session that reads it, and may hold NUL
  // bytes.
  std::string secret;
  // GDBus registration id, needed to take the object off the bus when the item is deleted.
  guint registration = 0;
};

// Everything the handlers share. Method calls and the Unix signal callbacks are both dispatched by
// the one main loop, so they run one after another and need no lock.
struct State {
  bool silent = false;
  bool odd_replies = false;
  // One flag for the whole keyring: the collection and all items are locked or unlocked together.
  bool locked = false;
  bool has_default = true;
  bool plain_only = false;
  bool foreign_session = false;
  // Tells a name that was lost after being owned from one that was never obtained; main() ends
  // with a different exit status for each.
  bool owned = false;
  PromptMode prompt = PromptMode::never;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::map<std::string, Item> items;  // by object path
  std::map<std::string, guint> others;  // sessions and prompts by object path
  // Three cases: a path not in the map is no open session, an entry without a cipher is a plain
  // session, and an entry with one is encrypted.
  std::map<std::string, std::optional<SessionCipher>> sessions;  // by object path; none: "plain"
  // Shared by items, sessions and prompts and only ever counted up, so a path is not used again
  // after its object is gone.
  int next_id = 1;
  // Calls taken in silent mode, each with a reference of its own, released when the main loop
  // ends.
  std::vector<GDBusMethodInvocation*> held;
  GMainLoop* loop = nullptr;
} state;

// The flush matters because standard output is fully buffered when it is a pipe: without it a test
// waiting for a line such as "ready" would not see it.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The result points into state.node, so the introspection must be parsed before the first call and
// must outlive every registered object.
const GDBusInterfaceInfo* interface(const char* name) {
  return g_dbus_node_info_lookup_interface(state.node, name);
}

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                 GDBusMethodInvocation*, gpointer);
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer);
// No property setter: the introspection declares only readable properties.
const GDBusInterfaceVTable kVTable = {method_call, get_property, nullptr, {}};

// Puts an object on the bus and returns its registration id. All objects share kVTable, so
// method_call() has to tell them apart by interface and path.
guint expose(const std::string& path, const char* name) {
  return g_dbus_connection_register_object(state.bus, path.c_str(), const_cast<GDBusInterfaceInfo*>(interface(name)),
                                           &kVTable, nullptr, nullptr, nullptr);
}

// With next_id at 3, new_path("session") gives /org/freedesktop/secrets/session/3 and leaves
// next_id at 4.
std::string new_path(const char* kind) {
  return std::string(kRoot) + "/" + kind + "/" + std::to_string(state.next_id++);
}

// Stores an item and registers it on the bus. It does not look for an item with equal attributes;
// replacing is decided in collection_call().
std::string add_item(std::map<std::string, std::string> attributes, std::string secret) {
  std::string path = std::string(kCollection) + "/" + std::to_string(state.next_id++);
  Item item{std::move(attributes), std::move(secret), 0};
  item.registration = expose(path, "org.freedesktop.Secret.Item");
  state.items.emplace(path, std::move(item));
  return path;
}

// The prompt is registered before the caller sends its path in a reply, so the client can call
// Prompt on it as soon as it has the answer.
std::string add_prompt() {
  std::string path = new_path("prompt");
  state.others[path] = expose(path, "org.freedesktop.Secret.Prompt");
  return path;
}

// Emits Completed for a prompt. When it was not dismissed, the result lists every stored item,
// whichever objects the client had asked to unlock. The caller sets state.locked; this only
// reports.
void complete_prompt(const char* path, bool dismissed) {
  GVariantBuilder unlocked;
  // The concrete array type lets the builder end with no elements, as it does for a dismissed
  // prompt.
  g_variant_builder_init(&unlocked, G_VARIANT_TYPE("ao"));
  if (!dismissed)
    for (const auto& [item, _] : state.items) g_variant_builder_add(&unlocked, "o", item.c_str());
  g_dbus_connection_emit_signal(state.bus, nullptr, path, "org.freedesktop.Secret.Prompt", "Completed",
                                g_variant_new("(bv)", dismissed, g_variant_builder_end(&unlocked)), nullptr);
}

// Returns a floating variant, which the g_variant_new() call it is passed to takes over. An empty
// list gives a valid empty array.
GVariant* paths(const std::vector<std::string>& list) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
  for (const auto& p : list) g_variant_builder_add(&b, "o", p.c_str());
  return g_variant_builder_end(&b);
}

// Answers with a D-Bus error and uses up the invocation, so a handler must return right after it
// and not reply again.
void refuse(GDBusMethodInvocation* call, const char* error, const char* text) {
  g_dbus_method_invocation_return_dbus_error(call, error, text);
}

// Copies the bytes out, so the result stays valid after the variant is released. The variant must
// be an array of single bytes; an empty one gives empty Bytes.
Bytes byte_array(GVariant* v) {
  gsize size = 0;
  const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(v, &size, 1));
  return Bytes(data, data + size);
}

// Copies the bytes into a floating variant, which the container it is added to takes over.
GVariant* new_byte_array(const Bytes& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// Negotiates a session: the algorithm decides the output and the cipher, and only a successful
// negotiation registers a path and records the session. An output still null after the branches
// means the algorithm was not accepted, which is also how --plain-only turns down the encrypted
// one.
void open_session(GVariant* args, GDBusMethodInvocation* call) {
  const gchar* algorithm = nullptr;
  GVariant* input = nullptr;
  // The algorithm is borrowed from args, while the input is a new reference that each way out has
  // to release.
  g_variant_get(args, "(&sv)", &algorithm, &input);
  std::string name = algorithm;
  std::optional<SessionCipher> cipher;
  GVariant* output = nullptr;
  if (name == morvika::config::kEncryptedSessionAlgorithm && !state.plain_only) {
    // The introspection says only that the input is a variant, so its content can be of any type
    // and has to be checked before byte_array() reads it.
    if (!g_variant_is_of_type(input, G_VARIANT_TYPE_BYTESTRING)) {
      g_variant_unref(input);
      return refuse(call, "org.freedesktop.DBus.Error.InvalidArgs", "the input is not a public key");
    }
    // A fresh key pair for each session. A failure to generate it and a failure to agree with the
    // client's key both end up in agreed and are refused in the same way.
    auto own = morvika::Modp1024Key::generate();
    auto agreed = own ? SessionCipher::agree(*own, byte_array(input)) : morvika::fail(own.error());
    if (!agreed) {
      g_variant_unref(input);
      return refuse(call, "org.freedesktop.DBus.Error.InvalidArgs", agreed.error().chain().c_str());
    }
    cipher = std::move(*agreed);
    // The client needs this public half to derive the same session key.
    output = new_byte_array(own->public_value());
  } else if (name == morvika::config::kPlainSessionAlgorithm) {
    output = g_variant_new_string("");
  }
  g_variant_unref(input);
  if (output == nullptr) return refuse(call, "org.freedesktop.DBus.Error.NotSupported", "algorithm not supported");
  std::string path = new_path("session");
  state.others[path] = expose(path, "org.freedesktop.Secret.Session");
  // For a plain session the cipher is still empty here, and that empty entry is what marks the
  // session as plain.
  state.sessions.emplace(path, std::move(cipher));
  say("session " + name);
  g_dbus_method_invocation_return_value(call, g_variant_new("(vo)", output, path.c_str()));
}

// Null means no such session; a non-null result may still point to an empty optional, which means
// plain. Callers have to test both levels. The pointer holds until the session is closed.
const std::optional<SessionCipher>* session_of(const char* path) {
  auto it = state.sessions.find(path);
  return it == state.sessions.end() ? nullptr : &it->second;
}

void service_call(const std::string& member, GVariant* args, GDBusMethodInvocation* call) {
  if (member == "OpenSession") return open_session(args, call);
  if (member == "SearchItems" && state.odd_replies) {
    // Sent as it is: the invocation's own reply would be checked against the introspection first.
    GDBusMessage* reply = g_dbus_message_new_method_reply(g_dbus_method_invocation_get_message(call));
    g_dbus_message_set_body(reply, g_variant_new("(s)", "beklenmedik"));
    g_dbus_connection_send_message(state.bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    // Sending does not take over the message, so the reference made above is dropped here.
    g_object_unref(reply);
    // The usual reply functions use up the invocation. This path goes round them, so it has to
    // release it itself.
    g_object_unref(call);
    return;
  }
  if (member == "SearchItems") {
    GVariantIter* iter = nullptr;
    g_variant_get(args, "(a{ss})", &iter);
    // The attributes are copied first because each item is compared with the whole set.
    std::map<std::string, std::string> wanted;
    const gchar *key = nullptr, *value = nullptr;
    while (g_variant_iter_next(iter, "{&s&s}", &key, &value)) wanted[key] = value;
    g_variant_iter_free(iter);
    std::vector<std::string> found;
    for (const auto& [path, item] : state.items) {
      // An item matches when it has every wanted attribute with the same value; further attributes
      // of its own do not matter. Asking for user=device_token alone finds an item that also has a
      // service attribute, and asking for nothing finds them all.
      bool all = true;
      for (const auto& [k, v] : wanted) {
        auto it = item.attributes.find(k);
        all = all && it != item.attributes.end() && it->second == v;
      }
      if (all) found.push_back(path);
    }
    std::vector<std::string> none;
    // All matches go into one list: the first while the keyring is unlocked, the second while it
    // is locked. A locked item is thus still reported as found.
    return g_dbus_method_invocation_return_value(
        call, g_variant_new("(@ao@ao)", paths(state.locked ? none : found), paths(state.locked ? found : none)));
  }
  if (member == "GetSecrets") {
    GVariantIter* iter = nullptr;
    const gchar* session = nullptr;
    g_variant_get(args, "(ao&o)", &iter, &session);
    const auto* cipher = session_of(session);
    // Without a session there is no telling how to encode the secrets, so the whole call is
    // refused.
    if (cipher == nullptr) {
      g_variant_iter_free(iter);
      return refuse(call, "org.freedesktop.Secret.Error.NoSession", "no such session");
    }
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a{o(oayays)}"));
    const gchar* path = nullptr;
    while (g_variant_iter_next(iter, "&o", &path)) {
      auto it = state.items.find(path);
      // Unknown and locked items are left out rather than refused, so a locked keyring answers
      // with an empty dictionary.
      if (it == state.items.end() || state.locked) continue;
      const std::string& secret = it->second.secret;
      // This is the plain form, with no parameters and the bytes as stored; the next step replaces
      // it when the session has a cipher.
      morvika::config::SealedSecret sealed{{}, Bytes(secret.begin(), secret.end())};
      if (*cipher) sealed = (*cipher)->seal(secret).value();
      // Logged after sealing: in an encrypted session the line shows ciphertext, in a plain one
      // the secret itself.
      say("sent " + morvika::hex_encode(sealed.value.data(), sealed.value.size()));
      // Only the label changes. The value is still sealed with the asking session's key, so a
      // client notices the difference only by comparing the path.
      const char* labelled = state.foreign_session ? "/org/freedesktop/secrets/session/baskasi" : session;
      g_variant_builder_add(&out, "{o(o@ay@ays)}", path, labelled, new_byte_array(sealed.parameters),
                            new_byte_array(sealed.value), "text/plain");
    }
    g_variant_iter_free(iter);
    return g_dbus_method_invocation_return_value(call, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&out)));
  }
  if (member == "ReadAlias") {
    // In this protocol the path "/" stands for no object, here no default collection.
    return g_dbus_method_invocation_return_value(call, g_variant_new("(o)", state.has_default ? kCollection : "/"));
  }
  if (member == "Unlock") {
    GVariant* objects = g_variant_get_child_value(args, 0);
    // Nothing to unlock: the requested objects come back as unlocked, and "/" says that no prompt
    // is needed.
    if (!state.locked) return g_dbus_method_invocation_return_value(call, g_variant_new("(@aoo)", objects, "/"));
    g_variant_unref(objects);
    // The keyring stays locked at this point. Only a prompt completed in unlock mode, or SIGUSR1,
    // changes that.
    return g_dbus_method_invocation_return_value(
        call, g_variant_new("(@aoo)", paths({}), add_prompt().c_str()));
  }
  if (member == "Lock") {
    // Locks the whole keyring whatever objects were named, and reports those named as locked.
    state.locked = true;
    GVariant* objects = g_variant_get_child_value(args, 0);
    return g_dbus_method_invocation_return_value(call, g_variant_new("(@aoo)", objects, "/"));
  }
  refuse(call, "org.freedesktop.DBus.Error.UnknownMethod", member.c_str());
}

// Handles CreateItem: unpacks the properties and the secret, decrypts the value for its session,
// then replaces a matching item or adds a new one.
void collection_call(const std::string& member, GVariant* args, GDBusMethodInvocation* call) {
  if (member != "CreateItem") return refuse(call, "org.freedesktop.DBus.Error.UnknownMethod", member.c_str());
  // Nothing is kept from the refused call. Completing the prompt does not create the item, so the
  // client has to call CreateItem again.
  if (state.locked) return g_dbus_method_invocation_return_value(call, g_variant_new("(oo)", "/", add_prompt().c_str()));
  GVariant* properties = nullptr;
  GVariant* secret = nullptr;
  gboolean replace = FALSE;
  g_variant_get(args, "(@a{sv}@(oayays)b)", &properties, &secret, &replace);
  std::map<std::string, std::string> attributes;
  // Without this property the attributes stay empty, and the item is stored that way.
  if (GVariant* attrs = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes",
                                               G_VARIANT_TYPE("a{ss}"))) {
    GVariantIter iter;
    g_variant_iter_init(&iter, attrs);
    const gchar *key = nullptr, *value = nullptr;
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) attributes[key] = value;
    g_variant_unref(attrs);
  }
  const gchar* session = nullptr;
  GVariant* parameters = nullptr;
  GVariant* bytes = nullptr;
  // The session path is borrowed from secret, the two byte arrays are new references, and the
  // content type is skipped.
  g_variant_get(secret, "(&o@ay@ays)", &session, &parameters, &bytes, nullptr);
  Bytes received = byte_array(bytes);
  Bytes iv = byte_array(parameters);
  // Looked up before the releases below, because the session path points into secret.
  const auto* cipher = session_of(session);
  g_variant_unref(bytes);
  g_variant_unref(parameters);
  g_variant_unref(secret);
  g_variant_unref(properties);
  if (cipher == nullptr) return refuse(call, "org.freedesktop.Secret.Error.NoSession", "no such session");
  // Logged before decryption, so a value that then fails to open is on record too.
  say("received " + morvika::hex_encode(received.data(), received.size()));
  // A plain session's bytes are the value itself; otherwise the parameters serve as the IV for
  // opening it.
  auto plain = *cipher ? (*cipher)->open(iv, received) : morvika::Result<Bytes>(received);
  if (!plain) return refuse(call, "org.freedesktop.DBus.Error.InvalidArgs", plain.error().chain().c_str());
  std::string value(plain->begin(), plain->end());
  std::string path;
  // Replacing needs the full attribute sets to be equal, unlike the subset match in SearchItems. A
  // replaced item keeps its path and registration. With replace false nothing matches, so items
  // with equal attributes can exist side by side.
  for (auto& [existing, item] : state.items) {
    if (replace && item.attributes == attributes) {
      item.secret = value;
      path = existing;
    }
  }
  // An empty path means that no item was replaced.
  if (path.empty()) path = add_item(std::move(attributes), value);
  say("stored");
  g_dbus_method_invocation_return_value(call, g_variant_new("(oo)", path.c_str(), "/"));
}

// Entry point for calls on every registered object: logs the member, then dispatches by interface.
// Each branch answers the call once, except in silent mode, where it is held unanswered.
void method_call(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* member,
                 GVariant* args, GDBusMethodInvocation* call, gpointer) {
  say(std::string("call ") + member);
  if (state.silent) {
    // The extra reference keeps the unanswered call alive until main() releases it.
    state.held.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(call)));
    return;
  }
  std::string interface_name = iface;
  if (interface_name == "org.freedesktop.Secret.Service") return service_call(member, args, call);
  if (interface_name == "org.freedesktop.Secret.Collection") return collection_call(member, args, call);
  if (interface_name == "org.freedesktop.Secret.Item") {
    // The item stays as it is; the client has to have the prompt completed and call Delete again.
    if (state.locked) return g_dbus_method_invocation_return_value(call, g_variant_new("(o)", add_prompt().c_str()));
    auto it = state.items.find(path);
    if (it != state.items.end()) {
      // Unregistered before the erase, which destroys the registration id.
      g_dbus_connection_unregister_object(state.bus, it->second.registration);
      state.items.erase(it);
    }
    return g_dbus_method_invocation_return_value(call, g_variant_new("(o)", "/"));
  }
  if (interface_name == "org.freedesktop.Secret.Session") {
    // Closing a session removes both its bus object and its cipher; a later call naming its path
    // gets NoSession.
    if (auto it = state.others.find(path); it != state.others.end()) {
      g_dbus_connection_unregister_object(state.bus, it->second);
      state.others.erase(it);
    }
    state.sessions.erase(path);
    return g_dbus_method_invocation_return_value(call, nullptr);
  }
  if (interface_name == "org.freedesktop.Secret.Prompt") {
    // The method reply goes out before any Completed signal, so the client sees the call return
    // first and the outcome afterwards.
    g_dbus_method_invocation_return_value(call, nullptr);
    if (std::strcmp(member, "Dismiss") == 0) return complete_prompt(path, true);
    if (state.prompt == PromptMode::dismiss) return complete_prompt(path, true);
    // The signal has the wrong body type and the lock state stays as it was.
    if (state.prompt == PromptMode::odd) {
      g_dbus_connection_emit_signal(state.bus, nullptr, path, "org.freedesktop.Secret.Prompt", "Completed",
                                    g_variant_new("(s)", "tamam"), nullptr);
      return;
    }
    if (state.prompt == PromptMode::unlock) {
      // Changed before the signal, so a client that reads the secret on receiving Completed finds
      // the keyring open.
      state.locked = false;
      return complete_prompt(path, false);
    }
    return;  // never answered: the user walked away from the dialog
  }
  refuse(call, "org.freedesktop.DBus.Error.UnknownInterface", iface);
}

// Serves the collection and the items alike, since both report the one shared flag. GDBus expects
// the error to be set whenever null is returned.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer) {
  if (std::strcmp(name, "Locked") == 0) return g_variant_new_boolean(state.locked);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// Runs from the main loop rather than inside a signal handler, so it may change the state and
// write output. Returning G_SOURCE_CONTINUE keeps it installed for the next SIGUSR1.
gboolean on_unlock(gpointer) {
  state.locked = false;
  say("unlocked");
  return G_SOURCE_CONTINUE;
}

gboolean on_lock(gpointer) {
  state.locked = true;
  say("locked");
  return G_SOURCE_CONTINUE;
}

// Dispatched by the same loop as the method calls, so its line never lands in the middle of
// another handler's output.
gboolean on_mark(gpointer) {
  say("mark");
  return G_SOURCE_CONTINUE;
}

// Makes g_main_loop_run() return, so main() can release the held calls and exit with 0.
gboolean on_term(gpointer) {
  g_main_loop_quit(state.loop);
  return G_SOURCE_REMOVE;
}

// Also reached when an option that takes a value comes last: its branch requires a following
// argument, so it falls through to the final else.
[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: morvika-secret-standin [--silent] [--odd-replies] [--locked] [--no-default] [--plain-only] "
               "[--token TEXT] [--token-file PATH] [--foreign-session] "
               "[--prompt never|dismiss|unlock|odd]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  // Optional, so that a token given as empty text still creates an item. If both token options
  // appear, the later one wins.
  std::optional<std::string> token;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--silent") {
      state.silent = true;
    } else if (arg == "--odd-replies") {
      state.odd_replies = true;
    } else if (arg == "--locked") {
      state.locked = true;
    } else if (arg == "--no-default") {
      state.has_default = false;
    } else if (arg == "--plain-only") {
      state.plain_only = true;
    } else if (arg == "--foreign-session") {
      state.foreign_session = true;
    } else if (arg == "--token" && i + 1 < argc) {
      token = argv[++i];
    } else if (arg == "--token-file" && i + 1 < argc) {
      gchar* contents = nullptr;
      gsize length = 0;
      if (!g_file_get_contents(argv[++i], &contents, &length, nullptr)) usage();
      // Built with the explicit length, because a NUL in the file would otherwise cut the value
      // short.
      token = std::string(contents, length);
      g_free(contents);
    } else if (arg == "--prompt" && i + 1 < argc) {
      std::string mode = argv[++i];
      if (mode == "never") {
        state.prompt = PromptMode::never;
      } else if (mode == "dismiss") {
        state.prompt = PromptMode::dismiss;
      } else if (mode == "unlock") {
        state.prompt = PromptMode::unlock;
      } else if (mode == "odd") {
        state.prompt = PromptMode::odd;
      } else {
        usage();
      }
    } else {
      usage();
    }
  }

  GError* error = nullptr;
  state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (state.bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  // Ends the process when the bus connection closes, so it does not outlive the test's private
  // bus.
  g_dbus_connection_set_exit_on_close(state.bus, TRUE);
  state.node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (state.node == nullptr) {
    std::fprintf(stderr, "introspection: %s\n", error->message);
    return 1;
  }
  // The objects are registered before the name is requested: a client that sees the name owned can
  // call them at once.
  expose(kRoot, "org.freedesktop.Secret.Service");
  expose(kCollection, "org.freedesktop.Secret.Collection");
  if (token)
    add_item({{"service", "com.zelvano.morvika"}, {"user", "device_token"}}, *token);

  state.loop = g_main_loop_new(nullptr, FALSE);
  // Installed before "ready" can be printed. A test may send a signal as soon as it reads that
  // line, and the default action of these signals would end the process.
  g_unix_signal_add(SIGUSR1, on_unlock, nullptr);
  g_unix_signal_add(SIGUSR2, on_lock, nullptr);
  g_unix_signal_add(SIGHUP, on_mark, nullptr);
  g_unix_signal_add(SIGTERM, on_term, nullptr);
  // Without queueing, a name that is already taken calls the second callback at once instead of
  // waiting for the owner to leave. That callback then exits with 3, since owned is still false.
  g_bus_own_name_on_connection(
      state.bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer) {
        state.owned = true;
        say("ready");
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        // Lost after owning it: the bus went away at the end of the test.
        if (state.owned) std::exit(0);
        std::fprintf(stderr, "org.freedesktop.secrets is owned by another process\n");
        std::exit(3);
      },
      nullptr, nullptr);
  g_main_loop_run(state.loop);
  for (auto* call : state.held) g_object_unref(call);
  return 0;
}
