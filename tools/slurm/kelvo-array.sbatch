#!/bin/bash
# kelvo-batch over one folder as a Slurm array job: array task K of N processes shard K/N of
# the folder's sorted image list into RESULTS/shard-K, with --jobs set to the task's CPUs.
#
#   jid=$(sbatch --parsable --array=0-7 --cpus-per-task=16 kelvo-array.sbatch IMAGES RESULTS)
#   sbatch --dependency=afterany:$jid kelvo-merge.sbatch RESULTS
#
# Further kelvo-batch options (--ini FILE, --quiet, --whole-picture ...) go after RESULTS. A
# task that is killed, fails or is requeued resumes its shard where it ended when it runs
# again. The first task to start writes the split (N, and the first task's number) into
# RESULTS/kelvo-array.split; every later task over RESULTS takes it from there, so that a new
# `sbatch --array=K` of one task stays shard K of N. The program is $KELVO_BATCH, else the
# kelvo-batch of the program folder this script lies in, else the one on PATH.
#SBATCH --job-name=kelvo-batch
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=kelvo-batch-%A_%a.log
set -uo pipefail

if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
    echo "usage: sbatch --array=0-(N-1) --cpus-per-task=C kelvo-array.sbatch IMAGES RESULTS [kelvo-batch options]" >&2
    exit 2
fi
images=$1 results=$2
shift 2

program=${KELVO_BATCH:-}
if [ -z "$program" ]; then
    # Slurm runs a copy of this script; the job's command names the original.
    script=$(scontrol show job "$SLURM_JOB_ID" 2>/dev/null | sed -n 's/^ *Command=\([^ ]*\).*/\1/p' | head -n 1)
    candidate=$(dirname "${script:-.}")/../kelvo-batch
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then program=$candidate; else program=kelvo-batch; fi
fi

# The split of RESULTS: "N FIRST" (shards, number of the task of shard 0).
mkdir -p "$results" || exit 2
split=$results/kelvo-array.split
if [ ! -s "$split" ]; then
    first=${SLURM_ARRAY_TASK_MIN:-0} last=${SLURM_ARRAY_TASK_MAX:-0} count=${SLURM_ARRAY_TASK_COUNT:-1}
    if [ $((last - first + 1)) -ne "$count" ]; then
        echo "kelvo-array: the array's tasks must be consecutive (--array=0-$((count - 1))), not $first-$last with $count tasks" >&2
        exit 2
    fi
    # Tasks that start together write the same split; each renames its own whole copy into place.
    temporary=$(mktemp "$results/.kelvo-array.split.XXXXXX") || exit 2
    echo "$count $first" > "$temporary" && mv -f "$temporary" "$split" || { rm -f "$temporary"; exit 2; }
fi
read -r shards first < "$split"
if ! [[ "$shards" =~ ^[1-9][0-9]*$ && "$first" =~ ^[0-9]+$ ]]; then
    echo "kelvo-array: $split does not hold a split (\"SHARDS FIRST_TASK\")" >&2
    exit 2
fi
shard=$((SLURM_ARRAY_TASK_ID - first))
if [ "$shard" -lt 0 ] || [ "$shard" -ge "$shards" ]; then
    echo "kelvo-array: $results holds a split into $shards shards, array tasks $first-$((first + shards - 1)); task $SLURM_ARRAY_TASK_ID is none of them (a new split needs a new RESULTS folder)" >&2
    exit 2
fi

out=$results/shard-$(printf %05d "$SLURM_ARRAY_TASK_ID")
echo "kelvo-array: task $SLURM_ARRAY_TASK_ID (restart ${SLURM_RESTART_COUNT:-0}) on $(hostname): shard $shard/$shards into $out" >&2
status=0
"$program" --shard "$shard/$shards" --jobs "${SLURM_CPUS_PER_TASK:-1}" --out "$out" "$@" "$images" || status=$?
# Exit 1 also means images were left out (each named above); a finished shard can be merged.
if [ "$status" -eq 1 ] && grep -q '"finished": true' "$out/OutFiles/Shard/shard.json" 2>/dev/null; then
    status=0
fi
exit "$status"
