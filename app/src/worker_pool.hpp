// The threads that run command tasks. A handler may block (the database lock, a printer, the cloud), so the
// pool is sized for several slow calls at once rather than for the number of processors.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace morvika::app {

inline constexpr std::size_t kDefaultWorkerThreads = 16;

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = kDefaultWorkerThreads);
  // Lets the work already queued run to its end, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `work` on one of the threads. An exception escaping `work` is logged and goes no further: one
  // failed task must not end the process.
  void post(std::move_only_function<void()> work);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvika::app
