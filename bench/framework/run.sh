#!/usr/bin/env bash
# Runs the layer's IPC benchmark under a private X server, with its own HOME and XDG folders.
#   bench/framework/run.sh <build-dir> [calls] [calls-with-1MiB]
set -euo pipefail
build=${1:?usage: run.sh <build-dir> [calls] [calls-with-1MiB]}
bin=$build/bench/framework/fw_bench
[[ -x $bin ]] || { echo "run.sh: $bin is not built" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Both sides of the comparison run in the same WebKit with the same rendering settings.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$bin" "${@:2}"
