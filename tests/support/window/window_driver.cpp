/*
 * Runs the program as a child process in its own process group and drives it over a Unix socket
 * that carries one JSON object per line. The constructor returns only once that socket is
 * connected, so the public methods can use it at once. Most of them come down to request(), which
 * numbers each request and reads lines until the answer with that number arrives; run() and eval()
 * send JavaScript through it, and the page helpers build on those. Waits poll against a
 * steady-clock deadline and notice a program that has ended, so they need not run to their limit.
 * fail() adds the end of both logs to its message.
 */
#include "window/window_driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "window/window_paths.hpp"

// Declared outside the namespace so that it names the C library's own variable; inside, it would
// be a different one.
extern char** environ;

namespace morvika::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = 50ms;
constexpr std::size_t kOutputLines = 60;
constexpr std::size_t kReportLines = 80;
constexpr std::size_t kLineWidth = 400;

long remaining_ms(Clock::time_point deadline) {
  // A deadline already past gives 0, since poll() would take a negative timeout as waiting without
  // end.
  return std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The last `count` lines of a file, each cut to a readable width.
std::string tail(const std::filesystem::path& path, std::size_t count) {
  // A sliding window: once it holds `count` lines, each new one pushes out the oldest, so a long
  // log is never held whole.
  std::deque<std::string> last;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > kLineWidth) line = line.substr(0, kLineWidth) + "…";
    last.push_back(std::move(line));
    if (last.size() > count) last.pop_front();
  }
  std::string out;
  for (const auto& line : last) out += line + "\n";
  return out;
}

// Follows JavaScript's rule for the values JSON can carry: null, false, 0 and the empty string are
// false, while arrays and objects are true even when empty.
bool truthy(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get<std::string>().empty();
  return true;
}

std::string first_line(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

}  // namespace

WindowDriver::WindowDriver(WindowOptions options) : options_(std::move(options)) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "morvika-window-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw WindowFailure("mkdtemp failed");
  temp_ = tmpl;
  // A home given by the caller is not placed under temp_, so the cleanup of temp_ is not what
  // removes it; the default one goes with it.
  home_ = options_.home.empty() ? temp_ / "home" : options_.home;
  hook_ = temp_ / "hook";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(hook_);
  // The destructor does not run for an object whose constructor throws, so the handler below has
  // to end the program, close the socket and remove the directory itself.
  try {
    start();
  } catch (...) {
    // A set exit_status_ means the child has been reaped already; its pid may then belong to
    // another process and must not be signalled.
    if (pid_ > 0 && !exit_status_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (socket_ >= 0) ::close(socket_);
    std::error_code ec;
    std::filesystem::remove_all(temp_, ec);
    throw;
  }
}

WindowDriver::~WindowDriver() {
  // running() also reaps a program that has ended by itself, and then there is nothing left to
  // stop.
  if (running()) {
    try {
      stop();
    } catch (const WindowFailure&) {
      // stop() has killed it; a destructor reports nothing.
    }
  }
  if (socket_ >= 0) ::close(socket_);
  std::error_code ec;
  std::filesystem::remove_all(temp_, ec);
}

void WindowDriver::start() {
  std::vector<std::string> env;
  // Names for which the inherited entry is dropped. An option whose value is nullopt is dropped
  // here and not added again below, which is how it comes to be unset; the XDG names go the same
  // way unless the options give them a value.
  auto overridden = [this](std::string_view name) {
    static constexpr std::string_view kOwn[] = {"HOME", "MORVIKA_TEST_HOOK", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                "XDG_CACHE_HOME"};
    if (std::find(std::begin(kOwn), std::end(kOwn), name) != std::end(kOwn)) return true;
    return std::any_of(options_.env.begin(), options_.env.end(), [&](const auto& e) { return e.first == name; });
  };
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (!overridden(entry.substr(0, entry.find('=')))) env.emplace_back(entry);
  }
  env.push_back("HOME=" + home_.string());
  env.push_back("MORVIKA_TEST_HOOK=" + hook_.string());
  for (const auto& [name, value] : options_.env)
    if (value) env.push_back(name + "=" + *value);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so env must not change from here until the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string program = options_.program.empty() ? window_paths::program() : options_.program.string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  const std::string output = (hook_ / "program.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order: stdout must already be the file when stderr is made a copy of
  // it. Sharing one open file also keeps the two streams from overwriting each other.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that a program that must be killed takes its web processes with it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's own pid, which is what lets kill(-pid_)
  // reach the whole group.
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself and does not report through errno. pid_ is put
  // back to -1 because its content is unspecified after a failure, and the cleanup would signal
  // whatever it held.
  if (rc != 0) {
    pid_ = -1;
    throw WindowFailure("cannot start " + program + ": " + std::strerror(rc));
  }

  // One deadline covers the setup line, the window line and the connection together, so a slow
  // setup leaves less time for the rest.
  const auto deadline = Clock::now() + options_.start_limit;
  auto wait_line = [&](std::string_view line) {
    // The report is read afresh on each turn, and a file that does not exist yet simply has no
    // lines. The whole line must match.
    while (std::ranges::count(report(), line) == 0) {
      check_alive();
      if (Clock::now() >= deadline)
        fail("the program did not report '" + std::string(line) + "' within " +
             std::to_string(options_.start_limit.count()) + " ms of its start");
      std::this_thread::sleep_for(kPoll);
    }
  };
  wait_line("setup done");
  if (options_.wait_for_main) wait_line("window main shown");
  connect_control(deadline);
}

