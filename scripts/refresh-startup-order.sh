#!/usr/bin/env bash
# Remakes cmake/startup-order.txt: the program's functions in the order they
# first run from its start until one app is shown, then those the program runs
# while it is used for a while (the resident memory bench's passes), as
# mangled symbol names for the linker's --symbol-ordering-file.
#
# It builds a copy of the program whose code records each function the first
# time it runs (-finstrument-functions, scripts/startup-order-hook.c) in a
# build folder of its own, runs the resident memory bench of the ordinary
# build folder against that copy on a desktop of its own, and names the
# recorded addresses with the copy's symbol table.
#
# Usage: bash scripts/refresh-startup-order.sh [recording build folder] [ordinary build folder]
# (defaults: build-startup-order and build). Takes a full build of the
# program's libraries in the recording folder the first time.
set -euo pipefail

cd "$(dirname "$0")/.."
recording=${1:-build-startup-order}
ordinary=${2:-build}
jobs=${JOBS:-2}
list=cmake/startup-order.txt

cmake -S . -B "$recording" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKAI_RECORD_STARTUP_ORDER=ON >"$recording.configure.log"
cmake --build "$recording" -j "$jobs" --target zelkai
if [[ ! -f "$ordinary/build.ninja" ]]; then
  cmake -S . -B "$ordinary" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$ordinary.configure.log"
fi
cmake --build "$ordinary" -j "$jobs" --target bench_resident_memory

records=$(mktemp -d "${TMPDIR:-/tmp}/zelkai-startup-order-XXXXXX")
trap 'rm -rf "$records"' EXIT
# One round, then the passes of use; the bare program on the same desktop is
# not instrumented and records nothing.
ZELKAI_FUNCTION_ORDER="$records" ZELKAI_BENCH_PROGRAM="$PWD/$recording/src/zelkai" \
  bash scripts/with-desktop.sh "$ordinary/bench/bench_resident_memory" 1

nm --defined-only "$recording/src/zelkai" >"$records/symbols"
nm --defined-only "$ordinary/src/zelkai" >"$records/ordinary-symbols"
python3 - "$records" "$list" <<'EOF'
import os
import re
import struct
import sys

records, list_path = sys.argv[1], sys.argv[2]

# Function symbols by address; aliases (a constructor's C1 and C2) share one.
names = {}
with open(os.path.join(records, "symbols")) as symbols:
    for line in symbols:
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTWw":
            names.setdefault(int(fields[0], 16), []).append(fields[2])

# The processes started without a link are the program's main processes; a
# second copy that only hands a link over runs in a process of its own.
processes = []
for entry in os.listdir(records):
    if not entry.endswith(".cmdline"):
        continue
    pid = entry[: -len(".cmdline")]
    with open(os.path.join(records, entry), "rb") as cmdline:
        arguments = [argument for argument in cmdline.read().split(b"\0") if argument]
    if len(arguments) == 1:
        started = os.stat(os.path.join(records, entry)).st_mtime
        processes.append((started, os.path.join(records, pid + ".offsets")))
processes.sort()
if not processes:
    sys.exit("refresh-startup-order: the program recorded nothing")

# Code the hook never sees, each in a section of its own in the ordinary
# build: the compiler's clones of a function (foo.constprop.0, .isra.0,
# .part.0) and the thunks that adjust `this` before a virtual call
# (_ZThn8_..., _ZTv0_n24_...). Each is listed right after its function. Cold
# parts (.cold) stay out.
clone = re.compile(r"(\.(constprop|isra|part|localalias)\.\d+)+$")
thunk = re.compile(r"^_ZT(h[n]?\d+_|v[n]?\d+_n\d+_)")
variants = {}
# Functions the recording copy has out of line that the ordinary build
# inlines everywhere have no section to place: they are left out of the list.
ordinary = set()
with open(os.path.join(records, "ordinary-symbols")) as symbols:
    for line in symbols:
        fields = line.split()
        if len(fields) != 3 or fields[1] not in "tTWw" or ".cold" in fields[2]:
            continue
        ordinary.add(fields[2])
        base = clone.sub("", fields[2])
        base = thunk.sub("_Z", base)
        if base != fields[2]:
            variants.setdefault(base, []).append(fields[2])

order, listed, unnamed = [], set(), 0
for _, path in processes:
    with open(path, "rb") as offsets:
        data = offsets.read()
    for (offset,) in struct.iter_unpack("<Q", data):
        if offset == 0:
            break
        found = names.get(offset)
        if not found:
            unnamed += 1
            continue
        for name in found:
            for each in [name] + variants.get(name, []):
                if each not in listed and each in ordinary:
                    listed.add(each)
                    order.append(each)

with open(list_path, "w") as out:
    out.write("# Made by scripts/refresh-startup-order.sh: the program's functions in the order its start runs them.\n")
    out.write("\n".join(order) + "\n")
print(f"refresh-startup-order: {len(order)} symbols from {len(processes)} runs of the program "
      f"({unnamed} addresses without a name) in {list_path}")
EOF
