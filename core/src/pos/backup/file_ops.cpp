#include "pos/backup/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "util/file.hpp"

namespace morvika::pos::backup_detail {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the close error (which can be the first sign of a failed write).
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

Status write_all(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Error io_error(const std::error_code& ec) {
  return Error(fmt::format("{} (os error {})", ec.message(), ec.value()));
}

Error errno_error(int err) {
  return Error(fmt::format("{} (os error {})", std::strerror(err), err));
}

Status copy_file_synced(const fs::path& src, const fs::path& dst) {
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(errno_error(errno));
  Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode));
  if (out.get() < 0) return fail(errno_error(errno));
  // An earlier file of that name keeps its mode through O_TRUNC.
  if (::fchmod(out.get(), kPrivateFileMode) != 0) return fail(errno_error(errno));
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno));
    }
    if (n == 0) break;
    TRY(write_all(out.get(), buf, static_cast<size_t>(n)));
  }
  if (::fsync(out.get()) != 0) return fail(errno_error(errno));
  if (out.close() != 0) return fail(errno_error(errno));
  return {};
}

Status sync_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_error(errno));
  if (::fsync(fd.get()) != 0) return fail(errno_error(errno));
  return {};
}

Status sync_directory(const fs::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_error(errno));
  if (::fsync(fd.get()) != 0) return fail(errno_error(errno));
  return {};
}

Status rename_into_place(const fs::path& temp, const fs::path& final) {
  if (::rename(temp.c_str(), final.c_str()) != 0) return fail(errno_error(errno));
  // Unsynced, a power cut can only undo the rename: either file is whole.
  (void)sync_directory(final.parent_path());
  return {};
}

std::string local_time_text(SysTime t, const char* format) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace morvika::pos::backup_detail
