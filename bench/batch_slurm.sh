#!/usr/bin/env bash
# A one-node Slurm cluster on this machine renders the corpus as a job array (tools/kobla_array.sbatch),
# and every file it wrote is compared with a local batch run of the same list: the same names, the
# same bytes. Needs root and Debian's slurm-wlm and munge; the daemons it starts (munged only when none
# runs) are stopped again however it ends.
#   bench/batch_slurm.sh KOBLA [CORPUS_DIR] [SHARDS]
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "run as root: the daemons run as root here" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
kobla=$(realpath "$1")
corpus=$(realpath "${2:-$here/../shared/corpus}")
shards=${3:-4}
for tool in slurmctld slurmd sbatch munged mungekey; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install slurm-wlm munge" >&2; exit 2; }
done
work=$(mktemp -d /tmp/kobla-slurm.XXXXXX)
chmod 755 "$work"
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
}
trap 'stop; [ -n "${KOBLA_KEEP:-}" ] || rm -rf "$work"' EXIT

# munge: the key from mungekey -c once; our own munged unless one answers already.
[ -f /etc/munge/munge.key ] || mungekey -c
mkdir -p /run/munge /var/log/munge /var/lib/munge
if ! munge -n >/dev/null 2>&1; then
  munged --force --pid-file="$work/munged.pid" --log-file="$work/munged.log"
  pids+=("$(cat "$work/munged.pid")")
fi

cpus=$(nproc)
conf=$work/slurm.conf
cat >"$conf" <<CONF
ClusterName=kobla
SlurmctldHost=localhost
SlurmUser=root
SlurmdUser=root
SlurmctldPort=16817
SlurmdPort=16818
AuthType=auth/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
NodeName=localhost NodeHostname=localhost CPUs=$cpus State=UNKNOWN
PartitionName=kobla Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF=$conf
slurmctld -f "$conf"
for _ in $(seq 50); do [ -s "$work/slurmctld.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmctld.pid")")
slurmd -f "$conf" -N localhost
for _ in $(seq 50); do [ -s "$work/slurmd.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmd.pid")")
for _ in $(seq 100); do sinfo -h -o %T 2>/dev/null | grep -qE '^idle' && break; sleep 0.2; done
sinfo

find "$corpus" -type f \( -iname '*.mid' -o -iname '*.kar' -o -iname '*.rmi' \) | sort >"$work/list.txt"
songs=$(wc -l <"$work/list.txt")
per_task=$(( cpus / shards > 0 ? cpus / shards : 1 ))
cd "$work"
start=$(date +%s.%N)
KOBLA=$kobla sbatch --wait --array=0-$((shards - 1)) --cpus-per-task="$per_task" \
  "$here/tools/kobla_array.sbatch" "$work/list.txt" "$work/slurm-out" || true  # a bad song fails its task
slurm_s=$(echo "$(date +%s.%N) - $start" | bc)
"$kobla" --list "$work/list.txt" -g "$work/local/" -j "$cpus" --report "$work/local.jsonl" >/dev/null 2>&1 || true

same=0 differ=0
while IFS= read -r -d '' f; do
  rel=${f#"$work/local/"}
  if cmp -s "$f" "$work/slurm-out/$rel"; then same=$((same + 1)); else differ=$((differ + 1)); echo "DIFFERS: $rel"; fi
done < <(find "$work/local" -type f -print0)
slurm_files=$(find "$work/slurm-out" -type f ! -name 'report-*.jsonl' | wc -l)
local_files=$(find "$work/local" -type f | wc -l)
cat "$work"/slurm-out/report-*.jsonl >"$work/slurm.jsonl"
report_lines=$(wc -l <"$work/slurm.jsonl")
echo "$songs songs, $shards array tasks of $per_task CPUs in ${slurm_s} s: $slurm_files files (local run: $local_files);" \
  "$same identical, $differ differ; the tasks' reports together: $report_lines lines"
[ "$differ" -eq 0 ] && [ "$slurm_files" -eq "$local_files" ] && [ "$report_lines" -eq "$songs" ]
