// Desktop key stores for tests, each on a bus of its own that the test starts and ends: a private
// dbus-daemon, the stand-in Secret Service on it (helpers/secret_service_standin.cpp), and a bus socket that
// takes connections and never says a word.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace morvika::testing {

// A child process whose standard output is read line by line as it comes.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until a line equal to `line` has come after the first `after` lines (10 s at most, so that a
  // fault fails the test instead of hanging it); its index, or -1.
  int wait_for_line(const std::string& line, std::size_t after = 0);
  // Waits until at least `count` lines have come; false when the child ended first.
  bool wait_for_lines(std::size_t count);
  std::vector<std::string> lines() const;
  // Sends `signal` and waits for the line the child answers it with.
  bool signal_and_wait(int signal, const std::string& answer);
  void stop();

 private:
  void read_output(int fd);

  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// dbus-daemon on a socket in a temporary directory, with nothing to start on demand.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

// A Unix socket that accepts connections (the kernel queues them) and never reads or writes a byte: a bus
// that hangs before its handshake.
class SilentBusSocket {
 public:
  SilentBusSocket();
  ~SilentBusSocket();
  std::string address() const { return "unix:path=" + (dir_ / "bus").string(); }

 private:
  TempDir dir_;
  int fd_ = -1;
};

// The stand-in Secret Service on a private bus of its own; `options` are the stand-in's.
class SecretStandin {
 public:
  explicit SecretStandin(std::vector<std::string> options = {});
  const std::string& address() const { return bus_.address(); }
  // Every method the service was called with, in order: all the calls answered before this one asks.
  std::vector<std::string> calls();
  void unlock();
  void lock();
  ChildProcess& process() { return *process_; }

 private:
  PrivateSessionBus bus_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace morvika::testing
