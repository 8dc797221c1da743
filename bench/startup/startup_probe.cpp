// Watches one start of a window program from outside, as a person in front of the screen would:
//
//   startup_probe <window title> <idle seconds> [--pixel <x>,<y>=<rrggbb>]... -- <program> [arguments...]
//
// starts the program in its own process group, polls the X display until a mapped top-level window with
// that title shows anything but one uniform colour (its first frame with content) or, with --pixel, until
// every named pixel shows its colour (a coordinate below 0 counts from the right or bottom edge; each colour
// channel may be off by a few steps), then lets the program
// sit idle and sums the proportional set size (PSS) of its whole process tree, the web engine's processes
// included. Prints one line: "first_content_ms=<n> pss_kib=<n>", and ends the program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::optional<Window> find_window(Display* display, const std::string& title) {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      XWindowAttributes attributes;
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// A pixel the window must show: where, and in which colour.
struct PixelCheck {
  int x = 0;
  int y = 0;
  unsigned long rgb = 0;
};

constexpr int kChannelTolerance = 6;

std::optional<PixelCheck> parse_pixel(const char* text) {
  PixelCheck p;
  char hex[7] = {};
  if (std::sscanf(text, "%d,%d=%6[0-9a-fA-F]", &p.x, &p.y, hex) != 3 || std::strlen(hex) != 6) return std::nullopt;
  p.rgb = std::strtoul(hex, nullptr, 16);
  return p;
}

// The value of one colour channel of a pixel, scaled to 0..255 from the image's mask.
int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

bool pixels_match(XImage* image, int width, int height, const std::vector<PixelCheck>& checks) {
  for (const auto& c : checks) {
    const int x = c.x < 0 ? width + c.x : c.x;
    const int y = c.y < 0 ? height + c.y : c.y;
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const unsigned long pixel = XGetPixel(image, x, y);
    const int want[3] = {static_cast<int>((c.rgb >> 16) & 0xff), static_cast<int>((c.rgb >> 8) & 0xff),
                         static_cast<int>(c.rgb & 0xff)};
    const int got[3] = {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                        channel(pixel, image->blue_mask)};
    for (int i = 0; i < 3; ++i) {
      if (std::abs(want[i] - got[i]) > kChannelTolerance) return false;
    }
  }
  return true;
}

bool shows_content(Display* display, Window window, const std::vector<PixelCheck>& checks) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 2 || attributes.height < 2)
    return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  if (!checks.empty()) {
    const bool matched = pixels_match(image, attributes.width, attributes.height, checks);
    XDestroyImage(image);
    return matched;
  }
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int y = 0; y < attributes.height && !varied; y += 2) {
    for (int x = 0; x < attributes.width && !varied; x += 2) varied = XGetPixel(image, x, y) != first;
  }
  XDestroyImage(image);
  return varied;
}

std::optional<int> parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  int ppid = 0;
  if (!(rest >> state >> ppid)) return std::nullopt;
  return ppid;
}

std::set<int> process_tree(int root) {
  std::set<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (tree.contains(pid)) continue;
      if (auto ppid = parent_of(pid); ppid && tree.contains(*ppid)) grew = tree.insert(pid).second || grew;
    }
  }
  return tree;
}

long pss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return 0;
}

void end_tree(int child) {
  const std::set<int> tree = process_tree(child);
  for (int pid : tree) kill(pid, SIGTERM);
  kill(-child, SIGTERM);
  for (auto until = Clock::now() + 5s; Clock::now() < until;) {
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(20ms);
  }
  for (int pid : tree) kill(pid, SIGKILL);
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// A window can vanish between listing it and reading it (the splash closes, a dialog goes): Xlib's default
// handler would end the probe there and leave the program it started running.
int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<PixelCheck> checks;
  int program = 3;
  while (program + 1 < argc && std::strcmp(argv[program], "--pixel") == 0) {
    auto check = parse_pixel(argv[program + 1]);
    if (!check) {
      std::fprintf(stderr, "startup_probe: --pixel wants <x>,<y>=<rrggbb>, not %s\n", argv[program + 1]);
      return 2;
    }
    checks.push_back(*check);
    program += 2;
  }
  if (argc < program + 2 || std::strcmp(argv[program], "--") != 0) {
    std::fprintf(stderr,
                 "usage: startup_probe <window title> <idle seconds> [--pixel <x>,<y>=<rrggbb>]... -- <program> "
                 "[arguments...]\n");
    return 2;
  }
  ++program;
  const std::string title = argv[1];
  const int idle_seconds = std::atoi(argv[2]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "startup_probe: no X display\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_errors);

  const auto started = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[program], argv + program);
    std::perror("startup_probe: exec");
    _exit(127);
  }
  setpgid(child, child);

  std::optional<long> first_content_ms;
  for (auto until = started + 60s; Clock::now() < until && !first_content_ms;) {
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "startup_probe: %s ended before showing its window\n", argv[program]);
      return 1;
    }
    if (auto window = find_window(display, title); window && shows_content(display, *window, checks)) {
      first_content_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (!first_content_ms) {
    std::fprintf(stderr, "startup_probe: no window \"%s\" with content within 60 s\n", title.c_str());
    end_tree(child);
    return 1;
  }

  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  long pss = 0;
  for (int pid : process_tree(child)) pss += pss_kib(pid);
  end_tree(child);
  XCloseDisplay(display);
  std::printf("first_content_ms=%ld pss_kib=%ld\n", *first_content_ms, pss);
  return 0;
}
