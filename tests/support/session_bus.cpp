#include "support/session_bus.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

#include "support/build_paths.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace morvika::testing {
namespace {

// Long enough for a loaded machine, short enough that a fault fails the test rather than hanging it.
constexpr auto kPatience = std::chrono::seconds(10);

// Keyed by variable name, so an extra entry replaces the inherited one: a child given its own
// DBUS_SESSION_BUS_ADDRESS does not see the desktop's as well.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry;
  }
  for (const auto& entry : extra) env[entry.substr(0, entry.find('='))] = entry;
  std::vector<std::string> out;
  for (auto& [_, entry] : env) out.push_back(entry);
  return out;
}

// The result borrows the strings' buffers, so the vector must stay alive and unchanged until the
// spawn call returns. The closing null marks the end of the array for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env = environment_with(extra_env);
  auto args = pointers(argv);
  auto envp = pointers(env);
  // The error comes back as the return value, not through errno, which is why strerror is given
  // this number below.
  int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  // The parent's copy of the write end has to be closed next: while it stays open the reader never
  // sees end of file, and joining it would hang.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
  }
  // Started last, once nothing else in the constructor can fail; from here the thread owns the
  // read end and closes it.
  reader_ = std::thread([this, fd = out[0]] { read_output(fd); });
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::read_output(int fd) {
  // Keeps an unfinished line between reads, so "rea" followed by "dy" and a newline arrives as
  // "ready". Text after the last newline is not stored when the output ends.
  std::string partial;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    std::lock_guard lock(mutex_);
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        lines_.push_back(std::move(partial));
        partial.clear();
      } else {
        partial.push_back(buf[i]);
      }
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

int ChildProcess::wait_for_line(const std::string& line, std::size_t after) {
  std::unique_lock lock(mutex_);
  int found = -1;
  changed_.wait_for(lock, kPatience, [&] {
    for (std::size_t i = after; i < lines_.size(); ++i) {
      if (lines_[i] == line) {
        found = static_cast<int>(i);
        return true;
      }
    }
    // Ended output stops the wait early, as no further line can come; found is then still -1.
    return ended_;
  });
  return found;
}

bool ChildProcess::wait_for_lines(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The count is checked again because the wait also succeeds when the output ended with too few
  // lines.
  return changed_.wait_for(lock, kPatience, [&] { return lines_.size() >= count || ended_; }) &&
         lines_.size() >= count;
}

std::vector<std::string> ChildProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool ChildProcess::signal_and_wait(int signal, const std::string& answer) {
  // Counted before the signal goes out, so an equal answer to an earlier signal is passed over:
  // with 3 lines seen, the search begins at index 3.
  std::size_t seen = lines().size();
  ::kill(pid_, signal);
  return wait_for_line(answer, seen) >= 0;
}

void ChildProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes a second stop harmless, since the destructor calls it too and a reaped pid may belong
    // to another process by then.
    pid_ = -1;
  }
  // Joined after the child is gone, because the reader runs until the child's output closes.
  if (reader_.joinable()) reader_.join();
}

PrivateSessionBus::PrivateSessionBus() {
  std::filesystem::path config = dir_ / "bus.conf";
  write_text(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:path=" + (dir_ / "bus").string() + "</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n");
  // With --nofork the daemon stays the direct child, so the SIGTERM in stop reaches the bus
  // itself.
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address"});
  // The address is printed once the bus listens.
  if (!daemon_->wait_for_lines(1)) throw std::runtime_error("dbus-daemon did not start");
  address_ = daemon_->lines().front();
}

SilentBusSocket::SilentBusSocket() {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir_ / "bus").string();
  // The structure was zeroed, so copying one byte less than its size keeps the path terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0)
    throw std::runtime_error("silent bus socket");
}

SilentBusSocket::~SilentBusSocket() {
  if (fd_ >= 0) ::close(fd_);
}

SecretStandin::SecretStandin(std::vector<std::string> options) {
  std::vector<std::string> argv{build_paths::secret_standin()};
  argv.insert(argv.end(), options.begin(), options.end());
  process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address()});
  if (process_->wait_for_line("ready") < 0) throw std::runtime_error("the key store stand-in did not start");
}

std::vector<std::string> SecretStandin::calls() {
  // Every call answered so far was written out before the mark that follows.
  if (!process_->signal_and_wait(SIGHUP, "mark")) throw std::runtime_error("the key store stand-in did not answer");
  std::vector<std::string> out;
  // Only lines with the five-character prefix are calls: "call Unlock" yields "Unlock", while
  // "ready" and "mark" are left out.
  for (const auto& line : process_->lines())
    if (line.starts_with("call ")) out.push_back(line.substr(5));
  return out;
}

void SecretStandin::unlock() {
  if (!process_->signal_and_wait(SIGUSR1, "unlocked")) throw std::runtime_error("the stand-in did not unlock");
}

void SecretStandin::lock() {
  if (!process_->signal_and_wait(SIGUSR2, "locked")) throw std::runtime_error("the stand-in did not lock");
}

}  // namespace morvika::testing
