#!/usr/bin/env bash
# Fails on an #include that runs against the folders' chain (ARCHITECTURE.md, "Layout"): a folder may
# include its own headers and those of the folders below it, never those of its own layer or above;
# platform/ is reached only from front/ and app/; only app/, front/, gui/, platform/ and python/ include the
# operating system's, the devices' or the toolkit's headers.
#   tools/check_includes.sh [SRC_DIR]
set -uo pipefail
src=${1:-$(dirname "$0")/../src}

# Lowest first; the folders on one line form a layer.
layers=(
  "core"
  "host config analysis"
  "audio"
  "instruments"
  "samples"
  "synth"
  "midi render"
  "player"
  "ui"
  "gui"
  "front"
  "app python"
)
declare -A layer_of
for i in "${!layers[@]}"; do
  for d in ${layers[$i]}; do layer_of[$d]=$i; done
done
platform_users=" front app "
host_headers=" front app gui platform python "
os_header='^((unistd|poll|dirent|pwd|signal|termios|fcntl|dlfcn|pthread)\.h|sys/.*|Q[A-Za-z]*|rtaudio/.*|rtmidi/.*|RtAudio\.h|RtMidi\.h|alsa/.*|jack/.*)$'

faults=0
fault() {
  echo "$1:$2: $3"
  faults=$((faults + 1))
}

check_line() {  # folder, file, line number, included path, system (1) or project (0)
  local dir=$1 file=$2 n=$3 inc=$4 system=$5
  if [ "$system" = 1 ]; then
    [[ $host_headers == *" $dir "* ]] && return
    [[ $inc =~ $os_header ]] && fault "$file" "$n" "<$inc> is a host header: only app/, front/, gui/, platform/ and python/ include those"
    return
  fi
  local target=${inc%%/*}
  [ "$target" = "$dir" ] && return
  [ "$inc" = "$target" ] && return  # a header without a folder: a system or library one in quotes
  if [ "$target" = platform ]; then
    [[ $platform_users == *" $dir "* ]] || fault "$file" "$n" "\"$inc\": platform/ is reached only from front/ and app/"
    return
  fi
  if [ "$dir" = platform ]; then
    case $target in core | host) return ;; esac
    fault "$file" "$n" "\"$inc\": platform/ implements the host's interfaces and needs only host/ and core/"
    return
  fi
  local from=${layer_of[$dir]:-} to=${layer_of[$target]:-}
  if [ -z "$from" ]; then
    fault "$file" "$n" "$dir/ has no place in the chain"
  elif [ -z "$to" ]; then
    fault "$file" "$n" "\"$inc\": $target/ has no place in the chain"
  elif [ "$to" -ge "$from" ]; then
    fault "$file" "$n" "\"$inc\": $dir/ may not include $target/ (the same layer or above it)"
  fi
}

while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  dir=${rel%%/*}
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      check_line "$dir" "src/$rel" "$n" "${BASH_REMATCH[1]}" 0
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      check_line "$dir" "src/$rel" "$n" "${BASH_REMATCH[1]}" 1
    fi
  done <"$file"
done < <(find "$src" -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

files=$(find "$src" -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' \) | wc -l)
if [ "$files" -eq 0 ]; then
  echo "check_includes: no sources under $src"
  exit 1
fi
if [ "$faults" -gt 0 ]; then
  echo "check_includes: $faults includes run against the chain"
  exit 1
fi
echo "check_includes: $files files follow the chain"
