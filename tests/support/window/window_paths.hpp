// Paths of the build tree the window driver needs, from a source generated at configure time (so that the
// driver's own objects do not depend on where the build lies).
#pragma once

namespace morvika::testing::window_paths {

const char* program();        // the program, `morvika`
const char* artifacts_dir();  // where tests keep their pictures: <build>/window-artifacts

}  // namespace morvika::testing::window_paths
