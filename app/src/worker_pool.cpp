/*
 * Runs posted tasks on a fixed number of asio threads, with asio kept out of the header behind
 * Impl.
 */
#include "worker_pool.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <exception>

#include "logging/log.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::worker_pool";

}  // namespace

struct WorkerPool::Impl {
  explicit Impl(std::size_t threads) : pool(threads) {}
  asio::thread_pool pool;
};

// A request for 0 threads becomes 1, or queued work would have no thread to run it.
WorkerPool::WorkerPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}

WorkerPool::~WorkerPool() {
  // asio's own destructor stops the pool first, which would drop tasks not yet started.
  impl_->pool.join();
}

void WorkerPool::post(std::move_only_function<void()> work) {
  asio::post(impl_->pool, [work = std::move(work)]() mutable {
    try {
      work();
    } catch (const std::exception& e) {
      log::error(kLogTarget, "arka plan görevi beklenmeyen hatayla bitti: {}", e.what());
    } catch (...) {
      log::error(kLogTarget, "arka plan görevi bilinmeyen bir hatayla bitti");
    }
  });
}

}  // namespace morvika::app
