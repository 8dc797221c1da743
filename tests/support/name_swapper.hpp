// Swaps what stands at a file's name, over and over on a thread of its own, between a fresh FIFO and a hard
// link of a good file, each put in place by rename(2): the name is never missing, and a reader that opens
// it by name may meet either. A FIFO opened by name without O_NONBLOCK waits for a writer for ever.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace morvika::testing {

class NameSwapper {
 public:
  NameSwapper(std::filesystem::path good, std::filesystem::path name);
  // Stops swapping; the name is left holding whichever came last.
  ~NameSwapper();
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

  // Returns once the name has been swapped `n` times, or a swap failed.
  void wait_for_swaps(int n);
  // Why a link, a FIFO or a rename failed (the swapping then stopped); empty while none did.
  std::string failure();

 private:
  void run();

  std::filesystem::path good_, name_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable swapped_;
  int swaps_ = 0;
  std::string failure_;
  std::thread thread_;
};

}  // namespace morvika::testing
