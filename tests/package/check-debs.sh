#!/usr/bin/env bash
# Builds the Debian packages of a configured and built tree with CPack and
# checks their names, dependencies, control files, file lists and copyright
# files (the packages stay in <build-dir>/debs); installs and removes them
# with dpkg in a throwaway root, which must keep no trace of them; then
# builds the host program of tests/consumer/, the host kit program of
# docs/host-kit.md and the FFmpeg and GStreamer host kit programs against the
# packages' unpacked contents, has GStreamer load the packaged tracer, and runs
# the packaged tool, its manual page and its bash completion from there.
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
host="libcodecpolicy-host-dev"
host_ffmpeg="libcodecpolicy-host-ffmpeg-dev"
host_gstreamer="libcodecpolicy-host-gstreamer-dev"
tracer="gstreamer1.0-codecpolicy"
tool="codec-policy"
# The FFmpeg host kit and its package exist where the build found FFmpeg.
with_ffmpeg=$(grep -q '^FFMPEG_FOUND:INTERNAL=1$' "$build/CMakeCache.txt" && echo yes || echo no)
packages=("$runtime" "$development" "$host" "$tool")
[ "$with_ffmpeg" = no ] || packages+=("$host_ffmpeg")
# The GStreamer host kit and the tracer, where it found GStreamer.
with_gstreamer=$(grep -q '^GSTREAMER_FOUND:INTERNAL=1$' "$build/CMakeCache.txt" && echo yes || echo no)
[ "$with_gstreamer" = no ] || packages+=("$host_gstreamer" "$tracer")

# The packages stay in <build-dir>/debs, to install from there.
out="$build/debs"
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=$(find "$out" -maxdepth 1 -name '*.deb' -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
expected_debs=$(printf "%s_${version}_${arch}.deb\n" "${packages[@]}" | LC_ALL=C sort | tr '\n' ' ')
[ "$debs" = "$expected_debs" ] || fail "cpack made: $debs"
echo "== cpack made ${debs}in $out"

field() { dpkg-deb -f "$out/$1_${version}_${arch}.deb" "$2"; }

# The file list of a package as "path" or "path -> target", directories left out.
contents() {
    dpkg-deb -c "$out/$1_${version}_${arch}.deb" |
        awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); line = $6; for (i = 7; i <= NF; i++) line = line " " $i; print line }' |
        LC_ALL=C sort
}

expect_contents() {
    local package=$1 expected=$2
    diff <(echo "$expected" | LC_ALL=C sort) <(contents "$package") ||
        fail "$package: file list differs (- expected, + packaged)"
    echo "$package: $(echo "$expected" | wc -l) files and links as expected"
}

