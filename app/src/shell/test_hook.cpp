/*
 * Turns POSIX signals and GTK events into lines of a log and PNG files in one directory, so that a
 * test can steer and observe the running window. TestHook::install has to come first: it stores
 * the directory and the shell's actions in one shared state, and an empty directory there is the
 * off switch that the other TestHook methods check before doing anything. Signal handlers and
 * window watchers report through note, while the window captures go through capture_window_to,
 * which saves the image and measures its pixels.
 */
#include "shell/test_hook.hpp"

#include <fmt/format.h>
#include <glib-unix.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "shell/test_control.hpp"

namespace morvika::app::shell {
namespace {

// What a capture counts as dark (every channel at most this) and as light (every channel at least this).
constexpr guchar kDarkAtMost = 0x20;
constexpr guchar kLightAtLeast = 0xE0;

// The mutex is not recursive, and note and active both take it, so neither may be called while it
// is held.
struct HookState {
  std::mutex mutex;
  std::string dir;
  TestHookActions actions;
};

HookState& state() {
  static HookState s;
  return s;
}

// GLib runs this from the main loop, not in signal context, so taking locks, allocating and
// calling GTK are allowed here. The action is called without the mutex, which lets it write notes
// of its own. G_SOURCE_CONTINUE keeps the source installed for the next signal.
gboolean on_close_signal(gpointer) {
  TestHook::note("signal close-main");
  if (state().actions.close_main) state().actions.close_main();
  return G_SOURCE_CONTINUE;
}

gboolean on_event_signal(gpointer) {
  TestHook::note("signal send-event");
  if (state().actions.send_event) state().actions.send_event();
  return G_SOURCE_CONTINUE;
}

gboolean on_navigate_signal(gpointer) {
  TestHook::note("signal navigate-away");
  if (state().actions.navigate_away) state().actions.navigate_away();
  return G_SOURCE_CONTINUE;
}

// Captures the root window, so whatever else is on the screen is in the picture too. The file name
// is fixed, and a later signal replaces the earlier picture.
gboolean on_screenshot_signal(gpointer) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  std::string path = state().dir + "/screenshot.png";
  GError* error = nullptr;
  if (shot != nullptr && gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) {
    TestHook::note("screenshot " + path);
  } else {
    // When the capture itself gave no pixbuf, the save never ran and error is still null, so the
    // note ends after "failed ".
    TestHook::note(std::string("screenshot failed ") + (error ? error->message : ""));
  }
  if (error) g_error_free(error);
  if (shot) g_object_unref(shot);
  return G_SOURCE_CONTINUE;
}

}  // namespace

// An unset or empty variable leaves the state empty, which keeps every later call inactive.
// Otherwise the state is filled before the signal sources and the control channel start, since
// both rely on it. The lock ends with its block, because a note made further on would wait for it
// forever.
void TestHook::install(TestHookActions actions) {
  const char* dir = std::getenv("MORVIKA_TEST_HOOK");
  if (dir == nullptr || *dir == '\0') return;
  {
    std::lock_guard lock(state().mutex);
    state().dir = dir;
    state().actions = actions;
  }
  g_unix_signal_add(SIGHUP, on_close_signal, nullptr);
  g_unix_signal_add(SIGUSR2, on_screenshot_signal, nullptr);
  g_unix_signal_add(SIGWINCH, on_event_signal, nullptr);
  // With this source in place an interrupt no longer ends the process; the same holds for the
  // hangup signal above.
  g_unix_signal_add(SIGINT, on_navigate_signal, nullptr);
  serve_test_control(std::string(dir) + "/control.sock", actions);
}

bool TestHook::active() {
  std::lock_guard lock(state().mutex);
  return !state().dir.empty();
}

// Opens, appends and closes for each line, so a test reading the log sees the line at once. The
// explicit length is needed because a string_view need not end in a null byte. If the file cannot
// be opened, the line is dropped.
void TestHook::note(std::string_view line) {
  std::lock_guard lock(state().mutex);
  if (state().dir.empty()) return;
  std::string path = state().dir + "/events.log";
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fclose(f);
  }
}

