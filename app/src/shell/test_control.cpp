#include "shell/test_control.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "shell/gtk_shell.hpp"
#include "util/json.hpp"

namespace morvika::app::shell {
namespace {

// Ordered: a value keeps the member order the page wrote.
using json = nlohmann::ordered_json;

constexpr guint kLoadLimitMs = 30000;
constexpr guint kResizeLimitMs = 5000;
constexpr guint kResizePollMs = 20;
// How long the keys of one request are apart, unless the request says.
constexpr guint kKeyIntervalMs = 30;
// A screenshot waits for the window's next frame, or this long when none comes (a window not on the screen).
constexpr guint kFrameLimitMs = 2000;

// One test's connection: requests are read one line at a time; answers are written whole, in the order they
// are ready.
struct Client {
  GSocketConnection* connection;
  GDataInputStream* input;
  explicit Client(GSocketConnection* c)
      : connection(G_SOCKET_CONNECTION(g_object_ref(c))),
        input(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(c)))) {}
  ~Client() {
    g_object_unref(input);
    g_object_unref(connection);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
};

// A request on its way: where its answer goes.
struct Request {
  std::shared_ptr<Client> client;
  json id;

  void answer(json envelope) const {
    envelope["id"] = id;
    std::string line = envelope.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(client->connection));
    // A test that has gone away reads nothing more: its answer is dropped.
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  }
  void ok(json value) const { answer({{"ok", true}, {"value", std::move(value)}}); }
  void fail(std::string_view error) const { answer({{"ok", false}, {"error", std::string(error)}}); }
};

struct ControlState {
  TestHookActions actions;
  GSocketService* service = nullptr;
  // Per held command, the answers kept back, oldest first.
  std::map<std::string, std::deque<std::function<void()>>, std::less<>> held;
};

ControlState& control() {
  static ControlState s;
  return s;
}

std::string uri_of(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// --- eval ---------------------------------------------------------------------------------------------------

void eval(const Request& r, WebKitWebView* view, const std::string& script) {
  // The page's policy forbids eval: the script becomes the text of the function WebKit calls, and its value
  // leaves the page as JSON text, so that objects keep their member order.
  std::string body = fmt::format(
      "const __morvikaValue = await (async () => {{\n{}\n}})();\n"
      "return JSON.stringify(__morvikaValue === undefined ? null : __morvikaValue);",
      script);
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> r(static_cast<Request*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          r->fail(error ? error->message : "script failed");
          if (error) g_error_free(error);
          return;
        }
        std::optional<std::string> text;
        if (jsc_value_is_string(value)) {
          gchar* raw = jsc_value_to_string(value);
          text = raw;
          g_free(raw);
        }
        g_object_unref(value);
        if (!text) return r->ok(nullptr);
        json parsed = json::parse(*text, nullptr, false);
        if (parsed.is_discarded()) return r->fail("the script's value is not JSON: " + *text);
        r->ok(std::move(parsed));
      },
      new Request(r));
}

// --- reload, navigate ---------------------------------------------------------------------------------------

struct PendingLoad {
  Request request;
  WebKitWebView* view;
  gulong handler = 0;
  guint timer = 0;
};

void end_load(PendingLoad* p, bool finished) {
  g_signal_handler_disconnect(p->view, p->handler);
  if (finished) {
    g_source_remove(p->timer);
    p->request.ok({{"uri", uri_of(p->view)}});
  } else {
    p->request.fail(fmt::format("the page did not finish loading within {} ms ({})", kLoadLimitMs, uri_of(p->view)));
  }
  g_object_unref(p->view);
  delete p;
}

// Answers once the load the caller starts next has finished.
void answer_after_load(const Request& r, WebKitWebView* view) {
  auto* p = new PendingLoad{r, WEBKIT_WEB_VIEW(g_object_ref(view))};
  p->handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                  if (event == WEBKIT_LOAD_FINISHED) end_load(static_cast<PendingLoad*>(data), true);
                                }),
                                p);
  p->timer = g_timeout_add(kLoadLimitMs, +[](gpointer data) -> gboolean {
    end_load(static_cast<PendingLoad*>(data), false);
    return G_SOURCE_REMOVE;
  }, p);
}

// --- resize ---------------------------------------------------------------------------------------------------

struct PendingResize {
  Request request;
  GtkWindow* window;
  int width;
  int height;
  gint64 deadline;
};

gboolean poll_resize(gpointer data) {
  auto* p = static_cast<PendingResize*>(data);
  const int w = gtk_widget_get_allocated_width(GTK_WIDGET(p->window));
  const int h = gtk_widget_get_allocated_height(GTK_WIDGET(p->window));
  if ((w != p->width || h != p->height) && g_get_monotonic_time() < p->deadline) return G_SOURCE_CONTINUE;
  p->request.ok({{"width", w}, {"height", h}});
  g_object_unref(p->window);
  delete p;
  return G_SOURCE_REMOVE;
}

// --- screenshot -------------------------------------------------------------------------------------------------

