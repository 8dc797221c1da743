/*
 * Puts file contents on the disk and converts between instants and local wall-clock time. Both
 * writers create the target anew, fill it, fsync it and close it, in that order, and the first
 * failing step ends the call. The time functions rely on the C library's local zone.
 */
#include "pos/backup/file_ops.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "util/file.hpp"
#include "util/os_error_text.hpp"

namespace morvika::pos::backup_detail {

Error io_error(const std::error_code& ec) {
  return Error(error_code_text(ec));
}

Status copy_file_synced(const fs::path& src, const fs::path& dst) {
  UniqueFd in = TRY(open_regular_file(src));
  UniqueFd out = TRY(replace_with_new_file(dst));
  TRY(read_pieces(in.get(), [&](std::string_view piece) { return write_all(out.get(), piece); }));
  if (::fsync(out.get()) != 0) return fail(os_error(errno));
  // Closed here rather than by the destructor, so that an error reported only at close reaches the
  // caller.
  return out.close();
}

Status write_file_synced(const fs::path& dst, std::string_view bytes) {
  UniqueFd out = TRY(replace_with_new_file(dst));
  TRY(write_all(out.get(), bytes));
  if (::fsync(out.get()) != 0) return fail(os_error(errno));
  return out.close();
}

std::string local_time_text(SysTime t, const char* format) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char buf[64];
  // A result that does not fit in 64 bytes with its NUL gives n = 0, hence an empty string.
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::optional<std::chrono::sys_seconds> local_minute_instant(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // Lets mktime decide whether summer time applies; a fixed 0 would move summer times by an hour
  // and fail the comparison below.
  tm.tm_isdst = -1;
  // mktime rewrites tm in place: 31 April comes back as 1 May, tm_mon 3 turned into 4.
  const std::tm asked = tm;
  std::time_t secs = ::mktime(&tm);
  if (secs == static_cast<std::time_t>(-1)) return std::nullopt;
  // mktime moves a day 31 of a short month, or a skipped minute, elsewhere: such a name names no minute.
  if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday ||
      tm.tm_hour != asked.tm_hour || tm.tm_min != asked.tm_min)
    return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(secs));
}

}  // namespace morvika::pos::backup_detail
