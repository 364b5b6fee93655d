#!/usr/bin/env bash
# One shard of a collection per array task: every task renders its share of the sorted list to the
# shared output directory and writes its own report there.
#   sbatch --array=0-15 --cpus-per-task=8 tools/kobla_array.sbatch LIST OUT_DIR [kobla options...]
# KOBLA: the program (default: kobla on the PATH). Re-submitting resumes: finished files are skipped.
#SBATCH --job-name=kobla
#SBATCH --output=kobla-%A_%a.log
set -euo pipefail
list=$1 out=$2
shift 2
kobla=${KOBLA:-kobla}
task=${SLURM_ARRAY_TASK_ID:?run as an array job: sbatch --array=0-N}
count=${SLURM_ARRAY_TASK_COUNT:?run as an array job: sbatch --array=0-N}
# Arrays whose ids do not start at 0 (--array=1-8) are shifted to 0-based shards.
first=${SLURM_ARRAY_TASK_MIN:-0}
mkdir -p "$out"
exec "$kobla" --list "$list" --shard "$((task - first))/$count" -j "${SLURM_CPUS_PER_TASK:-1}" \
  -g "$out/" --report "$out/report-$((task - first)).jsonl" "$@"