struct PendingShot {
  Request request;
  GtkWidget* window;
  std::string path;
  gulong handler = 0;
  guint timer = 0;
};

gboolean take_shot(gpointer data) {
  std::unique_ptr<PendingShot> p(static_cast<PendingShot*>(data));
  WindowCapture c = capture_window_to(p->window, p->path);
  g_object_unref(p->window);
  if (!c.saved) return p->request.fail("the main window could not be captured"), G_SOURCE_REMOVE;
  p->request.ok({{"path", p->path}, {"width", c.width}, {"height", c.height}, {"varied", c.varied}});
  return G_SOURCE_REMOVE;
}

// After the window's next frame has been drawn (it then is on the screen), or at the limit.
void screenshot(const Request& r, GtkWindow* window, std::string path) {
  auto* p = new PendingShot{r, GTK_WIDGET(g_object_ref(window)), std::move(path)};
  auto drawn = +[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
    auto* p = static_cast<PendingShot*>(data);
    g_signal_handler_disconnect(widget, p->handler);
    g_source_remove(p->timer);
    g_idle_add(take_shot, p);
    return FALSE;
  };
  p->handler = g_signal_connect_after(window, "draw", G_CALLBACK(drawn), p);
  p->timer = g_timeout_add(kFrameLimitMs, +[](gpointer data) -> gboolean {
    auto* p = static_cast<PendingShot*>(data);
    g_signal_handler_disconnect(p->window, p->handler);
    return take_shot(p);
  }, p);
  gtk_widget_queue_draw(GTK_WIDGET(window));
}

// --- keys -------------------------------------------------------------------------------------------------------

// One key as the keyboard would send it to the window: a press and a release, with the key's code on this
// display's layout, delivered to the window's focused widget (the page).
void send_key(GtkWindow* window, guint keyval) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkKeymapKey* entries = nullptr;
  gint count = 0;
  guint16 code = 0;
  guint8 group = 0;
  GdkModifierType state = GdkModifierType(0);
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &entries, &count) && count > 0) {
    code = static_cast<guint16>(entries[0].keycode);
    group = static_cast<guint8>(entries[0].group);
    if (entries[0].level == 1) state = GDK_SHIFT_MASK;
  }
  g_free(entries);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    event->key.hardware_keycode = code;
    event->key.group = group;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// A key given as one character ("4", "a", "ş") or by its GDK name ("Tab", "Return", "BackSpace").
std::optional<guint> keyval_of(const std::string& key) {
  if (g_utf8_strlen(key.c_str(), -1) == 1) return gdk_unicode_to_keyval(g_utf8_get_char(key.c_str()));
  guint keyval = gdk_keyval_from_name(key.c_str());
  if (keyval == GDK_KEY_VoidSymbol) return std::nullopt;
  return keyval;
}

// Keys pressed one after another, a short pause apart as a person types: the page may move its focus after a
// key (a date field on to its next part), and a key sent before it has done so lands where it was.
struct PendingKeys {
  Request request;
  GtkWindow* window;
  std::vector<guint> keyvals;
  std::size_t next = 0;
};

gboolean press_next_key(gpointer data) {
  auto* p = static_cast<PendingKeys*>(data);
  if (p->next < p->keyvals.size()) {
    send_key(p->window, p->keyvals[p->next++]);
    return G_SOURCE_CONTINUE;
  }
  p->request.ok(nullptr);
  g_object_unref(p->window);
  delete p;
  return G_SOURCE_REMOVE;
}

// --- click, menus -----------------------------------------------------------------------------------------------

// A press and, unless asked not to, a release of a mouse button at a point of the page (pixels from the view's
// top left), delivered to the view as the pointer would send them.
void send_click(WebKitWebView* view, double x, double y, guint button, bool release) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(view));
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int root_x = 0;
  int root_y = 0;
  gdk_window_get_root_coords(gdk, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    if (type == GDK_BUTTON_RELEASE && !release) break;
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gdk));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    event->button.button = button;
    // A release carries the button that was down.
    event->button.state =
        type == GDK_BUTTON_RELEASE ? GdkModifierType(GDK_BUTTON1_MASK << (button - 1)) : GdkModifierType(0);
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// How many pop-up menus the program shows (a context menu is one).
int open_menus() {
  int open = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (gtk_widget_get_visible(GTK_WIDGET(l->data)) && child != nullptr && GTK_IS_MENU(child)) ++open;
  }
  g_list_free(toplevels);
  return open;
}

// --- requests ---------------------------------------------------------------------------------------------------

