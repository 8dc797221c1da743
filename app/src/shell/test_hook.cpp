#include "shell/test_hook.hpp"

#include <fmt/format.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace morvika::app::shell {
namespace {

struct HookState {
  std::mutex mutex;
  std::string dir;
  std::function<void()> close_main;
  std::function<void()> send_event;
  std::function<void()> navigate_away;
};

HookState& state() {
  static HookState s;
  return s;
}

gboolean on_close_signal(gpointer) {
  TestHook::note("signal close-main");
  if (state().close_main) state().close_main();
  return G_SOURCE_CONTINUE;
}

gboolean on_event_signal(gpointer) {
  TestHook::note("signal send-event");
  if (state().send_event) state().send_event();
  return G_SOURCE_CONTINUE;
}

gboolean on_navigate_signal(gpointer) {
  TestHook::note("signal navigate-away");
  if (state().navigate_away) state().navigate_away();
  return G_SOURCE_CONTINUE;
}

gboolean on_screenshot_signal(gpointer) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  std::string path = state().dir + "/screenshot.png";
  GError* error = nullptr;
  if (shot != nullptr && gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) {
    TestHook::note("screenshot " + path);
  } else {
    TestHook::note(std::string("screenshot failed ") + (error ? error->message : ""));
  }
  if (error) g_error_free(error);
  if (shot) g_object_unref(shot);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void TestHook::install(std::function<void()> close_main, std::function<void()> send_event,
                       std::function<void()> navigate_away) {
  const char* dir = std::getenv("MORVIKA_TEST_HOOK");
  if (dir == nullptr || *dir == '\0') return;
  {
    std::lock_guard lock(state().mutex);
    state().dir = dir;
    state().close_main = std::move(close_main);
    state().send_event = std::move(send_event);
    state().navigate_away = std::move(navigate_away);
  }
  g_unix_signal_add(SIGHUP, on_close_signal, nullptr);
  g_unix_signal_add(SIGUSR2, on_screenshot_signal, nullptr);
  g_unix_signal_add(SIGWINCH, on_event_signal, nullptr);
  g_unix_signal_add(SIGINT, on_navigate_signal, nullptr);
}

bool TestHook::active() {
  std::lock_guard lock(state().mutex);
  return !state().dir.empty();
}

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

void TestHook::capture_window(GtkWidget* window, std::string_view label) {
  if (!active()) return;
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkPixbuf* shot = gdk != nullptr && gtk_widget_get_mapped(window)
                        ? gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk))
                        : nullptr;
  std::string path = fmt::format("{}/{}.png", state().dir, label);
  if (shot == nullptr || !gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) {
    note(fmt::format("capture {} failed", label));
    if (shot) g_object_unref(shot);
    return;
  }
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_read_pixels(shot);
  bool varied = false;
  for (int y = 0; y < gdk_pixbuf_get_height(shot) && !varied; ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot) && !varied; ++x) {
      varied = std::memcmp(pixels + y * stride + x * channels, pixels, static_cast<std::size_t>(channels)) != 0;
    }
  }
  g_object_unref(shot);
  note(fmt::format("capture {} {}", label, varied ? "varied" : "uniform"));
}

}  // namespace morvika::app::shell
