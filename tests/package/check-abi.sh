#!/usr/bin/env bash
# Compares the ABI of a freshly built libcodecpolicy with the committed
# baseline and fails on any difference that abidiff reports; with --update,
# rewrites the baseline instead.
# Usage: tests/package/check-abi.sh [--update] <build-dir> <baseline.abi>
set -euo pipefail
update=false
if [ "${1:-}" = "--update" ]; then
    update=true
    shift
fi
build=$(realpath "$1")
baseline=$2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
library="$build/src/libcodecpolicy.so.$version"
current=$(mktemp)
trap 'rm -f "$current"' EXIT

# Only what the dynamic symbol table exports and the types it reaches; no
# path of the machine that built it, so that every checkout writes the same text.
abidw --exported-interfaces-only --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash \
    --out-file "$current" "$library"

if $update; then
    cp "$current" "$baseline"
    echo "check-abi: wrote $baseline from $library"
    exit 0
fi

status=0
abidiff "$baseline" "$current" || status=$?
if [ "$status" -ne 0 ]; then
    echo "check-abi: the ABI of $library differs from $baseline (abidiff exit status $status)." >&2
    echo "An incompatible change needs a new SOVERSION; see \"ABI baseline\" in docs/packaging.md." >&2
    exit 1
fi
echo "check-abi: $(basename "$library") matches $baseline: $(grep -c '<elf-symbol ' "$baseline") exported symbols"
