// An in-memory secret store whose every operation can be told to fail, for tests of the device token store.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/secret_store.hpp"

namespace morvika::testing {

class FakeSecretStore final : public config::SecretStore {
 public:
  // The stored password; none means the store has no entry.
  std::optional<std::string> value;
  // When set, the operation fails with this text.
  std::optional<std::string> open_error, get_error, set_error, delete_error;
  int sets = 0;
  int deletes = 0;

  Result<std::unique_ptr<config::SecretEntry>> open(std::string_view service, std::string_view user) override {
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
      return store_.value;
    }
    Status set_password(std::string_view password) override {
      std::lock_guard lock(store_.mutex_);
      if (store_.set_error) return fail(*store_.set_error);
      store_.value = std::string(password);
      ++store_.sets;
      return {};
    }
    Result<bool> delete_credential() override {
      std::lock_guard lock(store_.mutex_);
      if (store_.delete_error) return fail(*store_.delete_error);
      ++store_.deletes;
      bool had = store_.value.has_value();
      store_.value.reset();
      return had;
    }

   private:
    FakeSecretStore& store_;
  };

  std::mutex mutex_;
};

}  // namespace morvika::testing
