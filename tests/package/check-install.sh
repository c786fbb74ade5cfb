#!/usr/bin/env bash
# Installs a configured and built tree into a fresh prefix and uses it from
# outside: the CMake package and the pkg-config file, each building and
# running the host program of tests/consumer/; the minimal host program of
# docs/embedding.md, the host kit program of docs/host-kit.md and a program on
# the FFmpeg host kit and one on the GStreamer host kit, each with its own
# catalogue; the GStreamer tracer, loaded by GStreamer; the installed tool.
# Usage: tests/package/check-install.sh <build-dir>
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/../..")
consumer="$source_dir/tests/consumer"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

# A plain install: the library, its development files, the host kit, the
# FFmpeg host kit where the build found FFmpeg, the GStreamer host kit and
# tracer where it found GStreamer, and the tool; not the stand-in.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
major=${version%%.*}
config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')

echo "== installed tree"
expected="include/Dravik/App/CodecPolicyController.h
include/Dravik/App/ISettingsManager.h
include/Dravik/App/codecpolicy_export.h
include/Dravik/Conf/CodecCatalogue.h
include/Dravik/Proc/IPolicyEx.h
$libdir/cmake/CodecPolicy/CodecPolicyConfig.cmake
$libdir/cmake/CodecPolicy/CodecPolicyConfigVersion.cmake
$libdir/cmake/CodecPolicy/CodecPolicyTargets-$config.cmake
$libdir/cmake/CodecPolicy/CodecPolicyTargets.cmake
$libdir/libcodecpolicy.so -> libcodecpolicy.so.$major
$libdir/libcodecpolicy.so.$major -> libcodecpolicy.so.$version
$libdir/libcodecpolicy.so.$version
$libdir/pkgconfig/codecpolicy.pc
share/doc/libcodecpolicy$major/copyright
share/doc/libcodecpolicy-dev/copyright
include/Dravik/Host/CodecPolicy.h
include/Dravik/Host/CodecVariants.h
include/Dravik/Host/CoderClasses.h
include/Dravik/Host/CoderSelection.h
include/Dravik/Host/MemorySettings.h
include/Dravik/Host/PolicyHistory.h
include/Dravik/Host/SettingsStoreLocation.h
include/Dravik/Host/SqliteSettings.h
$libdir/cmake/CodecPolicy/CodecPolicyHostTargets-$config.cmake
$libdir/cmake/CodecPolicy/CodecPolicyHostTargets.cmake
$libdir/libdravikhost.a
$libdir/libdravikhost-sqlite.a
share/doc/libcodecpolicy-host-dev/copyright
bin/codec-policy
$libdir/codec-policy/libdravikconf.so.1 -> libdravikconf.so.$version
$libdir/codec-policy/libdravikconf.so.$version
share/bash-completion/completions/codec-policy
share/doc/codec-policy/copyright
share/man/man1/codec-policy.1.gz"
with_ffmpeg=$(grep -q '^FFMPEG_FOUND:INTERNAL=1$' "$build/CMakeCache.txt" && echo yes || echo no)
if [ "$with_ffmpeg" = yes ]; then
    expected+="
include/Dravik/Host/DecodersThatRan.h
include/Dravik/Host/EncoderFormats.h
include/Dravik/Host/FFmpegDecoderOpener.h
include/Dravik/Host/FFmpegEncoderOpener.h
include/Dravik/Host/FFmpegErrorText.h
include/Dravik/Host/FFmpegHandles.h
include/Dravik/Host/FFmpegProbe.h
include/Dravik/Host/FFmpegRegistry.h
include/Dravik/Host/MediaInput.h
include/Dravik/Host/OutputFile.h
include/Dravik/Host/OutputFormats.h
include/Dravik/Host/PassedOverCoder.h
include/Dravik/Host/PolicyDecoder.h
include/Dravik/Host/PolicyEncoder.h
include/Dravik/Host/PolicyTranscoder.h
include/Dravik/Host/StreamPropertiesOf.h
$libdir/cmake/CodecPolicy/CodecPolicyHostFFmpegTargets-$config.cmake
$libdir/cmake/CodecPolicy/CodecPolicyHostFFmpegTargets.cmake
$libdir/libdravikhost-ffmpeg.a
share/doc/libcodecpolicy-host-ffmpeg-dev/copyright
$libdir/codec-policy/codec-policy-ffmpeg.so"
fi
with_gstreamer=$(grep -q '^GSTREAMER_FOUND:INTERNAL=1$' "$build/CMakeCache.txt" && echo yes || echo no)
if [ "$with_gstreamer" = yes ]; then
    expected+="
