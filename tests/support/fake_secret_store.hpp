// An in-memory secret store whose every operation can be told to fail, or to lock the entry, for tests of
// the device token store.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "config/secret_store.hpp"

namespace morvika::testing {

class FakeSecretStore final : public config::SecretStore {
 public:
  // The stored password; none means the store has no entry.
  std::optional<std::string> value;
  // When set, the operation fails with this text.
  std::optional<std::string> open_error, get_error, set_error, delete_error;
  // A locked entry: reads, writes and deletes fail with "anahtarlık kilitli" until unlock() is asked and
  // `unlock_succeeds` lets it through.
  bool locked = false;
  bool unlock_succeeds = false;
  int sets = 0;
  int deletes = 0;
  int unlocks = 0;

  Result<std::unique_ptr<config::SecretEntry>> open(std::string_view service, std::string_view user,
                                                    std::stop_token) override {
    std::lock_guard lock(mutex_);
    if (open_error) return fail(*open_error);
    last_service = std::string(service);
    last_user = std::string(user);
    return std::unique_ptr<config::SecretEntry>(std::make_unique<Entry>(*this));
  }

  std::string last_service, last_user;

 private:
  class Entry final : public config::SecretEntry {
   public:
    explicit Entry(FakeSecretStore& store) : store_(store) {}
    Result<std::optional<std::string>> get_password() override {
      std::lock_guard lock(store_.mutex_);
      if (store_.get_error) return fail(*store_.get_error);
      if (store_.locked && store_.value) return fail("anahtarlık kilitli");
      return store_.value;
    }
    Status set_password(std::string_view password) override {
      std::lock_guard lock(store_.mutex_);
      if (store_.set_error) return fail(*store_.set_error);
      if (store_.locked) return fail("anahtarlık kilitli");
      store_.value = std::string(password);
      ++store_.sets;
      return {};
    }
    Result<bool> delete_credential() override {
      std::lock_guard lock(store_.mutex_);
      if (store_.delete_error) return fail(*store_.delete_error);
      if (store_.locked && store_.value) return fail("anahtarlık kilitli");
      ++store_.deletes;
      bool had = store_.value.has_value();
      store_.value.reset();
      return had;
    }
    Status unlock(std::chrono::milliseconds) override {
      std::lock_guard lock(store_.mutex_);
      if (!store_.locked || !store_.value) return {};
      ++store_.unlocks;
      if (!store_.unlock_succeeds) return fail("anahtarlığın kilidi açılmadı");
      store_.locked = false;
      return {};
    }

   private:
    FakeSecretStore& store_;
  };

  std::mutex mutex_;
};

// A store that takes every call and answers none (a Secret Service that hangs) until released, or, once
// told to answer, answers every later call at once with a stored value.
class HangingSecretStore final : public config::SecretStore {
 public:
  Result<std::unique_ptr<config::SecretEntry>> open(std::string_view, std::string_view, std::stop_token) override {
    std::lock_guard lock(mutex_);
    ++opens_;
    return std::unique_ptr<config::SecretEntry>(std::make_unique<Entry>(*this));
  }

  int opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  // Every call hanging now returns "anahtar deposu yanıt vermiyor".
  void release_all() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  // Until no call is inside the store.
  void wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inside_ == 0; });
  }
  void answer(std::string value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  // Hangs until released, unless the store answers by now.
  Status hang() {
    std::unique_lock lock(mutex_);
    if (value_) return {};
    ++inside_;
    int seen = released_;
    changed_.wait(lock, [&] { return released_ != seen; });
    --inside_;
    changed_.notify_all();
    return fail("anahtar deposu yanıt vermiyor");
  }

  class Entry final : public config::SecretEntry {
   public:
    explicit Entry(HangingSecretStore& store) : store_(store) {}
    Result<std::optional<std::string>> get_password() override {
      TRY(store_.hang());
      std::lock_guard lock(store_.mutex_);
      return store_.value_;
    }
    Status set_password(std::string_view) override { return store_.hang(); }
    Result<bool> delete_credential() override {
      TRY(store_.hang());
      return false;
    }
    Status unlock(std::chrono::milliseconds) override { return store_.hang(); }

   private:
    HangingSecretStore& store_;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int opens_ = 0;
  int inside_ = 0;
  int released_ = 0;
  std::optional<std::string> value_;
};

}  // namespace morvika::testing
