#!/usr/bin/env bash
# Builds the Debian packages of a configured and built tree with CPack and
# checks their names, dependencies and file lists; then builds the host
# program of tests/consumer/ against the packages' unpacked contents.
# Usage: tests/package/check-debs.sh <build-dir>
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check-debs: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
major=${version%%.*}
arch=$(dpkg --print-architecture)
libdir="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
runtime="libcodecpolicy$major"
development="libcodecpolicy-dev"

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=$(find "$work/out" -maxdepth 1 -name '*.deb' -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$debs" = "${development}_${version}_${arch}.deb ${runtime}_${version}_${arch}.deb " ] ||
    fail "cpack made: $debs"
echo "== cpack made $debs"

field() { dpkg-deb -f "$work/out/$1_${version}_${arch}.deb" "$2"; }

# The file list of a package as "path" or "path -> target", directories left out.
contents() {
    dpkg-deb -c "$work/out/$1_${version}_${arch}.deb" |
        awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); line = $6; for (i = 7; i <= NF; i++) line = line " " $i; print line }' |
        LC_ALL=C sort
}

expect_contents() {
    local package=$1 expected=$2
    diff <(echo "$expected" | LC_ALL=C sort) <(contents "$package") ||
        fail "$package: file list differs (- expected, + packaged)"
    echo "$package: $(echo "$expected" | wc -l) files and links as expected"
}

echo "== $runtime"
[ "$(field "$runtime" Package)" = "$runtime" ] || fail "$runtime: Package field"
[ "$(field "$runtime" Section)" = libs ] || fail "$runtime: Section is $(field "$runtime" Section)"
depends=$(field "$runtime" Depends)
echo "Depends: $depends"
for needed in libc6 libstdc++6 libgcc-s1; do
    [[ ", $depends," == *", $needed ("* ]] || fail "$runtime: no versioned dependency on $needed"
done
# The host brings its own configuration library: nothing may pull the stand-in in.
[[ "$depends" != *dravik* ]] || fail "$runtime depends on a configuration library"
shlibs=$(dpkg-deb -I "$work/out/${runtime}_${version}_${arch}.deb" shlibs)
[ "$shlibs" = "libcodecpolicy $major $runtime (>= $version)" ] || fail "$runtime: shlibs is '$shlibs'"
echo "shlibs: $shlibs"
expect_contents "$runtime" "$libdir/libcodecpolicy.so.$major -> libcodecpolicy.so.$version
$libdir/libcodecpolicy.so.$version"

echo "== $development"
[ "$(field "$development" Package)" = "$development" ] || fail "$development: Package field"
[ "$(field "$development" Section)" = libdevel ] || fail "$development: Section is $(field "$development" Section)"
depends=$(field "$development" Depends)
echo "Depends: $depends"
[ "$depends" = "$runtime (= $version), libboost-dev (>= 1.74)" ] || fail "$development: unexpected Depends"
expect_contents "$development" "usr/include/Dravik/App/CodecPolicyController.h
usr/include/Dravik/App/ISettingsManager.h
usr/include/Dravik/App/codecpolicy_export.h
usr/include/Dravik/Proc/IPolicyEx.h
$libdir/cmake/CodecPolicy/CodecPolicyConfig.cmake
$libdir/cmake/CodecPolicy/CodecPolicyConfigVersion.cmake
$libdir/cmake/CodecPolicy/CodecPolicyTargets-relwithdebinfo.cmake
$libdir/cmake/CodecPolicy/CodecPolicyTargets.cmake
$libdir/libcodecpolicy.so -> libcodecpolicy.so.$major
$libdir/pkgconfig/codecpolicy.pc"
dpkg-deb --fsys-tarfile "$work/out/${development}_${version}_${arch}.deb" |
    tar -xO "./$libdir/pkgconfig/codecpolicy.pc" | grep -qx 'prefix=/usr' || fail "codecpolicy.pc does not name /usr"

echo "== the packaged library"
root="$work/root"
for package in "$runtime" "$development"; do
    dpkg-deb -x "$work/out/${package}_${version}_${arch}.deb" "$root"
done
library="$root/$libdir/libcodecpolicy.so.$version"
readelf -d "$library" | grep -q "(SONAME).*\[libcodecpolicy\.so\.$major\]" || fail "wrong SONAME"
readelf -S "$library" >"$work/sections"
! grep -q '\.debug_info' "$work/sections" || fail "the packaged library keeps its debug info"
echo "SONAME libcodecpolicy.so.$major, stripped"
cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "the consumer does not configure"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "the consumer does not build"; }
"$work/consumer/host_program"
