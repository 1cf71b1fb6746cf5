#!/bin/sh
# Runs a test program with a HOME and XDG folders of its own, made empty for
# it and removed afterwards, so that no test reads or writes the user's own.
# The exit status is the program's.
set -u
base=$(mktemp -d "${TMPDIR:-/tmp}/sorapika-test-XXXXXX") || exit 1
trap 'rm -rf "$base"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkdir "$base/home" "$base/config" "$base/data" "$base/cache" "$base/state" || exit 1
mkdir -m 0700 "$base/runtime" || exit 1
HOME="$base/home"
XDG_CONFIG_HOME="$base/config"
XDG_DATA_HOME="$base/data"
XDG_CACHE_HOME="$base/cache"
XDG_STATE_HOME="$base/state"
XDG_RUNTIME_DIR="$base/runtime"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR
"$@"
