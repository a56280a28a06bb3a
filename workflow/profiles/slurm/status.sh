#!/usr/bin/env bash
# How SLURM job $1 stands, as Snakemake asks it: running, success or failed.
# So a job the cluster ends (scancel, its time limit, a lost node) fails the
# workflow instead of being waited for. Accounting (sacct) keeps finished
# jobs; without it scontrol knows a job until MinJobAge after its end.
id=${1%%;*}  # sbatch --parsable prints ID or ID;CLUSTER
state=$(sacct -j "$id" -X -n -P -o State 2>/dev/null | head -n 1) || state=
if [ -z "$state" ]; then
  if ! shown=$(scontrol show job -o "$id" 2>&1); then
    # A job the controller no longer knows has long ended, how is unknown;
    # a controller that does not answer now may answer the next time.
    if [[ $shown == *"Invalid job id"* ]]; then echo failed; else echo running; fi
    exit 0
  fi
  state=$(grep -o 'JobState=[A-Z_]*' <<< "$shown" | cut -d = -f 2)
fi
case ${state%% *} in  # sacct: "CANCELLED by 1000"
  COMPLETED) echo success ;;
  PENDING | CONFIGURING | RUNNING | COMPLETING | SUSPENDED | REQUEUED | REQUEUE_FED | REQUEUE_HOLD | RESIZING | \
    SIGNALING | STAGE_OUT | STOPPED | RESV_DEL_HOLD | "") echo running ;;
  *) echo failed ;;  # CANCELLED, TIMEOUT, FAILED, OUT_OF_MEMORY, NODE_FAIL, PREEMPTED, BOOT_FAIL, DEADLINE
esac
