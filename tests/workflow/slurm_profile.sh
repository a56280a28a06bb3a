#!/usr/bin/env bash
# Runs workflow/Snakefile through its SLURM profile on a one-node cluster
# that this script starts on this machine (scripts/local-slurm: everything
# in a temporary folder, reachable on localhost only) and stops again, also
# when a check fails: three genomes, three shards each but where the sample
# sheet sets its own, every job under an address-space limit of the memory
# it asked for, as a site with ulimit -v runs it. A shard job cancelled
# with scancel fails the workflow; stopping Snakemake (SIGINT, as Ctrl-C)
# cancels the job it waits for; the run after that makes every merged file
# equal to one run over the whole genome, with the tiny jobs run locally
# and the jobs in the partition, account and time limit the profile's
# resources set.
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
# The workflow in the background, a process group of its own (job control),
# as in a terminal, where Ctrl-C sends SIGINT to the whole group.
set -m
workflow=
stop_workflow() { [ -z "$workflow" ] || { kill -- -"$workflow" 2>/dev/null || true; wait "$workflow" 2>/dev/null || true; }; }
trap 'stop_workflow; local_slurm_stop; rm -rf "$work"' EXIT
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
# The command line under the address-space limit of the job's memory (in
# MB), except that shard 2 of genome one, while the file hold exists, waits
# after saying its job's id.
cat > "$work/rovalta-cli" <<SH
#!/usr/bin/env bash
ulimit -v \$((SLURM_MEM_PER_NODE * 1024))
if [[ "\$*" == *one.fa*"--shard 2/3"* && -e "$work/hold" ]]; then echo "\$SLURM_JOB_ID" > "$work/held-job"; sleep 600; fi
exec "$cli" "\$@"
SH
chmod +x "$work/rovalta-cli"
run_workflow() {
  snakemake -s "$root/workflow/Snakefile" --profile "$root/workflow/profiles/slurm" --directory "$work" \
    --config samples="$work/samples.tsv" results="$work/results" shards=3 threads=2 dotplot=false \
    rovalta="$work/rovalta-cli" search="$search" \
    --default-resources runtime=30 'slurm_partition="local"' 'slurm_account="rovalta-test"' \
    --set-resources shard:runtime=7 "$@"
}
# The id of the held shard's job once it runs.
held_job() {
  local i
  for i in $(seq 240); do [ -s "$work/held-job" ] && { cat "$work/held-job"; return; }; sleep 0.5; done
  fail "the held shard never ran"
}
# Waits up to SECONDS for the workflow to end; its exit status.
workflow_ends_within() {
  local i status=0
  for i in $(seq "$1"); do kill -0 "$workflow" 2>/dev/null || break; sleep 1; done
  kill -0 "$workflow" 2>/dev/null && return 124
  wait "$workflow" || status=$?
  workflow=
  return "$status"
}

touch "$work/hold"
run_workflow > "$work/cancelled.log" 2>&1 &
workflow=$!
job=$(held_job)
scontrol show job -o "$job" > "$work/held-job.txt"
for field in Partition=local Account=rovalta-test TimeLimit=00:07:00; do
  grep -q "\b$field\b" "$work/held-job.txt" || fail "the shard's job was not submitted with $field: $(cat "$work/held-job.txt")"
done
scancel "$job"
cancelled_at=$SECONDS
status=0; workflow_ends_within 180 || status=$?
noticed=$((SECONDS - cancelled_at))
[ "$status" -ne 124 ] || fail "Snakemake did not notice within 3 minutes that its job was cancelled"
[ "$status" -ne 0 ] || fail "the workflow succeeded over a cancelled job"
[ ! -e "$work/results/one/shards/2.shard" ] || fail "the cancelled shard left its file"

rm "$work/held-job"
run_workflow > "$work/interrupted.log" 2>&1 &
workflow=$!
job=$(held_job)
kill -INT -- -"$workflow"
status=0; workflow_ends_within 60 || status=$?
[ "$status" -ne 124 ] || fail "Snakemake did not stop within a minute of SIGINT"
for i in $(seq 60); do
  state=$(scontrol show job -o "$job" | grep -o 'JobState=[A-Z_]*')
  [ "$state" = JobState=CANCELLED ] && break
  sleep 0.5
done
[ "$state" = JobState=CANCELLED ] || fail "stopping Snakemake left its job $job in $state"

rm "$work/hold"
run_workflow > "$work/workflow.log" 2>&1 || fail "the workflow failed"
ls "$work"/slurm-*.log >/dev/null 2>&1 || fail "no job ran through sbatch"
grep -q '^localrule table:' "$work/workflow.log" && ! grep -q -E '^rule (summary|table):' "$work"/slurm-*.log \
  || fail "the summaries and the table did not run locally"
check_against_one_run "$work" "$cli" "$search"
echo "workflow: the SLURM profile's merged files equal one run's ($(ls "$work"/slurm-*.log | wc -l) jobs through sbatch;" \
  "the workflow ended ${noticed} s after its job was cancelled)"
