// The print agent's handle: the one object through which commands, the tray, the background loops and the
// agent's own tasks reach the agent. The setup step creates it around the interface event sink and
// registers it as application state. It holds the agent's configuration slot (behind a reader-writer
// lock), the event sink, the database slot that the setup step fills once the store is open, and the
// printer transports shared by every print of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "agent/event_sink.hpp"
#include "config/config.hpp"
#include "printer/printer_cache.hpp"

namespace morvika::db {
class SharedDb;
}

namespace morvika::agent {

class AgentHandle {
 public:
  explicit AgentHandle(std::shared_ptr<AgentEventSink> sink);
  AgentHandle(const AgentHandle&) = delete;
  AgentHandle& operator=(const AgentHandle&) = delete;

  AgentEventSink& sink() const { return *sink_; }
  const std::shared_ptr<AgentEventSink>& shared_sink() const { return sink_; }

  // A deep copy of the current configuration (device token included), or none; the read lock is held only
  // while copying.
  std::optional<config::Config> config() const;
  // Replaces the configuration under the write lock. The agent's own set/clear operations build on this.
  // The open printer transports are dropped afterwards, so that every next print is built from the new
  // configuration.
  void replace_config(std::optional<config::Config> config);

  // The process's open printer transports and the one lock around every print (see printer_cache.hpp).
  printer::PrinterCache& printer_cache() const { return printer_cache_; }

  // Raised by every change of pairing, so that the agent's loops know the configuration they hold is stale.
  std::uint64_t restart_generation() const { return restart_generation_.load(); }
  void bump_restart_generation() { restart_generation_.fetch_add(1); }

  // The shared database, or none until the setup step has opened the store.
  std::shared_ptr<db::SharedDb> shared_db() const;
  void set_shared_db(std::shared_ptr<db::SharedDb> db);

 private:
  std::shared_ptr<AgentEventSink> sink_;
  mutable std::shared_mutex config_mutex_;
  std::optional<config::Config> config_;
  std::atomic<std::uint64_t> restart_generation_{0};
  mutable std::mutex db_mutex_;
  std::shared_ptr<db::SharedDb> db_;
  mutable printer::PrinterCache printer_cache_;
};

// A copy of the agent's current configuration, or none when the device has none.
std::optional<config::Config> agent_config_get(const AgentHandle& agent);

// Drops the configuration after the device was unpaired and raises the restart generation, also when no
// configuration was loaded, so that the print agent stops using the old pairing. Never fails.
void agent_clear_config(AgentHandle& agent);

}  // namespace morvika::agent
