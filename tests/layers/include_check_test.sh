#!/usr/bin/env bash
# The include check refuses what it is there to refuse, names the file and line, and passes a
# tree that keeps to its layers. Usage: include_check_test.sh <scripts/check-includes>
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
failures=0

# expect <what> <status 0|1> <text the output must hold, or "">
expect() {
  local what=$1 want=$2 text=$3 output status
  output=$(bash "${check}" "${work}/tree" 2>&1)
  status=$?
  if [[ ${want} -eq 0 && ${status} -ne 0 ]] || [[ ${want} -ne 0 && ${status} -eq 0 ]]; then
    echo "FAIL ${what}: status ${status}"
    echo "${output}"
    failures=$((failures + 1))
  elif [[ -n ${text} && ${output} != *"${text}"* ]]; then
    echo "FAIL ${what}: no \"${text}\" in"
    echo "${output}"
    failures=$((failures + 1))
  else
    echo "ok   ${what}"
  fi
}

fresh() {
  rm -rf "${work}/tree"
  mkdir -p "${work}/tree/drivers/simulator/segment" "${work}/tree/drivers/simulator/frames" \
    "${work}/tree/drivers/socketcan/exports" "${work}/tree/drivers/simulator/tests"
  printf '#include "segment/bus_layout.h"\n#include "parts/ring.h"\n#include <vector>\n' \
    >"${work}/tree/drivers/simulator/frames/frames.cpp"
  printf '#include "handles/handles.h"\n#include "frames/frames.h"\n' \
    >"${work}/tree/drivers/simulator/tests/frames_test.cpp"
  printf '#include "kit/status.h"\n' >"${work}/tree/drivers/socketcan/exports/exports.cpp"
}

fresh
expect "a tree that keeps to its layers" 0 ""

fresh
printf '#include "kit/status.h"\n#include "../../../src/channel/channel_status.h"\n' \
  >"${work}/tree/drivers/socketcan/exports/exports.cpp"
expect "a quoted include climbing out" 1 \
  "drivers/socketcan/exports/exports.cpp:2: climbs out of its layer"

fresh
printf '  #  include <../vel/CCanChannel.h>\n' >"${work}/tree/drivers/socketcan/exports/exports.cpp"
expect "an angled, indented include climbing out" 1 "exports.cpp:1: climbs out"

fresh
printf '#include "segment/../handles/handles.h"\n' \
  >"${work}/tree/drivers/simulator/segment/segment.cpp"
expect "a climb in the middle of a path" 1 "segment.cpp:1: climbs out"

fresh
printf '#include "segment/bus_layout.h"\n#include "handles/handles.h"\n' \
  >"${work}/tree/drivers/simulator/segment/segment.cpp"
expect "the segment using a module below it" 1 \
  "drivers/simulator/segment/segment.cpp:2: the simulator's segment/ may not use handles/"

fresh
printf '#include "devices/devices.h"\n' >"${work}/tree/drivers/simulator/frames/ring_walk.h"
expect "frames using devices" 1 "frames/ring_walk.h:1: the simulator's frames/ may not use devices/"

fresh
printf '#include "my..name.h"\n' >"${work}/tree/drivers/socketcan/exports/exports.cpp"
expect "dots inside a file name are no climb" 0 ""

echo "include check: $((7 - failures)) passed, ${failures} failed"
[[ ${failures} -eq 0 ]]