void WindowDriver::connect_control(Clock::time_point deadline) {
  const std::string path = (hook_ / "control.sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing null byte: on Linux the field has 108 bytes, so 107
  // characters fit and 108 are refused.
  if (path.size() >= sizeof(address.sun_path)) fail("the control socket's path is too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    // Each try takes a new socket, because the state of one whose connect failed is not specified.
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return;
    // Kept at once, since close() and the check below can overwrite errno before the message is
    // built.
    const int error = errno;
    if (socket_ >= 0) ::close(socket_);
    // Marks the descriptor as closed, so that the constructor's cleanup does not close it a second
    // time when a check below throws.
    socket_ = -1;
    check_alive();
    if (Clock::now() >= deadline) fail("cannot reach the control channel " + path + ": " + std::strerror(error));
    std::this_thread::sleep_for(kPoll);
  }
}

Json WindowDriver::request(Json request, std::chrono::milliseconds limit) {
  if (socket_ < 0) fail("the control channel is not connected");
  const long id = next_id_++;
  request["id"] = id;
  const std::string op = request.value("op", "");
  const std::string line = request.dump() + "\n";
  for (std::size_t sent = 0; sent < line.size();) {
    // send() may take only part of a long script, hence the loop. MSG_NOSIGNAL turns a closed
    // channel into an error return; otherwise SIGPIPE would by default end the test process.
    const ssize_t n = ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      check_alive();
      fail("cannot send '" + op + "' to the control channel: " + std::strerror(errno));
    }
    sent += static_cast<std::size_t>(n);
  }
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto answer_line = read_line(deadline);
    if (!answer_line) fail("no answer to '" + op + "' within " + std::to_string(limit.count()) + " ms");
    // With exceptions off, a line that is not JSON becomes a discarded value and is skipped like a
    // late answer.
    Json answer = Json::parse(*answer_line, nullptr, false);
    // An answer to an earlier request that ran out of time: nobody waits for it any more.
    if (answer.is_discarded() || answer.value("id", Json()) != Json(id)) continue;
    if (answer.value("ok", false)) return answer.value("value", Json());
    throw WindowFailure("'" + op + "' failed: " + answer.value("error", std::string("?")));
  }
}

std::optional<std::string> WindowDriver::read_line(Clock::time_point deadline) {
  for (;;) {
    // A complete line already in the buffer is returned even after the deadline. What follows it
    // stays for the next call: "a\nb" gives "a" and keeps "b".
    if (auto at = buffer_.find('\n'); at != std::string::npos) {
      std::string line = buffer_.substr(0, at);
      buffer_.erase(0, at + 1);
      return line;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    pollfd p{socket_, POLLIN, 0};
    // Waits in slices of at most 100 ms, so that a program that has ended is noticed long before a
    // distant deadline; with 30 ms left it waits 30.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long>(remaining_ms(deadline), 100)));
    if (ready == 0) {
      check_alive();
      continue;
    }
    char chunk[65536];
    const ssize_t n = ::recv(socket_, chunk, sizeof(chunk), 0);
    // One read may hold part of a line or several, so the bytes are only appended here and the
    // loop looks for the line break again.
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      check_alive();
      fail("the control channel closed");
    }
  }
}

