// Running work on the GTK main thread: GTK and WebKit may only be touched there, while commands and the
// agent's events arrive from worker threads.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace morvika::app::shell {

// Queues `work` for the main loop and returns at once (runs it in place on the main thread).
inline void post_to_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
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
