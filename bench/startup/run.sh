#!/usr/bin/env bash
# The start-up benchmark, in the test world:
#   bench/startup/run.sh [BUILD_DIR] [RUNS] [quiet|loaded|both]
# Alternates the shell, a bare WebKitGTK window and Chromium --app (RUNS runs each, default 30), on
# the machine as it is and then with every core loaded, and prints medians, p90 and worst runs
# against the targets.
#
# Chromium and certutil are needed by this benchmark only, so tools/setup.sh leaves them out; when
# they are missing they are installed here (packages chromium and libnss3-tools). Set
# BENCH_NO_CHROMIUM=1 to run without the Chromium reference instead.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-30}
series=${3:-both}
for program in "$build/src/kovra-lorvane" "$build/bench/startup/bare_window"; do
  [[ -x $program ]] || { echo "run.sh: $program is not built" >&2; exit 2; }
done

options=()
if [[ -n ${BENCH_NO_CHROMIUM-} ]]; then
  options+=(--no-chromium)
else
  missing=()
  command -v chromium >/dev/null || missing+=(chromium)
  command -v certutil >/dev/null || missing+=(libnss3-tools)
  if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    echo "run.sh: installing ${missing[*]} for this benchmark"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  # The same certificate set the world is about to use (make-certs.sh keeps one per state folder).
  certs=$("$root/tests/world/make-certs.sh" "${LORVANE_WORLD_STATE:-/tmp/lorvane-world-$(id -u)}")
  options+=(--ca "$certs/ca.pem")
  # Chromium's own sandbox does not start as root.
  [[ $(id -u) -ne 0 ]] || options+=(--as-root)
fi

exec "$root/tests/world/run-in-world" --name bench-startup -- \
  python3 "$here/startup_bench.py" --shell "$build/src/kovra-lorvane" \
  --bare "$build/bench/startup/bare_window" --runs "$runs" --series "$series" "${options[@]}"