void TestHook::watch_window(GtkWidget* window, std::string_view label) {
  if (!active()) return;
  auto* name = g_strndup(label.data(), label.size());
  // The name lives as long as the window's handlers: the "destroy" handler, released last, frees it.
  g_signal_connect_data(window, "show", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                          note(std::string("window ") + static_cast<char*>(p) + " shown");
                        }),
                        name, nullptr, GConnectFlags(0));
  g_signal_connect_data(window, "hide", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                          note(std::string("window ") + static_cast<char*>(p) + " hidden");
                        }),
                        name, nullptr, GConnectFlags(0));
  g_signal_connect_data(
      window, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer p) { note(std::string("window ") + static_cast<char*>(p) + " closed"); }),
      name, [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags(0));
}

void TestHook::watch_context_menu(WebKitWebView* view, std::string_view label) {
  if (!active()) return;
  auto* name = g_strndup(label.data(), label.size());
  g_signal_connect_data(view, "context-menu",
                        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                       gpointer p) -> gboolean {
                          note(std::string("context-menu ") + static_cast<char*>(p));
                          // FALSE lets the signal go on to the handlers connected later, so
                          // watching does not change which menu appears.
                          return FALSE;
                        }),
                        name, [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags(0));
}

// A window that is missing, unmapped or cannot be saved gives the default result, with saved false
// and both sizes 0.
WindowCapture capture_window_to(GtkWidget* window, const std::string& path) {
  WindowCapture out;
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkPixbuf* shot = gdk != nullptr && gtk_widget_get_mapped(window)
                        ? gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk))
                        : nullptr;
  if (shot == nullptr || !gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) {
    if (shot) g_object_unref(shot);
    return out;
  }
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  out.width = gdk_pixbuf_get_width(shot);
  out.height = gdk_pixbuf_get_height(shot);
  const guchar* pixels = gdk_pixbuf_read_pixels(shot);
  long dark = 0;
  long light = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Rows are stride bytes apart, which can exceed width times channels because of padding, so
      // the offset must use both values.
      const guchar* p = pixels + y * stride + x * channels;
      // Each pixel is compared with the top left one; a single difference makes the picture varied
      // for good.
      out.varied = out.varied || std::memcmp(p, pixels, static_cast<std::size_t>(channels)) != 0;
      const guchar low = std::min({p[0], p[1], p[2]});
      const guchar high = std::max({p[0], p[1], p[2]});
      // The brightest channel decides dark and the dimmest decides light: (10, 20, 32) is dark,
      // (224, 255, 240) is light, and pure red (255, 0, 0) is neither.
      if (high <= kDarkAtMost) ++dark;
      if (low >= kLightAtLeast) ++light;
    }
  }
  g_object_unref(shot);
  // The floor of 1 prevents a division by zero, and the cast comes before the product so that it
  // cannot overflow an int. With 200 by 100 pixels, 5000 dark ones give 25 percent.
  const double all = std::max(1.0, static_cast<double>(out.width) * out.height);
  out.saved = true;
  out.dark_percent = 100.0 * dark / all;
  out.light_percent = 100.0 * light / all;
  return out;
}

void TestHook::capture_window(GtkWidget* window, std::string_view label) {
  if (!active()) return;
  WindowCapture c = capture_window_to(window, fmt::format("{}/{}.png", state().dir, label));
  if (!c.saved) return note(fmt::format("capture {} failed", label));
  note(fmt::format("capture {} {} dark={:.1f}% light={:.1f}%", label, c.varied ? "varied" : "uniform", c.dark_percent,
                   c.light_percent));
}

void TestHook::capture_first_frame(GtkWidget* window, std::string_view label) {
  if (!active()) return;
  struct FirstFrame {
    GtkWidget* window;
    std::string label;
  };
  // After the first draw, once that frame is on the screen: the capture reads the screen, not the drawing.
  auto on_draw = +[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
    // Disconnecting by data makes this run for one draw only. The reference then keeps the widget
    // valid until the idle callback, which drops it and deletes the record.
    g_signal_handlers_disconnect_by_data(widget, data);
    g_object_ref(widget);
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* first = static_cast<FirstFrame*>(data);
          capture_window(first->window, first->label);
          g_object_unref(first->window);
          delete first;
          return G_SOURCE_REMOVE;
        },
        data);
    return FALSE;
  };
  auto* first = new FirstFrame{window, fmt::format("{}-first", label)};
  g_signal_connect_after(window, "draw", G_CALLBACK(on_draw), first);
}

bool TestHook::keep_back(std::string_view command, std::function<void()> deliver) {
  // With the hook off, the answer is false before the control channel is asked.
  return active() && keep_back_answer(command, std::move(deliver));
}

}  // namespace morvika::app::shell
