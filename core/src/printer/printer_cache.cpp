/*
 * Lends the printers to one print at a time and keeps built transports for reuse by target name.
 * acquire hands out a numbered lease that covers a whole use, while mutex_ guards the shared
 * fields and is not held during the transport's work, so a stuck print can still be abandoned.
 * Cancelling takes the lease away, after which the stuck print's own release does nothing.
 * printer_send chooses the entry and goes through use; print_within adds a time limit by running
 * the print on its own thread.
 */
#include "printer/printer_cache.hpp"

#include <future>
#include <thread>

#include "printer/transport_limits.hpp"
#include "util/input_check.hpp"

namespace morvika::printer {
namespace {

constexpr std::string_view kAbandoned = "yazdirma birakildi";

}  // namespace

void PrintCancel::cancel() {
  // The flag is set before cache_ is read, while acquire stores cache_ before testing the flag.
  // Whichever runs first, either this call reaches the cache or acquire sees the cancel.
  cancelled_.store(true);
  if (PrinterCache* cache = cache_.load()) cache->abandon(*this);
}

PrinterCache::PrinterCache(PrinterFactory factory) : factory_(std::move(factory)) {
  if (!factory_) factory_ = [](const config::PrinterConfig& c) { return printer_from_config(c); };
}

Result<std::uint64_t> PrinterCache::acquire(PrintCancel* cancel) {
  std::unique_lock lock(mutex_);
  if (cancel) cancel->cache_.store(this);
  ++waiting_;
  // Wakes await_waiting, which watches this count.
  changed_.notify_all();
  changed_.wait(lock, [&] { return !busy_ || (cancel && cancel->cancelled()); });
  --waiting_;
  // A cancel wins even when the lock is free, so a print given up early never reaches the printer.
  if (cancel && cancel->cancelled()) return fail(std::string(kAbandoned));
  busy_ = true;
  holder_ = ++next_lease_;
  if (cancel) cancel->lease_ = holder_;
  return holder_;
}

void PrinterCache::release_locked(std::uint64_t lease) {
  // If lease 3 was abandoned and lease 4 is running, a late release of 3 must leave 4 in place.
  if (!busy_ || holder_ != lease) return;  // abandoned meanwhile: the lock is somebody else's now
  busy_ = false;
  holder_ = 0;
  changed_.notify_all();
}

void PrinterCache::release(std::uint64_t lease) {
  std::lock_guard lock(mutex_);
  release_locked(lease);
}

void PrinterCache::abandon(PrintCancel& cancel) {
  std::lock_guard lock(mutex_);
  if (cancel.lease_ != 0) release_locked(cancel.lease_);
  changed_.notify_all();  // a print of this handle may still be waiting for the lock
}

Status PrinterCache::use(const config::PrinterEntry& entry, const std::function<Status(Printer&)>& action,
                         PrintCancel* cancel) {
  return use(entry, action, UseOptions{.cancel = cancel});
}

Status PrinterCache::use(const config::PrinterEntry& entry, const std::function<Status(Printer&)>& action,
                         const UseOptions& options) {
  std::uint64_t lease = TRY(acquire(options.cancel));
  // Whatever leaves this function, a throwing transport included, gives the lock back.
  struct Lease {
    PrinterCache& cache;
    std::uint64_t id;
    ~Lease() { cache.release(id); }
  } held{*this, lease};

  // Shared ownership keeps the transport alive for this print even if a later holder clears or
  // replaces the slot.
  std::shared_ptr<Printer> printer;
  {
    std::lock_guard lock(mutex_);
    if (auto it = slots_.find(entry.target); it != slots_.end()) printer = it->second;
  }
  if (!printer) {
    auto built = factory_(entry.config);
    if (options.on_build) options.on_build(built ? Status{} : Status(fail(built.error())));
    if (!built) return fail(built.error().chain());
    printer = std::shared_ptr<Printer>(std::move(*built));
    std::lock_guard lock(mutex_);
    // An abandoned print leaves the slot to whoever holds the lock now.
    if (holder_ == lease) slots_[entry.target] = printer;
  }
  Status done = action(*printer);
  if (done) return {};
  // By default a failed transport is dropped, so the next print for this target builds a new one.
  if (!options.keep_on_failure) {
    std::lock_guard lock(mutex_);
    // Only this print's own transport is dropped: after an abandon the slot may hold a newer one.
    if (auto it = slots_.find(entry.target); it != slots_.end() && it->second == printer) slots_.erase(it);
  }
  return fail(done.error().chain());
}

void PrinterCache::clear_slot(std::string_view target) {
  // Waits for the running print to end or be abandoned. Without a cancel handle acquire has no
  // failing path, so value() can be taken directly.
  std::uint64_t lease = acquire(nullptr).value();
  std::lock_guard lock(mutex_);
  if (auto it = slots_.find(target); it != slots_.end()) slots_.erase(it);
  release_locked(lease);
}

void PrinterCache::clear() {
  std::uint64_t lease = acquire(nullptr).value();
  std::lock_guard lock(mutex_);
  slots_.clear();
  release_locked(lease);
}

bool PrinterCache::holds(std::string_view target) const {
  std::lock_guard lock(mutex_);
  return slots_.find(target) != slots_.end();
}

bool PrinterCache::await_waiting(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // A print that gets the lock at once is not seen here, because it raises and lowers the count
  // under one hold of mutex_.
  return changed_.wait_for(lock, limit, [&] { return waiting_ >= count; });
}

Result<config::PrinterEntry> printer_entry_choose(const std::vector<config::PrinterEntry>& printers,
                                                  std::string_view target) {
  auto entry = printer_entry_find(printers, target);
  if (!entry) return fail("{} hedefi icin yazici tanimlanmadi", quote_for_log(target));
  return *entry;
}

Status printer_send(PrinterCache& cache, const config::Config& config, std::span<const std::uint8_t> bytes,
                    std::string_view target, PrintCancel* cancel) {
  // The cache slot follows the chosen entry's target, not the requested name: an unknown name that
  // falls back to "kasa" shares the transport of "kasa".
  auto entry = TRY(printer_entry_choose(config.printers, target));
  return cache.use(
      entry, [&](Printer& printer) { return printer.write(bytes); }, cancel);
}

std::string main_print_target(const config::Config& config) {
  if (auto entry = printer_entry_find(config.printers, config.target)) return entry->target;
  // With no printers configured the name is returned as it stands, and a later send fails in
  // printer_entry_choose.
  return config.target;
}

Status print_drawer_kick(PrinterCache& cache, const config::Config& config, PrintCancel* cancel) {
  return printer_send(cache, config, kDrawerKick, main_print_target(config), cancel);
}

Status print_within(std::chrono::milliseconds limit, std::function<Status(PrintCancel&)> print,
                    const std::function<void()>& on_abandon) {
  // The handle and the promise are shared with the detached thread, which may outlive this call.
  auto cancel = std::make_shared<PrintCancel>();
  auto outcome = std::make_shared<std::promise<Status>>();
  std::future<Status> done = outcome->get_future();
  std::thread([cancel, outcome, print = std::move(print)] { outcome->set_value(print(*cancel)); }).detach();
  if (done.wait_for(limit) == std::future_status::ready) return done.get();
  // Cancelling first gives up the print's lease before on_abandon runs. The thread itself is not
  // stopped; a late result goes into a promise that nobody reads.
  cancel->cancel();
  on_abandon();
  return fail("yazdirma {} sn icinde tamamlanamadi", limit_seconds_text(limit));
}

}  // namespace morvika::printer
