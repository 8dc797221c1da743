// The process's open printer transports, one per configured target, and the one lock that serialises every
// transport construction and every write of the process, for all printers together: the application's
// documents, the drawer pulse, the print agent's cloud jobs, its test print and the printer probe. While one
// document is written every other print waits its turn, so two tickets never reach a printer interleaved.
//
// A transport is built on the first print to its target and reused afterwards, so that a print neither
// reconnects to a network printer's configuration nor re-opens a USB device while things go well; a failed
// write drops it (unless the caller keeps it for its own retries), so that the next print to that target
// starts from a fresh one. An exception thrown by a transport or a builder releases the lock on its way out.
//
// A caller that must not hang bounds its print with a time limit (print_within). Abandoning a print
// releases the lock at once when the print held it; the abandoned write itself runs on until its
// transport's own limits end it, with nobody waiting for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "printer/printer.hpp"
#include "util/result.hpp"

namespace morvika::printer {

class PrinterCache;

// The handle through which a caller abandons a print that it no longer waits for. One print (possibly
// several documents in turn) uses one handle with one cache.
class PrintCancel {
 public:
  // Releases the printer lock if the print holds it, and makes its next waits and sends fail at once.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

 private:
  friend class PrinterCache;
  std::atomic<bool> cancelled_{false};
  std::atomic<PrinterCache*> cache_{nullptr};
  std::uint64_t lease_ = 0;  // the print's current hold of the lock; guarded by the cache's mutex
};

// Builds the transport of one configured printer.
using PrinterFactory = std::function<Result<std::unique_ptr<Printer>>(const config::PrinterConfig&)>;

// How one use of a cached transport treats its transport.
struct UseOptions {
  // Keeps the transport when the action fails, for a caller that tries again with the same one and drops it
  // itself after its last attempt.
  bool keep_on_failure = false;
  // Told the outcome of building a missing transport (the error with its causes on failure), while the
  // lock is held and before the action runs.
  std::function<void(const Status&)> on_build;
  PrintCancel* cancel = nullptr;
};

class PrinterCache {
 public:
  // Without a factory, transports are built by printer_from_config with the real limits.
  explicit PrinterCache(PrinterFactory factory = {});
  PrinterCache(const PrinterCache&) = delete;
  PrinterCache& operator=(const PrinterCache&) = delete;

  // Runs `action` on the transport of `entry` (cached under the entry's target, built when missing) while
  // holding the lock. A transport that cannot be built fails with its error and its causes as one text;
  // nothing is cached then. When `action` fails the transport is dropped and its error is returned as one
  // text with its causes.
  Status use(const config::PrinterEntry& entry, const std::function<Status(Printer&)>& action,
             PrintCancel* cancel = nullptr);
  Status use(const config::PrinterEntry& entry, const std::function<Status(Printer&)>& action,
             const UseOptions& options);

  // Drops the transport cached under exactly this target, waiting for the lock like a print.
  void clear_slot(std::string_view target);
  // Drops every transport (after the configuration changed), waiting for the lock like a print.
  void clear();

  // Whether a transport is cached under the target.
  bool holds(std::string_view target) const;
  // Waits until at least `count` prints are waiting for the lock; false when that did not happen within
  // `limit`. For tests that must know a print is queued behind another.
  bool await_waiting(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  friend class PrintCancel;
  Result<std::uint64_t> acquire(PrintCancel* cancel);
  void release_locked(std::uint64_t lease);
  void release(std::uint64_t lease);
  void abandon(PrintCancel& cancel);

  PrinterFactory factory_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool busy_ = false;
  std::uint64_t holder_ = 0;
  std::uint64_t next_lease_ = 0;
  std::size_t waiting_ = 0;
  std::map<std::string, std::shared_ptr<Printer>, std::less<>> slots_;
};

// The printer entry a document for `target` goes to: that target's entry, else the default entry, else the
// first; "{target} hedefi icin yazici tanimlanmadi" when no printer is configured at all.
Result<config::PrinterEntry> printer_entry_choose(const std::vector<config::PrinterEntry>& printers,
                                                  std::string_view target);

// Sends finished bytes to the printer chosen for `target` through its cached transport (the cache key is
// the chosen entry's target, which differs from `target` when no entry has that name). Writes no log row.
Status printer_send(PrinterCache& cache, const config::Config& config, std::span<const std::uint8_t> bytes,
                    std::string_view target, PrintCancel* cancel = nullptr);

// The name of the main printer target: the target of the entry chosen for `Config.target`, or that name
// itself when no printer is configured.
std::string main_print_target(const config::Config& config);

// The drawer pulse on the main printer: exactly ESC p 0 25 250, nothing before or after it, no log row.
Status print_drawer_kick(PrinterCache& cache, const config::Config& config, PrintCancel* cancel = nullptr);
inline constexpr std::uint8_t kDrawerKick[] = {0x1B, 0x70, 0x00, 0x19, 0xFA};

// Runs `print` on a thread of its own and waits for it at most `limit`. When the limit passes first the
// print is abandoned through its cancel handle, `on_abandon` runs (it clears the stuck transport's slot),
// and the answer is "yazdirma {} sn icinde tamamlanamadi" with the limit. Whatever `print` uses must stay
// alive without the caller: capture it by value.
Status print_within(std::chrono::milliseconds limit, std::function<Status(PrintCancel&)> print,
                    const std::function<void()>& on_abandon);

}  // namespace morvika::printer
