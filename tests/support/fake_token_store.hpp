// An in-memory device token store for tests of everything that loads or saves the configuration.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "config/device_token.hpp"

namespace morvika::testing {

class FakeTokenStore final : public config::DeviceTokenStore {
 public:
  Result<std::optional<std::string>> load(config::KeyAccess access) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !held_; });
    if (access == config::KeyAccess::ask_user) ++asked_user;
    if (load_error) return fail(*load_error);
    return token;
  }
  config::TokenPlace store(std::string_view t) override {
    std::lock_guard lock(mutex_);
    token = std::string(t);
    ++stores;
    return place;
  }
  void remove() override {
    std::lock_guard lock(mutex_);
    token.reset();
    ++removes;
  }

  // From hold_loads() until release_loads(), a load waits, as on a key store slow to answer.
  void hold_loads() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release_loads() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }

  std::optional<std::string> token;
  std::optional<std::string> load_error;
  // Where store() says the token went.
  config::TokenPlace place = config::TokenPlace::keyring;
  int stores = 0;
  int removes = 0;
  int asked_user = 0;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

// Installs a FakeTokenStore for the life of the object.
class ScopedTokenStore {
 public:
  ScopedTokenStore() : store_(std::make_shared<FakeTokenStore>()) { config::set_device_token_store(store_); }
  ~ScopedTokenStore() { config::set_device_token_store(nullptr); }
  FakeTokenStore* operator->() { return store_.get(); }
  FakeTokenStore& get() { return *store_; }

 private:
  std::shared_ptr<FakeTokenStore> store_;
};

}  // namespace morvika::testing
