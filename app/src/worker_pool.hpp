// The threads that run command tasks and the work commands start in the background. Three pools: a small one
// for the ordinary, database-bound commands, which serialise on the one connection anyway and so gain
// nothing from more threads but lose a cold-thread wake-up on every call; a wide one for slow local work (a
// PIN hash, a backup, a printer), sized for several such calls at once so that none holds up the others or
// the ordinary commands; and one for calls to the cloud, which may each wait out their whole time limit on a
// cloud that stops answering: however many of them pile up, they fill only their own pool.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace morvika::app {

inline constexpr std::size_t kCommandThreads = 2;
inline constexpr std::size_t kBlockingThreads = 16;
inline constexpr std::size_t kCloudThreads = 8;
inline constexpr std::size_t kDefaultWorkerThreads = kCommandThreads;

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
