#pragma once
// One offscreen Qt application, one private configuration store and the theme manager for every
// GUI benchmark of the executable; built on the first call.

#include <filesystem>

namespace pelko::bench {

void ensure_gui();
// The private folder of this run.
const std::filesystem::path& bench_dir();

}  // namespace pelko::bench
