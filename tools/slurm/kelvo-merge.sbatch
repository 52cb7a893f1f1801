#!/bin/bash
# Joins the shards that kelvo-array.sbatch wrote into RESULTS/shard-* into RESULTS/merged:
# one set of tables, batch lists, per-pore results, summary, run record, batch report and
# summaries for the whole folder. Chain it after the array job so that it runs only when
# every task has ended well:
#
#   sbatch --dependency=afterok:$jid kelvo-merge.sbatch RESULTS
#
# The merge refuses (and names) missing, repeated or unfinished shards and shards of other
# settings; the shards' folders are left as they are. The program is found as in
# kelvo-array.sbatch.
#SBATCH --job-name=kelvo-merge
#SBATCH --output=kelvo-merge-%j.log
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: sbatch --dependency=afterok:JOBID kelvo-merge.sbatch RESULTS" >&2
    exit 2
fi
results=$1

program=${KELVO_BATCH:-}
if [ -z "$program" ]; then
    script=$(scontrol show job "$SLURM_JOB_ID" 2>/dev/null | sed -n 's/^ *Command=\([^ ]*\).*/\1/p' | head -n 1)
    candidate=$(dirname "${script:-.}")/../kelvo-batch
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then program=$candidate; else program=kelvo-batch; fi
fi

exec "$program" merge --out "$results/merged" "$results"/shard-*
