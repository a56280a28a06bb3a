/*
 * Finds the dot-plot module from the running executable's own path, loads it and hands back its
 * entry point as a function pointer. Candidates are tried in order until one yields the entry, and
 * the last loading error becomes the message when none does.
 */
#include "cli/dot_plot_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace rovalta::cli {

namespace {

Status not_available(const std::string& why) {
  return Status::bad_value("--dotplot is not available: " + why);
}

}  // namespace

StatusOr<plot::SaveDotPlotFn> load_dot_plot_module() {
#if !ROVALTA_DOT_PLOT
  return not_available("this build has no windows (ROVALTA_GUI=OFF)");
#endif
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return not_available("cannot find the program's own folder: " + error.message());
  const std::filesystem::path folder = program.parent_path();
  std::string failures;
  for (const std::filesystem::path& candidate :
       {folder / plot::kModuleFile, folder.parent_path() / "lib" / "rovalta" / plot::kModuleFile}) {
    // A path that cannot be examined counts as absent, and `failures` stays as it was.
    if (!std::filesystem::exists(candidate, error)) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      failures = dlerror();
      continue;
    }
    // Kept loaded to the end of the process, as Qt's own state is.
    if (void* entry = dlsym(module, plot::kModuleEntry)) return reinterpret_cast<plot::SaveDotPlotFn>(entry);
    failures = dlerror();
  }
  return not_available(
      failures.empty() ? std::string(plot::kModuleFile) + " is not installed beside " + program.string() : failures);
}

StatusOr<plot::SaveDotPlotFn> dot_plot_drawing(const Options& o) {
  // Success with a null pointer means no plot was asked for, so callers must test the pointer as
  // well as the status.
  if (o.dot_plot_path.empty()) return plot::SaveDotPlotFn{nullptr};
  return load_dot_plot_module();
}

}  // namespace rovalta::cli