include/Dravik/Host/DecodebinPolicy.h
include/Dravik/Host/GStreamerCodecCaps.h
include/Dravik/Host/GStreamerProbe.h
include/Dravik/Host/GStreamerRegistry.h
include/Dravik/Host/GStreamerStreamProperties.h
include/Dravik/Host/PolicyRanks.h
$libdir/cmake/CodecPolicy/CodecPolicyHostGStreamerTargets-$config.cmake
$libdir/cmake/CodecPolicy/CodecPolicyHostGStreamerTargets.cmake
$libdir/libdravikhost-gstreamer.a
$libdir/pkgconfig/codecpolicy-host-gstreamer.pc
share/doc/libcodecpolicy-host-gstreamer-dev/copyright
$libdir/gstreamer-1.0/libgstcodecpolicy.so
share/doc/gstreamer1.0-codecpolicy/copyright
$libdir/codec-policy/codec-policy-gstreamer.so"
fi
installed=$(cd "$prefix" && find . \( -type f -printf '%P\n' \) -o \( -type l -printf '%P -> %l\n' \) | LC_ALL=C sort)
diff <(echo "$expected" | LC_ALL=C sort) <(echo "$installed") || fail "the installed tree differs (- expected, + installed)"
soname=$(readelf -d "$prefix/$libdir/libcodecpolicy.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libcodecpolicy.so.$major" ] || fail "SONAME is '$soname'"
echo "$(echo "$installed" | wc -l) files and links as expected, SONAME $soname"

# Fails unless the consumer configures, builds and prints its success line.
run_cmake_consumer() {
    local name=$1
    shift
    cmake -S "$consumer" -B "$work/$name" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log"; fail "$name: configuring failed"; }
    cmake --build "$work/$name" >>"$work/$name.log" 2>&1 || { cat "$work/$name.log"; fail "$name: building failed"; }
    "$work/$name/host_program"
}

echo "== CMake consumer: find_package(CodecPolicy 1.0 CONFIG), the host's own catalogue"
run_cmake_consumer cmake-consumer

echo "== CMake consumer asking for version $((major + 1)).0 is turned away"
if cmake -S "$consumer" -B "$work/next-major" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCONSUMER_WANTS_VERSION=$((major + 1)).0 >"$work/next-major.log" 2>&1; then
    fail "version $((major + 1)).0 was accepted"
fi
grep -q 'but not accepted' "$work/next-major.log" || { cat "$work/next-major.log"; fail "unexpected failure"; }
echo "rejected: the installed $version is not compatible with $((major + 1)).0"

echo "== pkg-config consumer"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --modversion codecpolicy)" = "$version" ] || fail "pkg-config reports another version"
# shellcheck disable=SC2046 # the flags are meant to be split
g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$consumer/host_program.cpp" "$consumer/catalogue.cpp" \
    $(pkg-config --cflags --libs codecpolicy) -o "$work/pkg-config-consumer"
LD_LIBRARY_PATH="$(pkg-config --variable=libdir codecpolicy)" "$work/pkg-config-consumer"

