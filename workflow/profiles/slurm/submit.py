#!/usr/bin/env python3
"""Submits one of Snakemake's job scripts with sbatch and prints the job's
id: the processors, memory and time limit its rule asks for, and the
partition, account and further sbatch options where the profile sets them
(resources slurm_partition, slurm_account, slurm_extra, as Snakemake's own
SLURM executor names them)."""
import json
import re
import shlex
import subprocess
import sys

jobscript = sys.argv[-1]
with open(jobscript, encoding="utf-8") as script:
    job = json.loads(re.search(r"^# properties = (.*)$", script.read(), re.MULTILINE).group(1))
resources = job.get("resources", {})

command = [
    "sbatch",
    "--parsable",
    f"--job-name=rovalta-{job.get('rule', job.get('groupid', 'group'))}",
    f"--cpus-per-task={job.get('threads', 1)}",
    f"--mem={resources['mem_mb']}M",
    "--output=slurm-%j.log",
]
if resources.get("runtime"):
    command.append(f"--time={resources['runtime']}")
if resources.get("slurm_partition"):
    command.append(f"--partition={resources['slurm_partition']}")
if resources.get("slurm_account"):
    command.append(f"--account={resources['slurm_account']}")
command += shlex.split(resources.get("slurm_extra", ""))
submitted = subprocess.run(command + [jobscript], stdout=subprocess.PIPE, text=True)
if submitted.returncode != 0:
    sys.exit(submitted.returncode)  # sbatch has said why on standard error
print(submitted.stdout.strip())
