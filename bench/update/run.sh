#!/usr/bin/env bash
# The self-update benchmark, in the test world:  bench/update/run.sh [BUILD_DIR] [RUNS] [MIB]
# A 256 MiB installer fed from the page in 1 MiB chunks, through the shell and through the floor.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
mib=${3:-256}
for program in "$build/src/kovra-lorvane" "$build/bench/update/update_floor"; do
  [[ -x $program ]] || { echo "run.sh: $program is not built" >&2; exit 2; }
done
exec "$root/tests/world/run-in-world" --no-secret-service --name bench-update -- \
  python3 "$here/update_bench.py" --shell "$build/src/kovra-lorvane" \
  --floor "$build/bench/update/update_floor" --runs "$runs" --chunks "$mib"
