#!/usr/bin/env bash
# Runs workflow/Snakefile with the local profile on three genomes, three
# shards each but where the sample sheet sets its own, as a user runs it,
# and checks that each genome's merged files equal one run over the whole
# genome and that the summary table sums them up; a sheet's bad cell is
# refused; a shard that fails leaves no file, its genome is not merged, a
# rerun makes only what is missing, and a run after that has nothing to do.
#
#   tests/workflow/local_profile.sh CLI     (exit 77: snakemake is missing)
set -euo pipefail
cli=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v snakemake >/dev/null || { echo "snakemake is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/rovalta-workflow.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=genomes.sh
source "$root/tests/workflow/genomes.sh"
write_genomes "$work"
search="--tandem --length 20"
# The command line, except that shard 2 of genome two fails the first time.
cat > "$work/rovalta-cli" <<SH
#!/usr/bin/env bash
if [[ "\$*" == *two.fa*"--shard 2/2"* && ! -e "$work/failed-once" ]]; then touch "$work/failed-once"; exit 1; fi
exec "$cli" "\$@"
SH
chmod +x "$work/rovalta-cli"
run_workflow() {
  snakemake -s "$root/workflow/Snakefile" --profile "$root/workflow/profiles/local" --directory "$work" \
    --config samples="$work/samples.tsv" results="$work/results" shards=3 threads=2 dotplot=false \
    rovalta="$work/rovalta-cli" "$@"
}
! run_workflow --keep-going > "$work/first.log" 2>&1 || fail "the workflow went on over a failed shard"
[ ! -e "$work/results/two/shards/2.shard" ] && [ ! -e "$work/results/two/repeats.txt" ] \
  || fail "the failed shard left a file behind, or its genome was merged"
# The rerun makes the failed shard and what follows from it; nothing else.
run_workflow -n > "$work/rerun.log" 2>&1
jobs=$(awk '/^Job stats/ { on = 1 } on && $1 ~ /^(shard|merge|summary|table)$/ { printf "%s %s ", $1, $2 } /^total/ { exit }' \
  "$work/rerun.log")
[ "$jobs" = "merge 1 shard 1 summary 1 table 1 " ] || { cat "$work/rerun.log"; fail "the rerun's jobs: $jobs"; }
run_workflow > "$work/rerun.log" 2>&1 || { cat "$work/rerun.log"; fail "the rerun failed"; }
grep -q 'one.fa --index .* -j 1 --shard 3/3 ' "$work/first.log" || fail "genome one's shards did not run with its own threads"

check_against_one_run "$work" "$cli" "$search"
expected="genome	records	letters	letters_in_a_repeat	longest_repeat
one	1	30000	6002	3001
two	1	11500	6000	3000
ecoli	7832	4639675	144439	2815"
[ "$(cat "$work/results/summary.tsv")" = "$expected" ] || { cat "$work/results/summary.tsv"; fail "the summary table"; }

# A sheet's bad cell is refused before anything runs, naming its genome.
awk -F '\t' -v OFS='\t' '$1 == "two" { $4 = "0" } 1' "$work/samples.tsv" > "$work/bad.tsv"
! run_workflow -n --config samples="$work/bad.tsv" > "$work/bad.log" 2>&1 \
  && grep -q "genome two: shards is '0', not 1 to 10000" "$work/bad.log" || { cat "$work/bad.log"; fail "a bad shards cell"; }

run_workflow -n > "$work/again.log" 2>&1
grep -q "Nothing to be done" "$work/again.log" || { cat "$work/again.log"; fail "a second run found work to do"; }

echo "workflow: the local profile's merged files equal one run's"
