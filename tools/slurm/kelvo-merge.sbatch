#!/bin/bash
# Joins the shards that kelvo-array.sbatch wrote into RESULTS/shard-* into RESULTS/merged:
# one set of tables, batch lists, per-pore results, summary, run record, batch report and
# summaries for the whole folder. Chain it after the array job, to run when every task has
# ended (also after requeues, and whether the tasks ended well or not):
#
#   sbatch --dependency=afterany:$jid kelvo-merge.sbatch RESULTS [--again]
#
# The merge refuses (exit 2, naming them) missing, repeated or unfinished shards and shards
# of other settings or options, and a RESULTS/merged that holds a merge already (--again:
# merge into it all the same); the shards' folders are left as they are. A merge job that was
# killed halfway and runs again moves its unfinished folder aside first. A merge that left
# images out (each named in the log) but wrote everything ends well, as the array's tasks do.
# The program is found as in kelvo-array.sbatch.
#SBATCH --job-name=kelvo-merge
#SBATCH --output=kelvo-merge-%j.log
set -uo pipefail

if [ $# -lt 1 ] || { [ $# -eq 2 ] && [ "$2" != "--again" ]; } || [ $# -gt 2 ]; then
    echo "usage: sbatch --dependency=afterany:JOBID kelvo-merge.sbatch RESULTS [--again]" >&2
    exit 2
fi
results=$1
shift

program=${KELVO_BATCH:-}
if [ -z "$program" ]; then
    script=$(scontrol show job "$SLURM_JOB_ID" 2>/dev/null | sed -n 's/^ *Command=\([^ ]*\).*/\1/p' | head -n 1)
    candidate=$(dirname "${script:-.}")/../kelvo-batch
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then program=$candidate; else program=kelvo-batch; fi
fi

# The shards of the split that have a folder; the merge names those that are missing.
shards=()
if read -r count first < "$results/kelvo-array.split" 2>/dev/null; then
    for ((k = first; k < first + count; k++)); do
        folder=$results/shard-$(printf %05d "$k")
        if [ -d "$folder" ]; then shards+=("$folder"); fi
    done
else
    shards=("$results"/shard-*)
fi
# A merge that was killed halfway (its node lost, its time limit) left a merged folder that
# says it did not finish, and the requeued or resubmitted job would be refused by it: when no
# merge runs into it any more, it is moved aside, whole, and the shards are merged afresh.
merged=$results/merged
if [ $# -eq 0 ] && grep -q '"finished": false' "$merged/kelvo-merge.json" 2>/dev/null &&
    flock -n "$merged/.OutFiles.run.lock" true 2>/dev/null; then
    run=$(sed -n 's/^ *"run_id": "\([0-9a-f-]*\)".*/\1/p' "$merged/kelvo-merge.json" | head -n 1)
    aside=$results/merged.unfinished-${run:-$(date +%Y%m%d-%H%M%S)}
    if mv -T "$merged" "$aside"; then
        echo "kelvo-merge: $merged held the merge ${run:-?} that did not finish; moved to $aside, merging again" >&2
    fi
fi
status=0
"$program" merge --out "$merged" "$@" "${shards[@]}" || status=$?
if [ "$status" -eq 1 ] && grep -q '"complete": true' "$merged/kelvo-merge.json" 2>/dev/null; then
    status=0
elif [ "$status" -eq 2 ]; then
    echo "kelvo-merge: a shard named above as missing or not finished is done by requeueing its task" \
         "(scontrol requeue JOBID_K) or by a new sbatch --array=K of kelvo-array.sbatch over $results;" \
         "then submit this merge again with --dependency=afterany on that job" >&2
fi
exit "$status"
