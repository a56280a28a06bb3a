#include "cli/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace rovalta::cli {

namespace {

namespace fs = std::filesystem;

struct Named {
  const char* what;  // the option, or the kind of input
  std::string path;
};

std::vector<Named> outputs_of(const Options& o) {
  return {{"--records", o.records_path},
          {"--nucleotides", o.nucleotides_path},
          {"--bed", o.bed_path},
          {"--bedpe", o.bedpe_path},
          {"--tandem-arrays", o.tandem_arrays_path},
          {"--hairpins", o.hairpins_path},
          {"--families", o.families_path},
          {"--families-bed", o.families_bed_path},
          {"--gff3", o.gff3_path},
          {"--summary", o.summary_path},
          {"--stats", o.stats_path},
          {"--tandem-repeats", o.tandem_repeats_path},
          {"--dotplot", o.dot_plot_path},
          {"--shard-file", o.shard_path},
          {"--index", o.index_path}};
}

// The names a shell gives standard output; with it closed they lead nowhere.
bool names_standard_output(const std::string& path) {
  return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

// The index is mapped from a file: a FIFO or a device would block the open
// or could not be mapped.
Status check_index_file(const std::string& path) {
  if (is_standard_output(path))
    return Status::bad_value("--index: the index is mapped from a file, so it cannot go to standard output");
  struct stat target {};
  if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))
    return Status::bad_value("--index \"" + path + "\" is no regular file: an index is kept in one");
  return {};
}

// Whether a save to `path` can be made at all: not a folder (nor a name
// ending in "/"), in a folder that exists and can be written.
Status check_output_place(const std::string& path) {
  const auto cannot = [&](int error) {
    return Status{Status::Code::write_failed, "Cannot create file \"" + path + "\". " + std::strerror(error)};
  };
  struct stat target {};
  const bool exists = stat(path.c_str(), &target) == 0;
  if (path.ends_with('/') || (exists && S_ISDIR(target.st_mode))) return cannot(EISDIR);
  if (exists && !S_ISREG(target.st_mode)) return {};  // a device or a pipe, written in place
  struct stat link {};
  if (!exists && lstat(path.c_str(), &link) == 0) return {};  // a link to a file still to be made
  std::error_code error;
  const fs::path place = exists ? fs::canonical(path, error) : fs::absolute(path, error);
  const fs::path folder = place.parent_path();
  struct stat in {};
  if (stat(folder.c_str(), &in) != 0) return cannot(errno);
  if (!S_ISDIR(in.st_mode)) return cannot(ENOTDIR);
  if (access(folder.c_str(), W_OK) != 0) return cannot(errno);
  return {};
}

// The same file (device and inode) where both exist, the same place where
// one is still to be made.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
  return fs::weakly_canonical(fs::absolute(a, error), error) == fs::weakly_canonical(fs::absolute(b, error), error);
}

// Standard output, devices and pipes are written in place, and so replace nothing.
bool replaceable(const std::string& path) {
  struct stat target {};
  return path != "-" && (stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode));
}

}  // namespace

bool is_standard_output(const std::string& path) {
  if (path == "-") return true;
  // What goes to /dev/null mixes with nothing.
  struct stat named {}, out {}, null {};
  return !path.empty() && stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino &&
         !(stat("/dev/null", &null) == 0 && null.st_ino == out.st_ino && null.st_dev == out.st_dev);
}

bool a_file_goes_to_standard_output(const Options& o) {
  for (const Named& out : outputs_of(o))
    if (is_standard_output(out.path)) return true;
  return false;
}

Status check_outputs(const Options& o, bool standard_output_closed) {
  std::vector<Named> inputs;
  for (const std::string& file : o.files) inputs.push_back({"sequence file", file});
  if (!o.pattern_file.empty()) inputs.push_back({"pattern file", o.pattern_file});
  if (!o.patterns_path.empty()) inputs.push_back({"probe file", o.patterns_path});
  for (const std::string& shard : o.shards) inputs.push_back({"shard file", shard});
  // Shard files are binary, for the merge to read.
  if (is_standard_output(o.shard_path))
    return Status::bad_value("--shard-file: a shard file is binary; it goes to a file, not to standard output");
  if (!o.index_path.empty()) {
    if (Status index = check_index_file(o.index_path); !index.ok()) return index;
  }
  const std::vector<Named> outputs = outputs_of(o);
  // Standard output holds one result, or the lines the options print.
  const char* on_standard_output = o.view || !o.view_region.empty() ? "--view"
                                   : o.list_records                  ? "--list-records"
                                                                     : nullptr;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const Named& out = outputs[k];
    if (out.path.empty()) continue;
    // The shell opened /dev/null in its place, where the results would vanish.
    if (standard_output_closed && names_standard_output(out.path))
      return {Status::Code::write_failed,
              std::string(out.what) + ": cannot write to standard output: " + std::strerror(EBADF)};
    if (is_standard_output(out.path)) {
      if (on_standard_output)
        return Status::bad_value(std::string(on_standard_output) + " and " + out.what +
                                 " both write to standard output; save one of them to a file");
      on_standard_output = out.what;
    }
    if (out.path == "-") continue;
    // Beside a search the index is read when its file holds it, and a save
    // that fails is a warning: only a build with no search must be saved.
    const bool index_beside_a_search = o.search && std::string_view(out.what) == "--index";
    if (Status place = check_output_place(out.path); !place.ok() && !index_beside_a_search) return place;
    if (!replaceable(out.path)) continue;
    for (const Named& in : inputs) {
      if (in.path != "-" && same_file(out.path, in.path))
        return Status::bad_value(std::string(out.what) + " \"" + out.path + "\" would overwrite the " + in.what +
                                 " \"" + in.path + "\"");
    }
    for (std::size_t j = 0; j < k; ++j) {
      if (!outputs[j].path.empty() && same_file(out.path, outputs[j].path))
        return Status::bad_value(std::string(outputs[j].what) + " and " + out.what + " name the same file \"" +
                                 out.path + "\"");
    }
  }
  return {};
}

}  // namespace rovalta::cli