void handle(const std::shared_ptr<Client>& client, std::string_view line) {
  json request = json::parse(line, nullptr, false);
  Request r{client, request.is_object() && request.contains("id") ? request["id"] : json()};
  if (!request.is_object()) return r.fail("a request is one JSON object");
  try {
    const std::string op = request.value("op", "");
    auto& held = control().held;
    if (op == "hold") {
      held.try_emplace(request.at("command").get<std::string>());
      return r.ok(nullptr);
    }
    if (op == "release") {
      auto it = held.find(request.at("command").get<std::string>());
      if (it == held.end()) return r.ok({{"released", 0}});
      std::deque<std::function<void()>> kept = std::move(it->second);
      TestHook::note(fmt::format("ipc {} released {}", it->first, kept.size()));
      held.erase(it);
      for (auto& deliver : kept) deliver();
      return r.ok({{"released", kept.size()}});
    }
    if (op == "held") {
      auto it = held.find(request.at("command").get<std::string>());
      return r.ok({{"held", it == held.end() ? 0 : it->second.size()}});
    }
    if (op == "quit") {
      r.ok(nullptr);
      return control().actions.quit();
    }
    auto [window, view] = control().actions.main();
    if (op == "main") {
      if (window == nullptr) return r.ok({{"shown", false}});
      int w = 0;
      int h = 0;
      gtk_window_get_size(window, &w, &h);
      return r.ok({{"shown", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))},
                   {"width", w},
                   {"height", h},
                   {"uri", uri_of(view)}});
    }
    if (window == nullptr) return r.fail("the main window is gone");
    if (op == "eval") return eval(r, view, request.at("script").get<std::string>());
    if (op == "reload") {
      answer_after_load(r, view);
      return webkit_web_view_reload(view);
    }
    if (op == "navigate") {
      const std::string path = request.at("path").get<std::string>();
      if (!path.starts_with('/')) return r.fail("a path begins with /");
      answer_after_load(r, view);
      return webkit_web_view_load_uri(view, (std::string(kAppOrigin) + path).c_str());
    }
    if (op == "resize") {
      const int width = request.at("width").get<int>();
      const int height = request.at("height").get<int>();
      control().actions.set_main_fullscreen(false);
      gtk_window_resize(window, width, height);
      auto* p = new PendingResize{r, GTK_WINDOW(g_object_ref(window)), width, height,
                                  g_get_monotonic_time() + kResizeLimitMs * G_TIME_SPAN_MILLISECOND};
      g_timeout_add(kResizePollMs, poll_resize, p);
      return;
    }
    if (op == "screenshot") return screenshot(r, window, request.at("path").get<std::string>());
    if (op == "click") {
      const guint button = request.value("button", 1u);
      if (button < 1 || button > 5) return r.fail("a button is 1 to 5");
      send_click(view, request.at("x").get<double>(), request.at("y").get<double>(), button,
                 request.value("release", true));
      return r.ok(nullptr);
    }
    if (op == "menus") return r.ok({{"open", open_menus()}});
    if (op == "start_script") {
      WebKitUserScript* script =
          webkit_user_script_new(request.at("script").get<std::string>().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
      webkit_user_script_unref(script);
      return r.ok(nullptr);
    }
    if (op == "keys") {
      std::vector<guint> keyvals;
      for (const auto& key : request.at("keys")) {
        auto keyval = keyval_of(key.get<std::string>());
        if (!keyval) return r.fail(fmt::format("no such key: {}", key.get<std::string>()));
        keyvals.push_back(*keyval);
      }
      const guint interval = request.value("interval_ms", kKeyIntervalMs);
      gtk_widget_grab_focus(GTK_WIDGET(view));
      g_timeout_add(interval, press_next_key,
                    new PendingKeys{r, GTK_WINDOW(g_object_ref(window)), std::move(keyvals)});
      return;
    }
    r.fail(fmt::format("unknown op '{}'", op));
  } catch (const json::exception& e) {
    r.fail(fmt::format("bad request: {}", e.what()));
  }
}

void read_next(const std::shared_ptr<Client>& client) {
  g_data_input_stream_read_line_async(
      client->input, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Client>> client(static_cast<std::shared_ptr<Client>*>(data));
        gsize length = 0;
        gchar* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
        if (line == nullptr) return;  // the test closed its end (or sent something that is not UTF-8)
        handle(*client, std::string_view(line, length));
        g_free(line);
        read_next(*client);
      },
      new std::shared_ptr<Client>(client));
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
  read_next(std::make_shared<Client>(connection));
  return TRUE;
}

}  // namespace

void serve_test_control(const std::string& socket_path, const TestHookActions& actions) {
  control().actions = actions;
  ::unlink(socket_path.c_str());
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GSocketService* service = g_socket_service_new();
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    TestHook::note(fmt::format("control failed {}", error ? error->message : ""));
    if (error) g_error_free(error);
    g_object_unref(service);
    g_object_unref(address);
    return;
  }
  g_object_unref(address);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), nullptr);
  g_socket_service_start(service);
  control().service = service;  // serves until the process ends
  TestHook::note(fmt::format("control {}", socket_path));
}

bool keep_back_answer(std::string_view command, std::function<void()> deliver) {
  auto it = control().held.find(command);
  if (it == control().held.end()) return false;
  it->second.push_back(std::move(deliver));
  TestHook::note(fmt::format("ipc {} held", command));
  return true;
}

}  // namespace morvika::app::shell
