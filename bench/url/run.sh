#!/usr/bin/env bash
# The URL parser benchmark (no test world needed):  bench/url/run.sh [BUILD_DIR] [PARSES]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bin=$build/bench/url/url_bench
[[ -x $bin ]] || { echo "run.sh: $bin is not built" >&2; exit 2; }
exec "$bin" "${@:2}"
