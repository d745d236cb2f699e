#!/usr/bin/env bash
# Fails when a file of src/, tests/ or bench/ includes a folder above its own.
# Usage: check-includes.sh [source root]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

# Which folders each folder may include: the ones on its row and, in turn,
# whatever those may include. A folder may always include itself. tests/X is
# the test folder of src/X; an include that names a file under tests/ is one
# of the test folders.
features="files builder mainwindow online connections clipboard media screen system"
declare -A MAY_INCLUDE=(
  [core]=""
  [platform]="core"
  [platform/fake]="platform"
  [platform/gtk]="platform"
  [registry]="platform"
  [recognition]="core"
  [host]="registry"
  [bridge]="host"
  [app]="bridge $features"
  [main]="app platform/gtk"
  [bench]="app platform/gtk tests/support tests/integration"

  [tests/support]="platform/fake"
  [tests/core]="core tests/support"
  [tests/platform]="platform platform/gtk tests/support"
  [tests/registry]="registry tests/support"
  [tests/host]="host tests/registry"
  [tests/bridge]="bridge tests/host"
  [tests/app]="app tests/bridge"
  [tests/integration]="app platform/gtk tests/support"
)
# The features sit between the bridge and the wiring and include none of each other.
for feature in $features; do
  MAY_INCLUDE[$feature]="bridge"
  MAY_INCLUDE[tests/$feature]="$feature tests/bridge"
done
# The clipboard and the system interface share the text recognizer.
MAY_INCLUDE[clipboard]+=" recognition"
MAY_INCLUDE[system]+=" recognition"
# ocr reads a page's file id.
MAY_INCLUDE[system]+=" files"
# The builder reads the remote flags (plans and drafts) through online.
MAY_INCLUDE[builder]+=" online"
MAY_INCLUDE[tests/builder]+=" tests/online"
# The main window fills its chat page with the builder's plan diagrams.
MAY_INCLUDE[mainwindow]+=" builder"
MAY_INCLUDE[tests/mainwindow]+=" tests/builder"
# The connections will read the catalog's known services through online.
MAY_INCLUDE[connections]+=" online"
MAY_INCLUDE[tests/connections]+=" tests/online"
# Transcription turns a page's file id into its file.
MAY_INCLUDE[media]+=" files"
# A stopped recording is described as a file of the app.
MAY_INCLUDE[screen]+=" files"
# The recorder is tested on the virtual X server's real screen.
MAY_INCLUDE[tests/screen]+=" platform/gtk"
# The apps' shortcuts are tested on a Wayland desktop's real portal.
MAY_INCLUDE[tests/app]+=" platform/gtk"
# The calendar and reminders families are tested on the desktop's real data server.
MAY_INCLUDE[tests/media]+=" platform/gtk"
# The main window's Settings and app tab show the connections and their apps.
MAY_INCLUDE[mainwindow]+=" connections"
MAY_INCLUDE[tests/mainwindow]+=" tests/connections"

declare -A REACH=()
# Fills REACH[$1] with " a b c ": every folder $1 may include.
reach() {
  local node=$1 next
  [[ -n ${REACH[$node]+set} ]] && return
  REACH[$node]=" $node "
  for next in ${MAY_INCLUDE[$node]}; do
    reach "$next"
    REACH[$node]+="${REACH[$next]# } "
  done
}

# Sets `folder` to the folder of a path under src/ as an include writes it.
src_folder() {
  case $1 in
    platform/fake/*) folder=platform/fake ;;
    platform/gtk/*) folder=platform/gtk ;;
    */*) folder=${1%%/*} ;;
    *) folder="" ;;
  esac
}

# Sets `folder` to the folder of a file of the tree.
file_folder() {
  case $1 in
    src/main.cpp) folder=main ;;
    src/*) src_folder "${1#src/}" ;;
    tests/*/*) folder=${1#tests/}; folder="tests/${folder%%/*}" ;;
    bench/*) folder=bench ;;
    *) folder="" ;;
  esac
}

include_line='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
bad=0
checked=0
while IFS= read -r match; do
  [[ $match =~ $include_line ]] || continue
  file=${BASH_REMATCH[1]} line=${BASH_REMATCH[2]} included=${BASH_REMATCH[3]}
  file_folder "$file"
  from=$folder
  if [[ -z $from || -z ${MAY_INCLUDE[$from]+set} ]]; then
    echo "$file:$line: the folder ${from:-of this file} has no row in the table of $0"
    bad=$((bad + 1))
    continue
  fi
  checked=$((checked + 1))
  # Beside the including file: its own folder.
  [[ $included != */* ]] && continue
  if [[ $file != src/* && -e tests/$included ]]; then
    to="tests/${included%%/*}"
  else
    src_folder "$included"
    to=$folder
  fi
  if [[ -z ${MAY_INCLUDE[$to]+set} ]]; then
    echo "$file:$line: includes \"$included\" of $to, a folder with no row in the table of $0"
    bad=$((bad + 1))
    continue
  fi
  reach "$from"
  if [[ ${REACH[$from]} != *" $to "* ]]; then
    echo "$file:$line: includes \"$included\": $from may not include $to"
    bad=$((bad + 1))
  fi
done < <(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src tests bench 2>/dev/null | sort -t: -k1,1 -k2,2n)

if ((bad)); then
  echo "include graph: $bad bad includes among $((checked + bad))"
  exit 1
fi
echo "include graph: $checked includes follow the folder graph"
