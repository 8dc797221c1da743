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
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace morvika::pos::backup_detail
