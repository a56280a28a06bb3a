#!/usr/bin/env bash
# The SLURM profile's own scripts against stand-ins for SLURM's commands:
# status.sh tells Snakemake running, success or failed for each state that
# sacct or, without accounting, scontrol gives (a job the cluster ended is
# failed, a controller that does not answer is no answer), and submit.py
# hands sbatch the job's resources, leaving out the settings not made.
#
#   tests/workflow/slurm_scripts.sh
set -euo pipefail
profile=$(cd "$(dirname "$0")/../../workflow/profiles/slurm" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/rovalta-slurm-scripts.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$work/bin"
export PATH="$work/bin:$PATH"

# sacct prints $SACCT, or fails as without accounting when it is unset;
# scontrol prints $SCONTROL and exits with $SCONTROL_EXIT. Both log their
# arguments.
cat > "$work/bin/sacct" <<'SH'
#!/usr/bin/env bash
echo "sacct $*" >> "$CALLS"
[ -n "${SACCT+set}" ] || { echo "sacct: error: Slurm accounting storage is disabled" >&2; exit 1; }
printf '%s\n' "$SACCT"
SH
cat > "$work/bin/scontrol" <<'SH'
#!/usr/bin/env bash
echo "scontrol $*" >> "$CALLS"
printf '%s\n' "$SCONTROL"
exit "${SCONTROL_EXIT:-0}"
SH
export CALLS="$work/calls"
chmod +x "$work/bin/sacct" "$work/bin/scontrol"

job() { echo "JobId=$1 JobName=rovalta-shard UserId=root(0) JobState=$2 Reason=None Partition=local"; }
# Each case: what sacct says (or "-" for no accounting), what scontrol
# says, its exit status, and the answer.
while IFS='|' read -r sacct scontrol exit expected; do
  if [ "$sacct" = - ]; then unset SACCT; else export SACCT="$sacct"; fi
  export SCONTROL="$scontrol" SCONTROL_EXIT="$exit"
  : > "$CALLS"
  answer=$("$profile/status.sh" '4242;rovalta-local')
  [ "$answer" = "$expected" ] || fail "sacct '$sacct', scontrol '$scontrol' ($exit): $answer, not $expected"
  grep -q -E '^(sacct -j|scontrol show job -o) 4242( |$)' "$CALLS" || fail "the job's id was not asked for: $(cat "$CALLS")"
done <<CASES
COMPLETED||0|success
CANCELLED by 0||0|failed
TIMEOUT||0|failed
FAILED||0|failed
OUT_OF_MEMORY||0|failed
NODE_FAIL||0|failed
RUNNING||0|running
PENDING||0|running
COMPLETING||0|running
|$(job 4242 RUNNING)|0|running
-|$(job 4242 PENDING)|0|running
-|$(job 4242 COMPLETING)|0|running
-|$(job 4242 COMPLETED)|0|success
-|$(job 4242 CANCELLED)|0|failed
-|$(job 4242 TIMEOUT)|0|failed
-|slurm_load_jobs error: Invalid job id specified|1|failed
-|slurm_load_jobs error: Unable to contact slurm controller (connect failure)|1|running
CASES

# submit.py: sbatch logs its arguments and prints a job id.
cat > "$work/bin/sbatch" <<'SH'
#!/usr/bin/env bash
printf '%s\n' "$@" > "$CALLS"
echo 4242
SH
chmod +x "$work/bin/sbatch"
jobscript() {  # RESOURCES as JSON
  printf '#!/bin/sh\n# properties = {"type": "single", "rule": "shard", "threads": 3, "resources": %s}\nexit 0\n' "$1" \
    > "$work/job.sh"
}
jobscript '{"mem_mb": 182, "runtime": 240, "slurm_partition": "short", "slurm_account": "lab", "slurm_extra": "--qos=low --nice=5"}'
[ "$(python3 "$profile/submit.py" "$work/job.sh")" = 4242 ] || fail "submit.py did not print the job's id"
expected="--parsable --job-name=rovalta-shard --cpus-per-task=3 --mem=182M --output=slurm-%j.log --time=240 --partition=short
--account=lab --qos=low --nice=5 $work/job.sh"
[ "$(tr '\n' ' ' < "$CALLS")" = "$(echo $expected) " ] || fail "sbatch was given: $(tr '\n' ' ' < "$CALLS")"
jobscript '{"mem_mb": 48}'
python3 "$profile/submit.py" "$work/job.sh" > /dev/null
[ "$(tr '\n' ' ' < "$CALLS")" = "--parsable --job-name=rovalta-shard --cpus-per-task=3 --mem=48M --output=slurm-%j.log $work/job.sh " ] \
  || fail "without the site's settings sbatch was given: $(tr '\n' ' ' < "$CALLS")"
echo "workflow: the SLURM profile's status and submit scripts"
