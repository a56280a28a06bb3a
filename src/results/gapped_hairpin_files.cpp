/*
 * Formats hairpins as text rows in the order given, record by record, and hands back one Status
 * for the whole write.
 */
#include "results/gapped_hairpin_files.h"

#include "io/atomic_file.h"

namespace rovalta {

Status write_gapped_hairpins(const std::string& path, const std::vector<std::vector<GappedHairpin>>& hairpins,
                             const std::vector<SequenceRecord>& records) {
  AtomicFile out(path);
  out.write("#name\tstart\tend\tleft_arm\tright_arm\tspacer\tscore\tmatches\tmismatches\tgaps\n");
  // The shorter list bounds the loop, so neither index runs past its end.
  for (std::size_t r = 0; r < records.size() && r < hairpins.size(); ++r) {
    for (const GappedHairpin& hairpin : hairpins[r]) {
      // Ends are exclusive, so plain differences give arm lengths: left_start 10 and left_end 18
      // make 8.
      out.write(records[r].name + '\t' + std::to_string(hairpin.left_start) + '\t' +
                std::to_string(hairpin.right_end) + '\t' + std::to_string(hairpin.left_end - hairpin.left_start) +
                '\t' + std::to_string(hairpin.right_end - hairpin.right_start) + '\t' +
                std::to_string(hairpin.spacer()) + '\t' + std::to_string(hairpin.score) + '\t' +
                std::to_string(hairpin.matches) + '\t' + std::to_string(hairpin.mismatches) + '\t' +
                std::to_string(hairpin.gaps) + '\n');
    }
  }
  // Must precede the status read below, the only place errors are reported.
  out.commit();
  return out.status();
}

}  // namespace rovalta
