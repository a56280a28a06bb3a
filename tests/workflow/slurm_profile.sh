#!/usr/bin/env bash
# Runs workflow/Snakefile through its SLURM profile on a one-node cluster
# that this script starts on this machine (scripts/local-slurm: everything
# in a temporary folder, reachable on localhost only) and stops again, also
# when a check fails: three genomes, three shards each, every merged file
# checked against one run over the whole genome.
#
#   tests/workflow/slurm_profile.sh CLI     (exit 77: no SLURM, and no root to install it)
set -euo pipefail
cli=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)

for program in snakemake slurmctld slurmd munged sbatch; do
  command -v "$program" >/dev/null && continue
  [ "$(id -u)" -eq 0 ] || { echo "$program is missing, and installing it takes root"; exit 77; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends slurm-wlm munge snakemake >/dev/null
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rovalta-slurm.XXXXXX")
# shellcheck source=../../scripts/local-slurm
source "$root/scripts/local-slurm"
trap 'local_slurm_stop; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log "$work"/cluster/*.log; do echo "== $log"; tail -n 20 "$log"; done >&2
  exit 1
}
local_slurm_start "$work/cluster" || fail "the cluster did not start"

# shellcheck source=genomes.sh
source "$root/tests/workflow/genomes.sh"
write_genomes "$work"
search="--tandem --length 20 --reverse-complement"
snakemake -s "$root/workflow/Snakefile" --profile "$root/workflow/profiles/slurm" --directory "$work" \
  --config samples="$work/samples.tsv" results="$work/results" shards=3 threads=2 dotplot=false \
  rovalta="$cli" search="$search" > "$work/workflow.log" 2>&1 || fail "the workflow failed"
ls "$work"/slurm-*.log >/dev/null 2>&1 || fail "no job ran through sbatch"
check_against_one_run "$work" "$cli" "$search"
echo "workflow: the SLURM profile's merged files equal one run's ($(ls "$work"/slurm-*.log | wc -l) jobs through sbatch)"
