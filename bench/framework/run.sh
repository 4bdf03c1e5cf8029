#!/usr/bin/env bash
# The layer's IPC benchmark, in the test world (a page on the fake platform's HTTPS origin):
#   bench/framework/run.sh [BUILD_DIR] [CALLS] [CALLS_WITH_1MIB]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bin=$build/bench/framework/fw_bench
[[ -x $bin ]] || { echo "run.sh: $bin is not built" >&2; exit 2; }
# Both sides of the comparison run in the same WebKit with the same rendering settings.
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
exec "$root/tests/world/run-in-world" --no-secret-service --name bench-framework -- "$bin" "${@:2}"
