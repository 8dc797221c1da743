// The program's own file. An update puts the new program in place by renaming it over the installed file,
// after which /proc/self/exe names the old, deleted file that this process still runs. So the path is
// resolved once at start-up, and that path (not /proc/self/exe) is what an update replaces, what start at
// login names, and what a restart starts.
#pragma once

#include <filesystem>

namespace morvika::app {

// The running program's absolute path as the kernel names it now; empty when it cannot be read. Called at
// start-up, before anything can have replaced the file.
std::filesystem::path running_program_path();

// What a restart starts: `started_from` (the path resolved at start-up, which after an update holds the new
// program) while it names an executable regular file; otherwise /proc/self/exe, the running image itself,
// which starts again even when its file is gone.
std::filesystem::path restart_program(const std::filesystem::path& started_from);

}  // namespace morvika::app