# Every package carries the same machine-readable copyright file.
expect_copyright() {
    local package=$1 copyright
    copyright=$(dpkg-deb --fsys-tarfile "$out/${package}_${version}_${arch}.deb" |
        tar -xO "./usr/share/doc/$package/copyright") || fail "$package: no usr/share/doc/$package/copyright"
    [ "$(head -n 1 <<<"$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
        fail "$package: the copyright file is not in the machine-readable format"
    grep -qx 'License: MIT' <<<"$copyright" || fail "$package: the copyright file names no MIT licence"
    grep -q 'enable-gpl' <<<"$copyright" || fail "$package: the copyright file does not say what linking FFmpeg means"
    cmp -s <(echo "$copyright") "$source_dir/cmake/debian-copyright" || fail "$package: another copyright text"
    echo "$package: usr/share/doc/$package/copyright (MIT; the GPL for programs that link Debian's FFmpeg)"
}

echo "== maintainer scripts"
# The files of a package's control archive, by name.
control_files() { dpkg-deb --ctrl-tarfile "$out/$1_${version}_${arch}.deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort | tr '\n' ' '; }
# A postrm keeps a removed package in dpkg's list (state rc); ldconfig runs through the trigger instead.
[ "$(control_files "$runtime")" = "control md5sums shlibs triggers " ] ||
    fail "$runtime: control archive holds $(control_files "$runtime")"
triggers=$(dpkg-deb --ctrl-tarfile "$out/${runtime}_${version}_${arch}.deb" | tar -xO ./triggers)
[ "$triggers" = "activate-noawait ldconfig" ] || fail "$runtime: triggers is '$triggers'"
for package in "${packages[@]}"; do
    [ "$package" = "$runtime" ] && continue
    [ "$(control_files "$package")" = "control md5sums " ] || fail "$package: control archive holds $(control_files "$package")"
done
echo "no package has a maintainer script; $runtime runs ldconfig through its trigger: $triggers"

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
shlibs=$(dpkg-deb -I "$out/${runtime}_${version}_${arch}.deb" shlibs)
[ "$shlibs" = "libcodecpolicy $major $runtime (>= $version)" ] || fail "$runtime: shlibs is '$shlibs'"
echo "shlibs: $shlibs"
expect_contents "$runtime" "$libdir/libcodecpolicy.so.$major -> libcodecpolicy.so.$version
$libdir/libcodecpolicy.so.$version
usr/share/doc/$runtime/copyright"
expect_copyright "$runtime"

echo "== $development"
[ "$(field "$development" Package)" = "$development" ] || fail "$development: Package field"
[ "$(field "$development" Section)" = libdevel ] || fail "$development: Section is $(field "$development" Section)"
depends=$(field "$development" Depends)
echo "Depends: $depends"
[ "$depends" = "$runtime (= $version), libboost-dev (>= 1.74)" ] || fail "$development: unexpected Depends"
expect_contents "$development" "usr/include/Dravik/App/CodecPolicyController.h
usr/include/Dravik/App/ISettingsManager.h
usr/include/Dravik/App/codecpolicy_export.h
usr/include/Dravik/Conf/CodecCatalogue.h
usr/include/Dravik/Proc/IPolicyEx.h
$libdir/cmake/CodecPolicy/CodecPolicyConfig.cmake
$libdir/cmake/CodecPolicy/CodecPolicyConfigVersion.cmake
$libdir/cmake/CodecPolicy/CodecPolicyTargets-relwithdebinfo.cmake
$libdir/cmake/CodecPolicy/CodecPolicyTargets.cmake
$libdir/libcodecpolicy.so -> libcodecpolicy.so.$major
$libdir/pkgconfig/codecpolicy.pc
usr/share/doc/$development/copyright"
expect_copyright "$development"
dpkg-deb --fsys-tarfile "$out/${development}_${version}_${arch}.deb" |
    tar -xO "./$libdir/pkgconfig/codecpolicy.pc" | grep -qx 'prefix=/usr' || fail "codecpolicy.pc does not name /usr"

echo "== $host"
[ "$(field "$host" Package)" = "$host" ] || fail "$host: Package field"
[ "$(field "$host" Section)" = libdevel ] || fail "$host: Section is $(field "$host" Section)"
depends=$(field "$host" Depends)
echo "Depends: $depends"
[ "$depends" = "$development (= $version), libsqlite3-dev, libboost-dev (>= 1.74)" ] || fail "$host: unexpected Depends"
expect_contents "$host" "usr/include/Dravik/Host/CodecPolicy.h
usr/include/Dravik/Host/CodecVariants.h
usr/include/Dravik/Host/CoderClasses.h
usr/include/Dravik/Host/CoderSelection.h
usr/include/Dravik/Host/MemorySettings.h
usr/include/Dravik/Host/PolicyHistory.h
usr/include/Dravik/Host/SettingsStoreLocation.h
usr/include/Dravik/Host/SqliteSettings.h
$libdir/cmake/CodecPolicy/CodecPolicyHostTargets-relwithdebinfo.cmake
$libdir/cmake/CodecPolicy/CodecPolicyHostTargets.cmake
$libdir/libdravikhost-sqlite.a
$libdir/libdravikhost.a
usr/share/doc/$host/copyright"
expect_copyright "$host"

if [ "$with_ffmpeg" = yes ]; then
    echo "== $host_ffmpeg"
    [ "$(field "$host_ffmpeg" Package)" = "$host_ffmpeg" ] || fail "$host_ffmpeg: Package field"
    [ "$(field "$host_ffmpeg" Section)" = libdevel ] || fail "$host_ffmpeg: Section is $(field "$host_ffmpeg" Section)"
    depends=$(field "$host_ffmpeg" Depends)
    echo "Depends: $depends"
    [ "$depends" = "$host (= $version), libavcodec-dev, libavformat-dev, libavutil-dev, libswresample-dev, libswscale-dev, pkgconf | pkg-config" ] ||
        fail "$host_ffmpeg: unexpected Depends"
    expect_contents "$host_ffmpeg" "usr/include/Dravik/Host/DecodersThatRan.h
usr/include/Dravik/Host/EncoderFormats.h
usr/include/Dravik/Host/FFmpegDecoderOpener.h
usr/include/Dravik/Host/FFmpegEncoderOpener.h
usr/include/Dravik/Host/FFmpegErrorText.h
usr/include/Dravik/Host/FFmpegHandles.h
usr/include/Dravik/Host/FFmpegProbe.h
usr/include/Dravik/Host/FFmpegRegistry.h
usr/include/Dravik/Host/MediaInput.h
usr/include/Dravik/Host/OutputFile.h
usr/include/Dravik/Host/OutputFormats.h
usr/include/Dravik/Host/PassedOverCoder.h
usr/include/Dravik/Host/PolicyDecoder.h
usr/include/Dravik/Host/PolicyEncoder.h
usr/include/Dravik/Host/PolicyTranscoder.h
usr/include/Dravik/Host/StreamPropertiesOf.h
$libdir/cmake/CodecPolicy/CodecPolicyHostFFmpegTargets-relwithdebinfo.cmake
$libdir/cmake/CodecPolicy/CodecPolicyHostFFmpegTargets.cmake
$libdir/libdravikhost-ffmpeg.a
usr/share/doc/$host_ffmpeg/copyright"
    expect_copyright "$host_ffmpeg"
fi

if [ "$with_gstreamer" = yes ]; then
    echo "== $host_gstreamer"
    [ "$(field "$host_gstreamer" Package)" = "$host_gstreamer" ] || fail "$host_gstreamer: Package field"
    [ "$(field "$host_gstreamer" Section)" = libdevel ] ||
        fail "$host_gstreamer: Section is $(field "$host_gstreamer" Section)"
    depends=$(field "$host_gstreamer" Depends)
    echo "Depends: $depends"
    [ "$depends" = "$host (= $version), libgstreamer1.0-dev, libgstreamer-plugins-base1.0-dev, pkgconf | pkg-config" ] ||
        fail "$host_gstreamer: unexpected Depends"
    expect_contents "$host_gstreamer" "usr/include/Dravik/Host/DecodebinPolicy.h
usr/include/Dravik/Host/GStreamerCodecCaps.h
usr/include/Dravik/Host/GStreamerProbe.h
usr/include/Dravik/Host/GStreamerRegistry.h
usr/include/Dravik/Host/GStreamerStreamProperties.h
usr/include/Dravik/Host/PolicyRanks.h
$libdir/cmake/CodecPolicy/CodecPolicyHostGStreamerTargets-relwithdebinfo.cmake
$libdir/cmake/CodecPolicy/CodecPolicyHostGStreamerTargets.cmake
$libdir/libdravikhost-gstreamer.a
$libdir/pkgconfig/codecpolicy-host-gstreamer.pc
usr/share/doc/$host_gstreamer/copyright"
    expect_copyright "$host_gstreamer"
    dpkg-deb --fsys-tarfile "$out/${host_gstreamer}_${version}_${arch}.deb" |
        tar -xO "./$libdir/pkgconfig/codecpolicy-host-gstreamer.pc" | grep -qx 'prefix=/usr' ||
        fail "codecpolicy-host-gstreamer.pc does not name /usr"

    echo "== $tracer"
    [ "$(field "$tracer" Package)" = "$tracer" ] || fail "$tracer: Package field"
    [ "$(field "$tracer" Section)" = libs ] || fail "$tracer: Section is $(field "$tracer" Section)"
    depends=$(field "$tracer" Depends)
    echo "Depends: $depends"
    for package in libc6 libstdc++6 libgcc-s1 libsqlite3-0 libgstreamer1.0-; do
        [[ ", $depends," =~ ", $package"[0-9]*" (" ]] || fail "$tracer: no versioned dependency on $package"
    done
    [[ ", $depends," == *", $runtime (>= $version),"* ]] || fail "$tracer: no dependency on $runtime (>= $version)"
    [[ "$depends" != *dravik* ]] || fail "$tracer depends on a configuration library"
    # In GStreamer's own plugin folder: GST_TRACERS alone turns it on.
    expect_contents "$tracer" "$libdir/gstreamer-1.0/libgstcodecpolicy.so
usr/share/doc/$tracer/copyright"
    expect_copyright "$tracer"
fi

echo "== $tool"
[ "$(field "$tool" Package)" = "$tool" ] || fail "$tool: Package field"
[ "$(field "$tool" Section)" = utils ] || fail "$tool: Section is $(field "$tool" Section)"
depends=$(field "$tool" Depends)
echo "Depends: $depends"
needed=(libc6 libstdc++6 libgcc-s1 libsqlite3-0)
# The libraries the tool's modules link, by SONAME, and so by Debian package name; the program links neither framework.
ffmpeg_module=$(find "$build" -name codec-policy-ffmpeg.so -path '*/codec-policy/*' | head -n 1)
gstreamer_module=$(find "$build" -name codec-policy-gstreamer.so -path '*/codec-policy/*' | head -n 1)
! readelf -d "$build/tools/codec-policy" | grep -q 'NEEDED.*\[lib\(av\|sw\|gst\)' ||
    fail "the program links a framework's library; only its modules may"
modules=""
for library in libavcodec libavformat libavutil libswresample libswscale; do
    if [ -n "$ffmpeg_module" ] && readelf -d "$ffmpeg_module" | grep -q "NEEDED.*\[$library\.so\."; then
        needed+=("$library")
    fi
done
[ -z "$ffmpeg_module" ] || modules+="
$libdir/codec-policy/codec-policy-ffmpeg.so"
# --framework gstreamer: GStreamer's core (the base libraries are the plugins' business).
if [ -n "$gstreamer_module" ] && readelf -d "$gstreamer_module" | grep -q 'NEEDED.*\[libgstreamer-1\.0\.so\.'; then
    needed+=(libgstreamer1.0-)
fi
[ -z "$gstreamer_module" ] || modules+="
$libdir/codec-policy/codec-policy-gstreamer.so"
for package in "${needed[@]}"; do
    [[ ", $depends," =~ ", $package"[0-9]*" (" ]] || fail "$tool: no versioned dependency on $package"
done
[[ ", $depends," == *", $runtime (>= $version),"* ]] || fail "$tool: no dependency on $runtime (>= $version)"
[[ "$depends" != *dravik* ]] || fail "$tool depends on a configuration library"
! dpkg-deb -I "$out/${tool}_${version}_${arch}.deb" shlibs >/dev/null 2>&1 ||
    fail "$tool declares a shlibs file for its private library"
expect_contents "$tool" "usr/bin/codec-policy
$libdir/codec-policy/libdravikconf.so.1 -> libdravikconf.so.$version
$libdir/codec-policy/libdravikconf.so.$version$modules
usr/share/bash-completion/completions/codec-policy
usr/share/doc/$tool/copyright
usr/share/man/man1/codec-policy.1.gz"
expect_copyright "$tool"

echo "== installed and removed with dpkg, in a throwaway root"
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: dpkg installs only as root (CI runs as root)"
else
    # A dpkg database of its own, in which the packages that ours depend on are
    # installed as on this machine but own no files: dpkg checks the
    # dependencies without touching the machine's own packages.
    dpkg_root="$work/dpkg-root"
    admin="$dpkg_root/var/lib/dpkg"
    mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
    touch "$admin/status" "$admin/available"
    depended_on=$(for package in "${packages[@]}"; do field "$package" Depends; done | sed 's/[,|]/\n/g' |
        sed 's/(.*//; s/[[:space:]]//g' | grep -v '^$' | LC_ALL=C sort -u)
    for package in $depended_on; do
        [[ " ${packages[*]} " == *" $package "* ]] && continue
        # One entry per installed architecture; a package missing here fails dpkg --install below.
        for name in $(dpkg-query -W -f='${db:Status-Abbrev}${binary:Package}\n' "$package" 2>/dev/null | awk '$1 == "ii" { print $2 }'); do
            { dpkg-query -s "$name"; echo; } >>"$admin/status"
            : >"$admin/info/$name.list"
        done
    done
    # Any failure from here on leaves nothing behind: the whole root is in $work.
    debfiles=()
    for package in "${packages[@]}"; do debfiles+=("$out/${package}_${version}_${arch}.deb"); done
    dpkg --root="$dpkg_root" --install "${debfiles[@]}" >"$work/dpkg-install.log" 2>&1 ||
        { cat "$work/dpkg-install.log"; fail "dpkg --install failed"; }
    states=$(dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}${Package}\n' "${packages[@]}" | LC_ALL=C sort)
    [ "$states" = "$(printf 'ii %s\n' "${packages[@]}" | LC_ALL=C sort)" ] ||
        { echo "$states"; fail "not every package is installed and configured"; }
    [ -f "$dpkg_root/$libdir/libcodecpolicy.so.$version" ] || fail "dpkg installed no libcodecpolicy.so.$version"
    dpkg --root="$dpkg_root" --remove "${packages[@]}" >"$work/dpkg-remove.log" 2>&1 ||
        { cat "$work/dpkg-remove.log"; fail "dpkg --remove failed"; }
    left=$(dpkg --root="$dpkg_root" -l | awk -v ours=" ${packages[*]} " 'index(ours, " " $2 " ") { print $1, $2 }')
    [ -z "$left" ] || { echo "$left"; fail "dpkg still lists the removed packages"; }
    files=$(cd "$dpkg_root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
        -not -path './var/lib/dpkg/*')
    [ -z "$files" ] || { echo "$files"; fail "dpkg --remove left files behind"; }
    leftovers=$(for package in "${packages[@]}"; do
        find "$admin/info" -maxdepth 1 \( -name "$package.*" -o -name "$package:*" \) -printf '%f\n'
    done)
    [ -z "$leftovers" ] || { echo "$leftovers"; fail "dpkg keeps control files of the removed packages"; }
    echo "${#packages[@]} packages installed (ii) and removed: no rc entry, no file left"
fi

echo "== the packaged library, host kit and tool"
root="$work/root"
for package in "${packages[@]}"; do
    dpkg-deb -x "$out/${package}_${version}_${arch}.deb" "$root"
done
library="$root/$libdir/libcodecpolicy.so.$version"
readelf -d "$library" | grep -q "(SONAME).*\[libcodecpolicy\.so\.$major\]" || fail "wrong SONAME"
readelf -S "$library" >"$work/sections"
! grep -q '\.debug_info' "$work/sections" || fail "the packaged library keeps its debug info"
echo "SONAME libcodecpolicy.so.$major, stripped"
archives=(libdravikhost.a:CodecPolicy libdravikhost-sqlite.a:SqliteSettings)
[ "$with_ffmpeg" = no ] || archives+=(libdravikhost-ffmpeg.a:FFmpegRegistry)
[ "$with_gstreamer" = no ] || archives+=(libdravikhost-gstreamer.a:GStreamerRegistry)
for archive in "${archives[@]}"; do
    symbol=${archive#*:} archive=${archive%%:*}
    readelf -S "$root/$libdir/$archive" >"$work/host-sections"
    ! grep -q '\.debug_info' "$work/host-sections" || fail "the packaged $archive keeps its debug info"
    nm --defined-only "$root/$libdir/$archive" >"$work/host-symbols" 2>/dev/null
    grep -q " T .*$symbol" "$work/host-symbols" || fail "the packaged $archive lost its symbols"
    echo "$archive: debug info stripped, symbols kept"
done
cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "the consumer does not configure"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "the consumer does not build"; }
"$work/consumer/host_program"

# The fenced block that follows a marker line in docs/host-kit.md.
doc_block() { awk -v marker="$1" 'index($0, marker) == 1 { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source_dir/docs/host-kit.md"; }
doc_block '<!-- host-kit-program:' >"$work/host_kit.cpp"
[ -s "$work/host_kit.cpp" ] || fail "docs/host-kit.md has no host kit program block"
cmake -S "$source_dir/tests/consumer" -B "$work/host-kit" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCONSUMER_HOST_KIT_PROGRAM="$work/host_kit.cpp" >"$work/host-kit.log" 2>&1 ||
    { cat "$work/host-kit.log"; fail "the host kit program does not configure against $host"; }
cmake --build "$work/host-kit" >>"$work/host-kit.log" 2>&1 || { cat "$work/host-kit.log"; fail "the host kit program does not build"; }
mkdir "$work/host-kit-run"
(cd "$work/host-kit-run" && "$work/host-kit/host_kit_program") >"$work/host_kit.out"
diff <(doc_block '<!-- host-kit-program-output -->') "$work/host_kit.out" ||
    fail "the host kit program prints other lines than docs/host-kit.md shows (- docs, + printed)"
echo "the host kit program of docs/host-kit.md, built against $host, prints what it shows"

if [ "$with_ffmpeg" = yes ]; then
    cmake -S "$source_dir/tests/consumer" -B "$work/ffmpeg-kit" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
        -DCONSUMER_FFMPEG_HOST_KIT=ON >"$work/ffmpeg-kit.log" 2>&1 ||
        { cat "$work/ffmpeg-kit.log"; fail "the FFmpeg host kit program does not configure against $host_ffmpeg"; }
    cmake --build "$work/ffmpeg-kit" >>"$work/ffmpeg-kit.log" 2>&1 ||
        { cat "$work/ffmpeg-kit.log"; fail "the FFmpeg host kit program does not build"; }
    "$work/ffmpeg-kit/ffmpeg_host_program"
    mkdir "$work/ffmpeg-kit-transcode"
    "$work/ffmpeg-kit/transcode_host_program" "$work/ffmpeg-kit-transcode"
fi

if [ "$with_gstreamer" = yes ]; then
    cmake -S "$source_dir/tests/consumer" -B "$work/gstreamer-kit" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
        -DCONSUMER_GSTREAMER_HOST_KIT=ON >"$work/gstreamer-kit.log" 2>&1 ||
        { cat "$work/gstreamer-kit.log"; fail "the GStreamer host kit program does not configure against $host_gstreamer"; }
    cmake --build "$work/gstreamer-kit" >>"$work/gstreamer-kit.log" 2>&1 ||
        { cat "$work/gstreamer-kit.log"; fail "the GStreamer host kit program does not build"; }
    "$work/gstreamer-kit/gstreamer_host_program"

    plugin="$root/$libdir/gstreamer-1.0/libgstcodecpolicy.so"
    readelf -S "$plugin" >"$work/tracer-sections"
    ! grep -q '\.debug_info' "$work/tracer-sections" || fail "the packaged tracer keeps its debug info"
    # GStreamer finds the plugin's description, the library its codec catalogue, and nothing else leaves it.
    exported=$(nm -D --defined-only "$plugin" | awk '{ print $3 }' | c++filt | LC_ALL=C sort | tr '\n' ' ')
    [ "$exported" = "Dravik::Conf::GetAllCodecIds[abi:cxx11]() gst_plugin_codecpolicy_get_desc " ] ||
        fail "the packaged tracer exports: $exported"
    GST_REGISTRY="$work/registry.bin" GST_PLUGIN_PATH="$root/$libdir/gstreamer-1.0" LD_LIBRARY_PATH="$root/$libdir" \
        gst-inspect-1.0 codecpolicy >"$work/tracer-inspect" 2>&1 ||
        { cat "$work/tracer-inspect"; fail "GStreamer does not load the packaged tracer"; }
    grep -q -- '+----GstTracer' "$work/tracer-inspect" || { cat "$work/tracer-inspect"; fail "codecpolicy is no tracer"; }
    echo "the packaged tracer: stripped, exports only what GStreamer and the library look up, loaded by GStreamer"
fi

echo "== the packaged tool"
program="$root/usr/bin/codec-policy"
readelf -S "$program" >"$work/tool-sections"
! grep -q '\.debug_info' "$work/tool-sections" || fail "the packaged tool keeps its debug info"
"$program" --help >"$work/help" || fail "codec-policy --help exits non-zero"
for option in --store --encoders --codecs --strict; do
    grep -q -- "$option" "$work/help" || fail "codec-policy --help does not mention $option"
done
echo "codec-policy --help runs from the unpacked packages and lists the global options"
printed=$("$program" --version) || fail "codec-policy --version failed"
[ "$printed" = "codec-policy $version" ] || fail "codec-policy --version prints '$printed'"
echo "codec-policy --version: $printed"
if [ -n "$ffmpeg_module" ]; then
    "$program" --store "$work/packaged.db" coders h264 >"$work/packaged-coders" ||
        fail "the packaged tool's coders fails: its FFmpeg module is not found beside it"
    echo "codec-policy coders runs from the unpacked packages, through its FFmpeg module"
fi

man_page="$root/usr/share/man/man1/codec-policy.1.gz"
gzip -t "$man_page" || fail "the manual page is not a valid gzip file"
# Byte 3 is gzip's flags (no file name stored: -n), bytes 4-7 the time (zero: -n), byte 8 the level (2: -9).
read -r flags mtime level < <(od -An -tu1 -j3 -N6 "$man_page" |
    awk '{ print $1, $2 + $3 + $4 + $5, $6 }')
[ "$flags $mtime $level" = "0 0 2" ] || fail "the manual page is not compressed with gzip -9n (flags $flags, time $mtime, level $level)"
warnings=$(zcat "$man_page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; fail "groff warns about the manual page"; }
text=$(zcat "$man_page" | LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -rLL=80n 2>/dev/null | sed 's/.\x08//g')
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "EXIT STATUS" FILES EXAMPLES; do
    grep -qx "$section" <<<"$text" || fail "the manual page has no $section section"
done
# Every command of the tool, and every command its help lists, has its entry in the manual page.
listed=$(awk 'tolower($0) ~ /^(sub)?commands:$/ { inside = 1; next } inside && !NF { exit } inside { print $1 }' "$work/help")
[ -n "$listed" ] || fail "codec-policy --help lists no commands under a Commands: heading"
for command in help codecs show coders probe order disable enable exclusive reset dump $listed; do
    grep -q "^       $command\b" <<<"$text" || fail "the manual page does not describe the command $command"
done
for option in --store --encoders --codecs --codecs-file --strict --help --version; do
    grep -q -- "$option" <<<"$text" || fail "the manual page does not mention $option"
done
echo "codec-policy.1.gz: gzip -9n, no groff warnings, every command and option described"

echo "== the packaged bash completion"
completion="$root/usr/share/bash-completion/completions/codec-policy"
bash -n "$completion" || fail "the completion is not valid bash"
# Prints what the completion offers for the words given, the last one being completed.
# compopt works only inside a completion that bash itself runs.
complete_words() {
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift; compopt() { :; }
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _codec_policy; printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@" | LC_ALL=C sort | tr '\n' ' '
}
[ "$(complete_words "$program" di)" = "disable " ] || fail "commands: di gives '$(complete_words "$program" di)'"
[ "$(complete_words "$program" --st)" = "--store --strict " ] || fail "options: --st gives '$(complete_words "$program" --st)'"
[ "$(complete_words "$program" exclusive h264 x --n)" = "--none " ] || fail "exclusive --n gives '$(complete_words "$program" exclusive h264 x --n)'"
[ "$(complete_words "$program" --codecs h264,opus show "")" = "h264 opus " ] ||
    fail "codec ids: show under --codecs h264,opus gives '$(complete_words "$program" --codecs h264,opus show "")'"
[[ " $(complete_words "$program" show h26) " == *" h264 "* ]] || fail "codec ids: show h26 does not offer h264"
[ "$(complete_words "$program" --codecs h264,op)" = "h264,opus " ] || fail "--codecs h264,op gives '$(complete_words "$program" --codecs h264,op)'"
# A program without `codecs --names`: the ids come from the table's first column.
# shellcheck disable=SC2016 # the script's own $2
printf '%s\n' '#!/bin/sh' '[ "$2" = --names ] && exit 2' 'printf "CODEC  DECODERS  ENCODERS\nav1  1  0\nh264  2  1\n"' >"$work/old-tool"
chmod +x "$work/old-tool"
[ "$(complete_words "$work/old-tool" reset "")" = "av1 h264 " ] || fail "fallback: reset gives '$(complete_words "$work/old-tool" reset "")'"
echo "commands, options and codec ids complete (with and without codecs --names)"
