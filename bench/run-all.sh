#!/usr/bin/env bash
# Runs every benchmark (bench/*/run.sh) against one build directory, one after another.
#   bench/run-all.sh <build-dir>
set -uo pipefail
build=$(cd "${1:?usage: run-all.sh <build-dir>}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
status=0
for script in "$here"/*/run.sh; do
  [[ -x $script ]] || continue
  echo "== $(basename "$(dirname "$script")")"
  "$script" "$build" || { echo "benchmark $script failed" >&2; status=1; }
done
exit $status
