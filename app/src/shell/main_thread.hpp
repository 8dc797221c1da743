// Running work on the GTK main thread: GTK and WebKit may only be touched there, while commands and the
// agent's events arrive from worker threads.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace morvika::app::shell {

// Queues `work` for the main loop and returns at once (runs it in place on the main thread). From any other
// thread it is always queued: g_main_context_invoke would run it right there whenever the main loop is not
// running (before it starts, after it ends), and GTK, WebKit and their JavaScript engine are not to be
// touched off the main thread. Work queued after the loop has ended never runs.
inline void post_to_main(std::function<void()> work) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    work();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main);
  g_source_unref(source);
}

// Runs `work` on the main thread and waits for its result. Called on the main thread, it runs in place.
template <class F>
auto run_on_main(F&& work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (g_main_context_is_owner(g_main_context_default())) return work();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post_to_main([promise, work = std::forward<F>(work)]() mutable {
    if constexpr (std::is_void_v<R>) {
      work();
      promise->set_value();
    } else {
      promise->set_value(work());
    }
  });
  return future.get();
}

}  // namespace morvika::app::shell
