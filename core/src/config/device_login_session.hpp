// The application state of the device-login flow. The setup step registers it empty: no login in
// progress. A start puts the server address and the device code here; a poll copies them out and releases
// the lock before it asks the cloud, so the lock is held only to read, replace or clear and never across a
// request. It is not persisted: a restart of the program forgets a pending login.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace morvika::config {

struct PendingDeviceLogin {
  std::string host;         // as the start command was given it; each poll normalises it again
  std::string device_code;  // as the cloud sent it
  // A manager allowed this login at its start to pair a device that was paired already.
  bool manager_approved = false;
  friend bool operator==(const PendingDeviceLogin&, const PendingDeviceLogin&) = default;
};

class DeviceLoginSession {
 public:
  std::optional<PendingDeviceLogin> pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
  }
  // Replaces whatever login was pending.
  void replace(PendingDeviceLogin login) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(login);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    pending_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<PendingDeviceLogin> pending_;
};

}  // namespace morvika::config
