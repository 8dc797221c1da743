// The one store connection of the process behind a mutex. Copies share the connection and the lock. A
// caller holds the lock for the length of one store call (or the span its command needs) and hands the
// `Db&` to store functions, which never lock themselves:
//
//   auto db = shared.lock();
//   auto settings = pos::pos_settings_load(*db);
//
// Nothing may sleep, print or call the network while holding it. A failure while it is held leaves no
// trace on the lock: the next lock() simply succeeds.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "db/db.hpp"

namespace morvika::db {

class SharedDb {
 public:
  explicit SharedDb(Db db) : state_(std::make_shared<State>(std::move(db))) {}

  // Exclusive access to the connection for as long as the guard lives.
  class Guard {
   public:
    Db& operator*() const { return *db_; }
    Db* operator->() const { return db_; }
    Db& db() const { return *db_; }

   private:
    friend class SharedDb;
    Guard(std::mutex& m, Db* db) : lock_(m), db_(db) {}
    Guard(std::unique_lock<std::mutex> lock, Db* db) : lock_(std::move(lock)), db_(db) {}
    std::unique_lock<std::mutex> lock_;
    Db* db_;
  };

  Guard lock() const { return Guard(state_->mutex, &state_->db); }
  // The lock if nobody holds it now; none otherwise. Never waits.
  std::optional<Guard> try_lock() const {
    std::unique_lock<std::mutex> lock(state_->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Guard(std::move(lock), &state_->db);
  }

  // The same value for every copy of one handle and different for any other connection: the key under which
  // process-wide registries remember a database without keeping it alive.
  const void* identity() const { return state_.get(); }

  // Whether two handles share one connection.
  friend bool operator==(const SharedDb& a, const SharedDb& b) { return a.state_ == b.state_; }

 private:
  struct State {
    explicit State(Db d) : db(std::move(d)) {}
    std::mutex mutex;
    Db db;
  };
  std::shared_ptr<State> state_;
};

}  // namespace morvika::db
