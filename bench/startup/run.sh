#!/usr/bin/env bash
# The start-up benchmark, in the test world:  bench/startup/run.sh [BUILD_DIR] [RUNS]
# Prints each run and the medians of the shell and of a bare WebKitGTK window on the same page.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-10}
for program in "$build/src/kovra-lorvane" "$build/bench/startup/bare_window"; do
  [[ -x $program ]] || { echo "run.sh: $program is not built" >&2; exit 2; }
done
exec "$root/tests/world/run-in-world" --name bench-startup -- \
  python3 "$here/startup_bench.py" --shell "$build/src/kovra-lorvane" \
  --bare "$build/bench/startup/bare_window" --runs "$runs"