Json WindowDriver::run(std::string_view body, std::chrono::milliseconds limit) {
  return request({{"op", "eval"}, {"script", std::string(body)}}, limit);
}

Json WindowDriver::eval(std::string_view expression, std::chrono::milliseconds limit) {
  // The line break ends a trailing comment of the expression before the parenthesis.
  return run("return (" + std::string(expression) + "\n);", limit);
}

Json WindowDriver::wait_until(std::string_view predicate, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string last = "(not evaluated)";
  for (;;) {
    try {
      // Each evaluation gets at least a second, even when less is left: at 19.5 s of a 20 s limit
      // it still gets 1000 ms. The whole wait can therefore run somewhat past its limit.
      Json v = eval(predicate, std::chrono::milliseconds(std::max<long>(remaining_ms(deadline), 1000)));
      if (truthy(v)) return v;
      last = v.dump();
    } catch (const WindowFailure& e) {
      // A page that is still loading is a reason to try again, an ended program is not: this
      // throws out of the handler and stops the polling.
      check_alive();
      // Further lines of the message may be the logs, which fail() adds again below.
      last = first_line(e.what());
    }
    // Checked after the evaluation, so the predicate is tried at least once even with a limit of
    // zero.
    if (Clock::now() >= deadline)
      fail("waited " + std::to_string(limit.count()) + " ms for: " + std::string(predicate) + "\nlast: " + last);
    std::this_thread::sleep_for(100ms);
  }
}

Json WindowDriver::invoke(std::string_view command, const Json& args, std::chrono::milliseconds limit) {
  // Dumping the name and the arguments as JSON makes them valid JavaScript literals, with quotes
  // and line breaks escaped. The script catches the command's refusal and returns it as a value,
  // so a WindowFailure from here means that the script or the channel failed.
  return run("try {\n  return {ok: true, value: await window.__MORVIKA__.invoke(" + Json(std::string(command)).dump() +
                 ", " + args.dump() +
                 ")};\n} catch (e) {\n  return {ok: false, error: String(e)};\n}",
             limit);
}

void WindowDriver::reload() {
  request({{"op", "reload"}});
}

void WindowDriver::navigate(std::string_view path) {
  request({{"op", "navigate"}, {"path", std::string(path)}});
}

void WindowDriver::resize(int width, int height) {
  // The answer tells the size the window took; the page learns of it separately, so its own
  // measures are waited for afterwards.
  Json size = request({{"op", "resize"}, {"width", width}, {"height", height}});
  if (size.value("width", 0) != width || size.value("height", 0) != height)
    fail("the main window did not take " + std::to_string(width) + "x" + std::to_string(height) + ": " + size.dump());
  wait_until("innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height));
}

Screenshot WindowDriver::screenshot(const std::filesystem::path& png) {
  std::filesystem::create_directories(png.parent_path());
  // The page's latest state is drawn in its next frame but one; the hook then waits for the window's own.
  run("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
  Json shot = request({{"op", "screenshot"}, {"path", png.string()}});
  return {shot.value("width", 0), shot.value("height", 0), shot.value("varied", false)};
}

void WindowDriver::keys(const std::vector<std::string>& keys) {
  request({{"op", "keys"}, {"keys", keys}});
}

void WindowDriver::type(std::string_view text) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size();) {
    // One UTF-8 character: its lead byte gives its length.
    const auto lead = static_cast<unsigned char>(text[i]);
    // A lead byte of 0xC5 means 2 bytes, 0xE2 means 3 and 0xF0 means 4. The text must be valid
    // UTF-8, since a stray continuation byte would be taken for the start of a 2-byte character.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    characters.emplace_back(text.substr(i, length));
    i += length;
  }
  keys(characters);
}

void WindowDriver::click(double x, double y, int button) {
  request({{"op", "click"}, {"x", x}, {"y", y}, {"button", button}});
}

void WindowDriver::click_on(std::string_view selector, int button) {
  // The rectangle is measured from the viewport's top left, the same origin click() uses: left 100
  // and width 50 give x 125. Nothing scrolls the element into view first.
  Json at = run("const el = document.querySelector(" + Json(std::string(selector)).dump() +
                ");\nif (!el) return null;\nconst r = el.getBoundingClientRect();\n"
                "return {x: r.left + r.width / 2, y: r.top + r.height / 2};");
  if (!at.is_object()) fail("nothing on the page to click: " + std::string(selector));
  click(at.at("x").get<double>(), at.at("y").get<double>(), button);
}

