// The strict integer conversion against a plain reading of its rule, and the
// command-line parser on argument vectors cut from the input at its NUL
// bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "fuzz_support.h"
#include "store/conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rovalta;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::check(str_to_int(text) == fuzz::reference_int(text), "str_to_int of the whole input");

  std::vector<std::string> args;
  for (std::string_view rest = text;;) {
    const std::size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    // Option values are converted the same way: check each piece too.
    fuzz::check(str_to_int(args.back()) == fuzz::reference_int(args.back()), "str_to_int of an argument");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const cli::ParsedOptions parsed = cli::parse_options(args);
  const cli::Options& o = parsed.options;
  fuzz::check(!parsed.error.empty() || !parsed.printout.empty() || (o.merge ? !o.shards.empty() : !o.files.empty()),
              "a valid command line names a file (a shard file for a merge) or asks for a text (help, version, man "
              "page, completion)");
  return 0;
}
