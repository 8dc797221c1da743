#include "shell_services/program_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFile, TheRunningProgramIsNamedByItsInstalledPath) {
  fs::path self = running_program_path();
  EXPECT_TRUE(self.is_absolute()) << self;
  EXPECT_EQ(self, fs::canonical("/proc/self/exe"));
  EXPECT_EQ(restart_program(self), self);
}

TEST(ProgramFile, ARestartStartsTheFileAnUpdateRenamedIntoPlace) {
  testing::TempDir dir;
  fs::path installed = dir / "morvika";
  testing::write_text(installed, "#!/bin/sh\necho eski\n");
  fs::permissions(installed, fs::perms(0755));
  fs::path started_from = installed;

  // The update's rename replaces the file under the same path: that path, now the new program, restarts.
  fs::path update = dir / ".morvika.guncelleme-x";
  testing::write_text(update, "#!/bin/sh\necho yeni\n");
  fs::permissions(update, fs::perms(0755));
  fs::rename(update, installed);
  EXPECT_EQ(restart_program(started_from), installed);
  EXPECT_EQ(testing::read_text(restart_program(started_from)), "#!/bin/sh\necho yeni\n");

  // Without an executable file there, the running image itself starts again.
  fs::path plain = dir / "duz";
  testing::write_text(plain, "x");
  fs::permissions(plain, fs::perms(0644));
  for (const fs::path& p : {fs::path(), fs::path("morvika"), dir / "yok", plain, dir.path()})
    EXPECT_EQ(restart_program(p), "/proc/self/exe") << p;
}

}  // namespace
}  // namespace morvika::app
