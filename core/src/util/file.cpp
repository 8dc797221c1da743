#include "util/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/ids.hpp"
#include "util/os_error_text.hpp"
#include "util/text.hpp"

namespace morvika {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Status UniqueFd::close() {
  if (::close(release()) != 0) return fail(os_error(errno));
  return {};
}

Error os_error(int err) {
  return Error(os_error_text(err));
}

Result<UniqueFd> open_regular_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK the open of a FIFO alone would wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error(errno));
  if (!S_ISREG(st.st_mode)) return fail("normal bir dosya değil");
  // Reads of a regular file never wait; the flag is dropped so that nothing downstream meets EAGAIN.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(os_error(errno));
  return fd;
}

Result<UniqueFd> create_new_file(const std::filesystem::path& path, int mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(os_error(errno));
  return fd;
}

Result<UniqueFd> replace_with_new_file(const std::filesystem::path& path, int mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) return fail(os_error(errno));
  return create_new_file(path, mode);
}

Status read_pieces(int fd, const std::function<Status(std::string_view)>& each) {
  std::vector<char> buf(1 << 16);
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) return {};
    TRY(each(std::string_view(buf.data(), static_cast<size_t>(n))));
  }
}

Status write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Status sync_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error(errno));
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  return {};
}

Status sync_directory(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error(errno));
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  return {};
}

Status rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& final) {
  if (::rename(temp.c_str(), final.c_str()) != 0) return fail(os_error(errno));
  // Unsynced, a power cut can only undo the rename: either file is whole.
  (void)sync_directory(final.parent_path());
  return {};
}

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  std::size_t dot = name.rfind('.');
  std::string_view extension = dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
  if (extension.size() < max_bytes) {
    std::string_view stem = utf8_prefix(name.substr(0, name.size() - extension.size()), max_bytes - extension.size());
    if (!stem.empty()) return std::string(stem).append(extension);
  }
  return std::string(utf8_prefix(name, max_bytes));
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view data) {
  // A fresh name nobody can have planted anything at in advance; ".part" marks it as unfinished. The final
  // name leads it, shortened where the two together would pass what a directory entry holds.
  const std::string suffix = fmt::format(".{}.part", new_uuid_string());
  const std::string name = path.filename().string();
  std::filesystem::path temp =
      path.parent_path() / (std::string(utf8_prefix(name, kFileNameMaxBytes - suffix.size())) + suffix);
  auto written = [&]() -> Status {
    UniqueFd fd = TRY(create_new_file(temp));
    TRY(write_all(fd.get(), data));
    if (::fsync(fd.get()) != 0) return fail(os_error(errno));
    TRY(fd.close());
    return rename_into_place(temp, path);
  }();
  if (!written) (void)::unlink(temp.c_str());
  return written;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  UniqueFd fd = TRY(open_regular_file(path));
  std::string out;
  TRY(read_pieces(fd.get(), [&](std::string_view piece) -> Status {
    out.append(piece);
    return {};
  }));
  return out;
}

void restrict_new_file_modes() {
  ::umask(077);
}

Status create_private_dirs(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  // The missing tail of the path, deepest first; the first existing ancestor ends it.
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.push_back(p);
    if (p.parent_path() == p) break;
  }
  if (missing.empty()) return fail(os_error(EEXIST));  // there, but not a directory
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateDirMode) == 0) continue;
    int err = errno;
    // Made meanwhile by somebody else is as good.
    if (err == EEXIST && fs::is_directory(*it, ec)) continue;
    return fail(os_error(err));
  }
  return {};
}

namespace {

// Directory levels below the root that are walked; the application's own trees are two or three deep.
constexpr int kTightenDepth = 8;

std::size_t tighten_fd(int fd, int depth);

// The entry `name` of the directory `dir_fd`, opened without following a link.
std::size_t tighten_entry(int dir_fd, const char* name, int depth) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;  // a link (ELOOP), a socket, or an entry we may not open
  return tighten_fd(fd, depth);
}

// Takes ownership of `fd`.
std::size_t tighten_fd(int fd, int depth) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return 0;
  }
  std::size_t changed = 0;
  bool is_dir = S_ISDIR(st.st_mode);
  if ((is_dir || S_ISREG(st.st_mode)) && (st.st_mode & 077) != 0) {
    if (::fchmod(fd, st.st_mode & 07700) == 0) ++changed;
  }
  if (!is_dir || depth >= kTightenDepth) {
    ::close(fd);
    return changed;
  }
  DIR* dir = ::fdopendir(fd);  // owns fd from here
  if (dir == nullptr) {
    ::close(fd);
    return changed;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    changed += tighten_entry(::dirfd(dir), e->d_name, depth + 1);
  }
  ::closedir(dir);
  return changed;
}

}  // namespace

std::size_t tighten_private_tree(const std::filesystem::path& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;
  return tighten_fd(fd, 0);
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes at a time: imported files are mostly ASCII.
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 0x6) {
      n = 2;
      cp = c & 0x1f;
    } else if ((c >> 4) == 0xe) {
      n = 3;
      cp = c & 0x0f;
    } else if ((c >> 3) == 0x1e) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n;
  }
  return true;
}

}  // namespace morvika