int WindowDriver::open_menus() {
  return request({{"op", "menus"}}).value("open", 0);
}

void WindowDriver::start_script(std::string_view script) {
  request({{"op", "start_script"}, {"script", std::string(script)}});
}

void WindowDriver::hold(std::string_view command) {
  request({{"op", "hold"}, {"command", std::string(command)}});
}

std::size_t WindowDriver::release(std::string_view command) {
  return request({{"op", "release"}, {"command", std::string(command)}}).value("released", std::size_t{0});
}

std::size_t WindowDriver::held(std::string_view command) {
  return request({{"op", "held"}, {"command", std::string(command)}}).value("held", std::size_t{0});
}

void WindowDriver::wait_until_held(std::string_view command, std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // No separate check that the program lives is needed, since held() goes through request(), which
  // makes it.
  while (held(command) < count) {
    if (Clock::now() >= deadline)
      fail("waited " + std::to_string(limit.count()) + " ms for " + std::to_string(count) + " held answers of " +
           std::string(command));
    std::this_thread::sleep_for(kPoll);
  }
}

MainWindow WindowDriver::main() {
  Json v = request({{"op", "main"}});
  return {v.value("shown", false), v.value("width", 0), v.value("height", 0), v.value("uri", std::string())};
}

std::vector<std::string> WindowDriver::report() const {
  return read_lines(hook_ / "events.log");
}

void WindowDriver::wait_for_report(std::string_view line, std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Lines are counted from the start of the report, so one written before this call counts as
  // well: to wait for a second showing of a window, ask for a count of 2.
  while (static_cast<std::size_t>(std::ranges::count(report(), line)) < count) {
    check_alive();
    if (Clock::now() >= deadline)
      fail("the report did not hold '" + std::string(line) + "' " + std::to_string(count) + " time(s) within " +
           std::to_string(limit.count()) + " ms");
    std::this_thread::sleep_for(kPoll);
  }
}

int WindowDriver::stop(std::chrono::milliseconds limit) {
  // Lets stop() be called again: the status kept from the first end is answered.
  if (!running()) return *exit_status_;
  const auto deadline = Clock::now() + limit;
  try {
    // The request may use up the whole limit, as the deadline was set before it; the loop still
    // looks once whether the program has ended before it kills.
    request({{"op", "quit"}}, limit);
  } catch (const WindowFailure&) {
    // It may end before its answer is read; whether it ends is what counts.
  }
  while (running()) {
    if (Clock::now() >= deadline) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // 128 + 9 = 137, in the manner of a shell. It is set before fail() throws, so that running()
      // answers false and nobody waits for or signals the reaped pid again.
      exit_status_ = 128 + SIGKILL;
      fail("the program did not end within " + std::to_string(limit.count()) + " ms of being asked to quit");
    }
    std::this_thread::sleep_for(kPoll);
  }
  return *exit_status_;
}

bool WindowDriver::running() {
  if (pid_ <= 0 || exit_status_) return false;
  int status = 0;
  // WNOHANG answers 0 while the child runs. Once it returns the pid the child is reaped and cannot
  // be asked again, which is why the status is stored.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // An exit with 3 gives 3; an end by signal 11 gives 139.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

void WindowDriver::check_alive() {
  if (running()) return;
  if (pid_ > 0) fail("the program ended with status " + std::to_string(exit_status_.value_or(-1)));
}

std::filesystem::path WindowDriver::artifact(std::string_view name) {
  std::filesystem::path dir = window_paths::artifacts_dir();
  std::filesystem::create_directories(dir);
  return dir / std::string(name);
}

std::string WindowDriver::diagnostics() const {
  // Both files lie below temp_, which the destructor removes, so a failure's text has to carry
  // their lines and not just their paths.
  return "--- program output (" + (hook_ / "program.out").string() + ", last lines) ---\n" +
         tail(hook_ / "program.out", kOutputLines) + "--- report (" + (hook_ / "events.log").string() +
         ", last lines) ---\n" + tail(hook_ / "events.log", kReportLines);
}

void WindowDriver::fail(std::string_view what) const {
  throw WindowFailure(std::string(what) + "\n" + diagnostics());
}

}  // namespace morvika::testing
