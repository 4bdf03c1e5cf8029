#!/usr/bin/env bash
# The sign-in benchmarks, in the test world:  bench/signin/run.sh [BUILD_DIR] [SIGNOUT_RUNS] [STARTUP_RUNS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for program in "$build/src/kovra-lorvane" "$build/bench/signin/signin_bench"; do
  [[ -x $program ]] || { echo "run.sh: $program is not built" >&2; exit 2; }
done
exec "$root/tests/world/run-in-world" --name bench-signin -- \
  "$build/bench/signin/signin_bench" "$build/src/kovra-lorvane" "${2:-20}" "${3:-10}"
