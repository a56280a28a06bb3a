#!/usr/bin/env bash
# Runs workflow/Snakefile through its SLURM profile on a one-node cluster
# that this script starts on this machine (munged, slurmctld and slurmd,
# with a slurm.conf of its own, everything in a temporary folder, reachable
# on localhost only) and stops again, also when a check fails: three
# genomes, three shards each, every merged file checked against one run
# over the whole genome.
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
chmod 700 "$work"
pids=()
stop_cluster() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_cluster EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do echo "== $log"; tail -n 20 "$log"; done >&2
  exit 1
}

# munge, with a key of this cluster's own.
head -c 1024 /dev/urandom > "$work/munge.key"
chmod 400 "$work/munge.key"
munged --foreground --force --key-file="$work/munge.key" --socket="$work/munge.socket" \
  --pid-file="$work/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge.seed" >/dev/null 2>&1 &
pids+=($!)

# Ports of their own, so that another cluster on the machine stays apart.
port=$((20000 + RANDOM % 20000))
node=$(hostname -s)
cpus=$(nproc)
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat > "$SLURM_CONF" <<CONF
ClusterName=rovalta-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=$(id -un)
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
MpiDefault=none
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=4096 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
for i in $(seq 50); do [ -S "$work/munge.socket" ] && break; sleep 0.1; done
slurmctld -D -f "$SLURM_CONF" >/dev/null 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$node" >/dev/null 2>&1 &
pids+=($!)
for i in $(seq 120); do
  [ "$(sinfo -h -o %t 2>/dev/null)" = idle ] && break
  [ "$i" -eq 120 ] && fail "the node did not become idle"
  sleep 0.5
done

# Three genomes: two small ones with repeats of their own, and E. coli.
python3 - "$work" <<'PY'
import random, sys
random.seed(11)
def letters(n): return "".join(random.choice("ACGT") for _ in range(n))
one = letters(40000); one = one[:20000] + one[1000:6000] + one[25000:]
two = letters(9000)
with open(f"{sys.argv[1]}/one.fa", "w") as f: f.write(">one\n" + one + "\n")
with open(f"{sys.argv[1]}/two.fa", "w") as f: f.write(">two\n" + two + two[2000:3500] + "\n")
PY
ecoli=/usr/share/doc/ragout/examples/E.Coli/references/MG1655-K12.fasta.gz
printf 'genome\tpath\none\t%s\ntwo\t%s\necoli\t%s\n' "$work/one.fa" "$work/two.fa" "$ecoli" > "$work/samples.tsv"
search="--tandem --length 20 --reverse-complement"
snakemake -s "$root/workflow/Snakefile" --profile "$root/workflow/profiles/slurm" --directory "$work" \
  --config samples="$work/samples.tsv" results="$work/results" shards=3 threads=2 dotplot=false \
  rovalta="$cli" search="$search" > "$work/workflow.log" 2>&1 || fail "the workflow failed"
ls "$work"/slurm-*.log >/dev/null 2>&1 || fail "no job ran through sbatch"
for genome in one two ecoli; do
  file=$(awk -v g=$genome '$1 == g { print $2 }' "$work/samples.tsv")
  "$cli" -q "$file" $search -o "$work/whole.rec" --bedpe "$work/whole.bedpe"
  cmp "$work/whole.rec" "$work/results/$genome/repeats.txt" || fail "$genome: the merged records differ from one run's"
  cmp "$work/whole.bedpe" "$work/results/$genome/repeats.bedpe" || fail "$genome: the merged BEDPE differs from one run's"
done
echo "workflow: the SLURM profile's merged files equal one run's ($(ls "$work"/slurm-*.log | wc -l) jobs through sbatch)"
