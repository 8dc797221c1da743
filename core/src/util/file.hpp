// Whole-file reads and writes with errors as values.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace morvika {

// What the application's own files and directories are given: the point-of-sale data holds PIN hashes,
// customer accounts and every sale, so nobody but the user may read any of it.
inline constexpr int kPrivateFileMode = 0600;
inline constexpr int kPrivateDirMode = 0700;

// An open file descriptor, closed when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now, reporting the close error (which can be the first sign of a failed write).
  Status close();

 private:
  int fd_;
};

// The error of a failed system call, in Turkish (os_error_text): "böyle bir dosya ya da dizin yok (sistem hata
// kodu 2)".
Error os_error(int err);

// Opens `path` for reading (links followed) only when it is a regular file. A FIFO, a device or a socket put
// where a file is expected would hold the reader for ever or never end: it is refused before a byte is read,
// with "normal bir dosya değil".
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

// Creates `path` new for writing with `mode`, exclusively: whatever already holds the name (a file, a FIFO,
// a link, even one that leads nowhere) makes it fail with "dosya zaten var", so a write can never be led
// through a planted link to a file elsewhere.
Result<UniqueFd> create_new_file(const std::filesystem::path& path, int mode = kPrivateFileMode);

// As create_new_file, after removing whatever holds the name (a link is removed itself, never followed;
// a directory is not removed and fails the creation).
Result<UniqueFd> replace_with_new_file(const std::filesystem::path& path, int mode = kPrivateFileMode);

// Reads `fd` to its end in pieces of up to 64 KiB, handing each to `each`; the first error (of a read or of
// `each`) ends it.
Status read_pieces(int fd, const std::function<Status(std::string_view)>& each);

// Writes all of `data` to `fd`.
Status write_all(int fd, std::string_view data);

// Flushes a file's content, or a directory's entries (a rename in it), to the disk.
Status sync_file(const std::filesystem::path& path);
Status sync_directory(const std::filesystem::path& dir);

// Puts the complete file `temp` in place as `final` in the same directory and flushes the directory: at
// `final` there is either what was there before or all of `temp`, never a part of it. A link at `final` is
// replaced, never followed.
Status rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& final);

// The longest name one directory entry may have, in bytes (NAME_MAX of the file systems a till uses).
inline constexpr std::size_t kFileNameMaxBytes = 255;

// `name` shortened, where it is longer, to at most `max_bytes` bytes of UTF-8: the part before the extension
// (from the last ".", not a leading one) loses characters from its end, whole characters only, and the
// extension stays. An extension that leaves no room for a character before it is cut with the rest.
std::string fit_file_name(std::string_view name, std::size_t max_bytes = kFileNameMaxBytes);

// Writes `data` at `path` whole or not at all, private to the user: into a new file of a fresh random name
// beside it (created exclusively, never through a link), flushed, then renamed over `path`. The temporary
// name fits a directory entry whenever `path`'s own name does.
Status write_file_atomic(const std::filesystem::path& path, std::string_view data);

// The whole file as bytes, read only from a regular file (open_regular_file); the error names the failure.
Result<std::string> read_file(const std::filesystem::path& path);

// Makes files and directories the process creates private from here on (umask 077), whatever mode the
// code creating them asks for.
void restrict_new_file_modes();

// Creates `dir` with its missing parents, each new directory 0700. An existing directory is left as it is.
Status create_private_dirs(const std::filesystem::path& dir);

// Removes the group and other permission bits of `root` and of every directory and file below it (0755
// becomes 0700, 0644 becomes 0600). Symbolic links, the root included, are neither followed nor changed;
// entries that cannot be opened are skipped. Answers how many entries were changed.
std::size_t tighten_private_tree(const std::filesystem::path& root);

// True when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

}  // namespace morvika