echo "== the minimal host program of docs/embedding.md, through pkg-config, with a run path"
# The fenced block that follows a marker line in one of the docs: doc_block FILE MARKER.
doc_block() { awk -v marker="$2" 'index($0, marker) == 1 { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source_dir/docs/$1"; }
doc_block embedding.md '<!-- host-program:' >"$work/host.cpp"
[ -s "$work/host.cpp" ] || fail "docs/embedding.md has no host program block"
# shellcheck disable=SC2046 # the flags are meant to be split
g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$work/host.cpp" $(pkg-config --cflags --libs codecpolicy) \
    -Wl,-rpath,"$(pkg-config --variable=libdir codecpolicy)" -o "$work/host"
env -u LD_LIBRARY_PATH "$work/host" >"$work/host.out"
diff <(doc_block embedding.md '<!-- host-program-output -->') "$work/host.out" ||
    fail "the program prints other lines than docs/embedding.md shows (- docs, + printed)"
echo "prints the $(wc -l <"$work/host.out") lines that docs/embedding.md shows"

if [ "$with_ffmpeg" = yes ]; then
    # Before the stand-in is installed: the kit needs no configuration library.
    echo "== a program on the FFmpeg host kit (component host-ffmpeg), its catalogue its own"
    cmake -S "$consumer" -B "$work/ffmpeg-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCONSUMER_FFMPEG_HOST_KIT=ON >"$work/ffmpeg-consumer.log" 2>&1 ||
        { cat "$work/ffmpeg-consumer.log"; fail "ffmpeg-consumer: configuring failed"; }
    cmake --build "$work/ffmpeg-consumer" >>"$work/ffmpeg-consumer.log" 2>&1 ||
        { cat "$work/ffmpeg-consumer.log"; fail "ffmpeg-consumer: building failed"; }
    "$work/ffmpeg-consumer/ffmpeg_host_program"
    mkdir "$work/ffmpeg-consumer-transcode"
    "$work/ffmpeg-consumer/transcode_host_program" "$work/ffmpeg-consumer-transcode"

    echo "== CMake consumer asking for the FFmpeg host kit where pkg-config finds no FFmpeg is turned away"
    mkdir "$work/no-pc"
    if PKG_CONFIG_LIBDIR="$work/no-pc" PKG_CONFIG_PATH="" cmake -S "$consumer" -B "$work/no-ffmpeg" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_FFMPEG_HOST_KIT=ON >"$work/no-ffmpeg.log" 2>&1; then
        fail "the component host-ffmpeg was found without FFmpeg"
    fi
    grep -q 'component host-ffmpeg needs libavcodec, libavformat, libavutil,' "$work/no-ffmpeg.log" ||
        { cat "$work/no-ffmpeg.log"; fail "unexpected failure"; }
    echo "rejected, naming the FFmpeg libraries to install"

    echo "== the same consumer, asking for host-ffmpeg as optional, still finds the package"
    PKG_CONFIG_LIBDIR="$work/no-pc" PKG_CONFIG_PATH="" cmake -S "$consumer" -B "$work/optional-ffmpeg" -G Ninja \
        -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_OPTIONAL_COMPONENTS=host-ffmpeg >"$work/optional-ffmpeg.log" 2>&1 ||
        { cat "$work/optional-ffmpeg.log"; fail "an optional host-ffmpeg without FFmpeg turned the package away"; }
    grep -q 'CodecPolicy_host-ffmpeg_FOUND: FALSE' "$work/optional-ffmpeg.log" ||
        { cat "$work/optional-ffmpeg.log"; fail "the optional host-ffmpeg was reported found"; }
    echo "found, without the component host-ffmpeg"
fi

if [ "$with_gstreamer" = yes ]; then
    echo "== a program on the GStreamer host kit (component host-gstreamer), its catalogue GStreamer's registry"
    cmake -S "$consumer" -B "$work/gstreamer-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCONSUMER_GSTREAMER_HOST_KIT=ON >"$work/gstreamer-consumer.log" 2>&1 ||
        { cat "$work/gstreamer-consumer.log"; fail "gstreamer-consumer: configuring failed"; }
    cmake --build "$work/gstreamer-consumer" >>"$work/gstreamer-consumer.log" 2>&1 ||
        { cat "$work/gstreamer-consumer.log"; fail "gstreamer-consumer: building failed"; }
    "$work/gstreamer-consumer/gstreamer_host_program"

    echo "== the same program through codecpolicy-host-gstreamer.pc"
    # shellcheck disable=SC2046 # the flags are meant to be split
    g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$consumer/gstreamer_host_program.cpp" \
        $(pkg-config --cflags --libs codecpolicy-host-gstreamer codecpolicy) -o "$work/pkg-config-gstreamer"
    LD_LIBRARY_PATH="$(pkg-config --variable=libdir codecpolicy)" "$work/pkg-config-gstreamer"

    echo "== the installed tracer, as GStreamer finds it"
    # A registry cache of its own, so that the user's stays as it was.
    GST_REGISTRY="$work/registry.bin" GST_PLUGIN_PATH="$prefix/$libdir/gstreamer-1.0" \
        LD_LIBRARY_PATH="$prefix/$libdir" gst-inspect-1.0 codecpolicy >"$work/tracer-inspect" 2>&1 ||
        { cat "$work/tracer-inspect"; fail "GStreamer does not load the installed tracer"; }
    grep -q -- '+----GstTracer' "$work/tracer-inspect" && grep -q "Filename  *$prefix/$libdir/gstreamer-1.0/" \
        "$work/tracer-inspect" || { cat "$work/tracer-inspect"; fail "codecpolicy is no tracer of the installed plugin"; }
    echo "GStreamer loads $libdir/gstreamer-1.0/libgstcodecpolicy.so, which has the tracer codecpolicy"
fi

echo "== CMake consumer with the stand-in configuration library (component dravikconf)"
cmake --install "$build" --prefix "$prefix" --component dravikconf >/dev/null
run_cmake_consumer stand-in-consumer -DCONSUMER_STAND_IN_CATALOGUE=ON
readelf -d "$work/stand-in-consumer/host_program" | grep -q 'NEEDED.*\[libdravikconf\.so\.1\]' ||
    fail "the stand-in consumer does not load libdravikconf.so.1"

echo "== the host kit program of docs/host-kit.md, through find_package(CodecPolicy COMPONENTS host)"
doc_block host-kit.md '<!-- host-kit-program:' >"$work/host_kit.cpp"
[ -s "$work/host_kit.cpp" ] || fail "docs/host-kit.md has no host kit program block"
run_cmake_consumer host-kit-consumer -DCONSUMER_HOST_KIT_PROGRAM="$work/host_kit.cpp"
mkdir "$work/host-kit-run"
(cd "$work/host-kit-run" && "$work/host-kit-consumer/host_kit_program") >"$work/host_kit.out"
diff <(doc_block host-kit.md '<!-- host-kit-program-output -->') "$work/host_kit.out" ||
    fail "the host kit program prints other lines than docs/host-kit.md shows (- docs, + printed)"
echo "prints the $(wc -l <"$work/host_kit.out") lines that docs/host-kit.md shows"

if [ -x "$prefix/bin/codec-policy" ]; then
    echo "== the installed tool"
    tool="$prefix/bin/codec-policy"
    # Its run path finds the library and its private catalogue library inside the prefix.
    loaded=$(ldd "$tool" | awk '$1 ~ /^lib(codecpolicy|dravikconf)\.so/ { print $1, $3 }' |
        while read -r name path; do echo "$name $(realpath -s "$path")"; done | LC_ALL=C sort)
    [ "$loaded" = \
        "libcodecpolicy.so.$major $prefix/$libdir/libcodecpolicy.so.$major
libdravikconf.so.1 $prefix/$libdir/codec-policy/libdravikconf.so.1" ] ||
        { ldd "$tool"; fail "the installed tool loads its libraries from elsewhere"; }
    "$tool" --help >"$work/tool-help" || fail "codec-policy --help exits non-zero"
    grep -q -- '--store' "$work/tool-help" || fail "codec-policy --help does not list --store"
    store="$work/tool-store/settings.db"
    mkdir "$work/tool-store"
    "$tool" --store "$store" --codecs h264,opus order h264 hw_h264 ffh264 >"$work/tool-edit"
    "$tool" --store "$store" --codecs h264,opus dump >"$work/tool-dump"
    [ "$(cat "$work/tool-dump")" = 'Decoders/Order/h264 = "hw_h264 ffh264"' ] ||
        { cat "$work/tool-edit" "$work/tool-dump"; fail "the installed tool stored something else"; }
    echo "codec-policy --help, an edit and a dump: as expected"
    # The program binds neither framework; its modules, found beside it, do.
    ! readelf -d "$tool" | grep -q 'NEEDED.*\[lib\(av\|gst\)' || { readelf -d "$tool"; fail "the installed tool links a framework"; }
    if [ "$with_ffmpeg" = yes ]; then
        "$tool" --store "$store" coders h264 >"$work/tool-coders" || fail "codec-policy coders fails with its FFmpeg module"
        grep -q '^h264: ' "$work/tool-coders" || { cat "$work/tool-coders"; fail "codec-policy coders lists no h264"; }
    fi
    if [ "$with_gstreamer" = yes ]; then
        "$tool" --store "$store" --framework gstreamer coders h264 >"$work/tool-elements" ||
            fail "codec-policy --framework gstreamer coders fails with its GStreamer module"
        grep -q '^h264: ' "$work/tool-elements" || { cat "$work/tool-elements"; fail "GStreamer lists no h264"; }
    fi
    echo "codec-policy coders, through the installed modules: as expected"
fi
