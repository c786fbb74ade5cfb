#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it; each line names
# the folder and the headers that folder must never include.
# Usage: tests/layers/check-layers.sh <source-dir>
set -euo pipefail
cd "$1"
forbidden=(
    "boundary|Dravik/(Host|Conf/StandIn|App/CodecPolicyController)"
    "include src|Dravik/(Host|Conf/StandIn)"
    "standin|Dravik/(Host|App/CodecPolicyController)"
    "kit/core|Dravik/(Host/(Sqlite|FFmpeg|GStreamer|Decodebin|PolicyRanks|GLibMessages)|Conf/StandIn|App/CodecPolicyController)|gst/"
    "kit/sqlite|Dravik/(Host/(CodecPolicy|Coder|Memory|FFmpeg|GStreamer|Decodebin|PolicyRanks|GLibMessages)|Conf/StandIn|App/CodecPolicyController)"
    "kit/ffmpeg|Dravik/(Host/(Sqlite|GStreamer|Decodebin|PolicyRanks|GLibMessages)|Conf/StandIn|App/CodecPolicyController)|gst/"
    "kit/gstreamer|Dravik/(Host/(Sqlite|FFmpeg|MediaInput|PolicyDecoder|PolicyEncoder|EncoderFormats|PassedOverCoder)|Conf/StandIn|App/CodecPolicyController)|libav"
    "plugins/gstreamer|Dravik/(Host/(FFmpeg|MediaInput|PolicyDecoder|PolicyEncoder|EncoderFormats|PassedOverCoder)|Conf/StandIn)|libav"
    # The tool's folders stack, from the bottom: process, text, store, frameworks (ffmpeg and gstreamer apart,
    # then what uses both), reports, commands; main.cpp stands on them all.
    "tools/codec-policy/process|(text|store|frameworks|reports|commands)/"
    "tools/codec-policy/text|(store|frameworks|reports|commands)/"
    "tools/codec-policy/store|(frameworks|reports|commands)/"
    "tools/codec-policy/frameworks/ffmpeg|frameworks/(gstreamer/|[^/\"]+\")|(reports|commands)/"
    "tools/codec-policy/frameworks/gstreamer|frameworks/(ffmpeg/|[^/\"]+\")|(reports|commands)/"
    "tools/codec-policy/frameworks|(reports|commands)/"
    "tools/codec-policy/reports|commands/"
)
status=0
for rule in "${forbidden[@]}"; do
    folders=${rule%%|*} headers=${rule#*|}
    # shellcheck disable=SC2086 # the folders are words on purpose
    if hits=$(grep -rnE "#include [<\"]($headers)" $folders); then
        echo "$folders includes a layer above it:" >&2
        echo "$hits" >&2
        status=1
    fi
done
# The tracer finds the store as the tool does through the kit, never by the tool's own code.
if hits=$(grep -rnE 'tools/|#include [<"](process|text|store|frameworks|reports|commands)/' plugins); then
    echo "plugins reaches into the tool:" >&2
    echo "$hits" >&2
    status=1
fi
# An include names the tool's header from tools/codec-policy/, so that its folder shows where it stands.
if hits=$(grep -rnE '#include "[^/"]+"' tools/codec-policy); then
    echo "tools/codec-policy includes a header without its folder:" >&2
    echo "$hits" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "every layer includes only the layers below it"
exit "$status"
