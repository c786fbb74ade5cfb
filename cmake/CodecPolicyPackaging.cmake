# Debian packages: the library's two named after its SONAME, as Debian names
# shared libraries (the runtime package carries the major version, the
# development package does not), the host kit's development package, the
# FFmpeg host kit's (where the build found FFmpeg), the GStreamer host kit's
# and the GStreamer tracer's (where it found GStreamer) and the tool's. The
# stand-in configuration library has no package of its own: a host installs
# its own configuration library, and a package that shipped a second
# libdravikconf.so.1 on the library path would stand in its way. The tool
# keeps a private copy of it.
set(CPACK_PACKAGE_NAME codecpolicy)
set(CPACK_PACKAGE_VENDOR "codec-policy developers")
set(CPACK_PACKAGE_CONTACT "codec-policy developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL runtime development host)
if(TARGET dravikhost-ffmpeg)
    list(APPEND CPACK_COMPONENTS_ALL host-ffmpeg)
endif()
if(TARGET dravikhost-gstreamer)
    list(APPEND CPACK_COMPONENTS_ALL host-gstreamer)
endif()
if(TARGET gstcodecpolicy)
    list(APPEND CPACK_COMPONENTS_ALL gstreamer-tracer)
endif()
if(TARGET codec-policy)
    list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${CODECPOLICY_RUNTIME_PACKAGE}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The first line of each description is that package's synopsis. CPackDeb
# would put the project's summary in front of it unless the summary is left
# at CPack's default, which nothing else here shows.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "codec-selection policy kept in a host's settings store (shared library)
libcodecpolicy loads a host application's codec-selection policy from the
host's settings store and saves it back, value by value. The host provides
the codec catalogue (Dravik::Conf::GetAllCodecIds), the policy object and
the settings store.")
# A shlibs file, so that programs built against the library depend on this
# version or later; written here rather than by CPack, which would give every
# package one, the tool's private copy of the stand-in included.
file(WRITE "${PROJECT_BINARY_DIR}/debian-runtime/shlibs"
    "libcodecpolicy ${PROJECT_VERSION_MAJOR} ${CODECPOLICY_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})\n")
# ldconfig runs through dpkg's trigger, as debhelper arranges it. CPack would
# write a postinst and a postrm calling it into any package whose shared
# objects it inspects under /usr/lib, and a package with a postrm stays behind
# in dpkg's list (state rc) after removal; so CPack's dependency step stays
# off here and CodecPolicyRuntimeDepends.cmake runs dpkg-shlibdeps itself.
file(WRITE "${PROJECT_BINARY_DIR}/debian-runtime/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${PROJECT_BINARY_DIR}/debian-runtime/shlibs;${PROJECT_BINARY_DIR}/debian-runtime/triggers")
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/CodecPolicyCPackOptions.cmake" CONTENT
"set(CODECPOLICY_RUNTIME_LIBRARY \"$<TARGET_FILE:codecpolicy>\")
set(CODECPOLICY_RUNTIME_DEPENDS_DIR \"${PROJECT_BINARY_DIR}/debian-runtime/depends\")
include(\"${CMAKE_CURRENT_LIST_DIR}/CodecPolicyRuntimeDepends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CodecPolicyCPackOptions.cmake")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "${CODECPOLICY_DEVELOPMENT_PACKAGE}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${CODECPOLICY_RUNTIME_PACKAGE} (= ${PROJECT_VERSION}), libboost-dev (>= ${CODECPOLICY_BOOST_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "development files for libcodecpolicy
Headers, the CMake package CodecPolicy (target CodecPolicy::codecpolicy) and
the pkg-config file codecpolicy.pc for libcodecpolicy, with the host
interfaces Dravik::Proc::IPolicyEx and Dravik::App::ISettingsManager.")

set(CPACK_DEBIAN_HOST_PACKAGE_NAME "${CODECPOLICY_HOST_PACKAGE}")
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS
    "${CODECPOLICY_DEVELOPMENT_PACKAGE} (= ${PROJECT_VERSION}), libsqlite3-dev, libboost-dev (>= ${CODECPOLICY_BOOST_VERSION})")
set(CPACK_DEBIAN_HOST_DESCRIPTION "host kit for libcodecpolicy (static libraries)
The static libraries dravikhost and dravikhost-sqlite, their headers under
Dravik/Host/ and the CMake component host of the package CodecPolicy
(targets CodecPolicy::host and CodecPolicy::host-sqlite): a complete,
thread-safe policy object (CodecPolicy), the coder selection step
(CoderSelection), an in-memory settings store (MemorySettings) and an
SQLite one (SqliteSettings).")

if(TARGET dravikhost-ffmpeg)
    set(CPACK_DEBIAN_HOST-FFMPEG_PACKAGE_NAME "${CODECPOLICY_HOST_FFMPEG_PACKAGE}")
    set(CPACK_DEBIAN_HOST-FFMPEG_PACKAGE_SECTION libdevel)
    # pkg-config finds FFmpeg for the CMake component host-ffmpeg.
    set(CPACK_DEBIAN_HOST-FFMPEG_PACKAGE_DEPENDS "${CODECPOLICY_HOST_PACKAGE} (= ${PROJECT_VERSION}), \
libavcodec-dev, libavformat-dev, libavutil-dev, libswresample-dev, libswscale-dev, pkgconf | pkg-config")
    set(CPACK_DEBIAN_HOST-FFMPEG_DESCRIPTION "FFmpeg host kit for libcodecpolicy (static library)
The static library dravikhost-ffmpeg, its headers under Dravik/Host/ and the
CMake component host-ffmpeg of the package CodecPolicy (target
CodecPolicy::host-ffmpeg): FFmpeg's codecs and their decoders and encoders
in FFmpeg's order (FFmpegRegistry, with CatalogueOf for a host's codec
catalogue), a decoder opener that follows the policy (FFmpegDecoderOpener)
and a probe of the decoder each stream of a file gets (FFmpegProbe).")
endif()

if(TARGET dravikhost-gstreamer)
    set(CPACK_DEBIAN_HOST-GSTREAMER_PACKAGE_NAME "${CODECPOLICY_HOST_GSTREAMER_PACKAGE}")
    set(CPACK_DEBIAN_HOST-GSTREAMER_PACKAGE_SECTION libdevel)
    # pkg-config finds GStreamer for the CMake component host-gstreamer and for codecpolicy-host-gstreamer.pc.
    set(CPACK_DEBIAN_HOST-GSTREAMER_PACKAGE_DEPENDS "${CODECPOLICY_HOST_PACKAGE} (= ${PROJECT_VERSION}), \
libgstreamer1.0-dev, libgstreamer-plugins-base1.0-dev, pkgconf | pkg-config")
    set(CPACK_DEBIAN_HOST-GSTREAMER_DESCRIPTION "GStreamer host kit for libcodecpolicy (static library)
The static library dravikhost-gstreamer, its headers under Dravik/Host/, the
CMake component host-gstreamer of the package CodecPolicy (target
CodecPolicy::host-gstreamer) and the pkg-config file
codecpolicy-host-gstreamer.pc: GStreamer's decoder and encoder elements by
codec in GStreamer's order (GStreamerRegistry), the policy applied to the
elements decodebin plugs (DecodebinPolicy), a probe of the element each
stream of a file gets (GStreamerProbe) and the policy as element ranks
(PolicyRanks).")
endif()

if(TARGET gstcodecpolicy)
    set(CPACK_DEBIAN_GSTREAMER-TRACER_PACKAGE_NAME "${CODECPOLICY_GSTREAMER_TRACER_PACKAGE}")
    set(CPACK_DEBIAN_GSTREAMER-TRACER_PACKAGE_SECTION libs)
    # GStreamer's, SQLite's and the C++ runtime's packages come from the libraries it links.
    set(CPACK_DEBIAN_GSTREAMER-TRACER_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_GSTREAMER-TRACER_PACKAGE_DEPENDS "${CODECPOLICY_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_GSTREAMER-TRACER_DESCRIPTION "GStreamer tracer that applies the stored codec policy
The tracer codecpolicy, in GStreamer's plugin folder: a GStreamer application
started with GST_TRACERS=codecpolicy in its environment reads the decoder
policy that codec-policy keeps in the user's settings store when GStreamer
starts, and sets the decoders' ranks from it, so that playbin, playbin3 and
decodebin3 plug the decoders the policy asks for. A store that is missing,
locked or damaged leaves GStreamer's own ranks, with one warning in
GStreamer's debug log.")
endif()

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME codec-policy)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# The other dependencies come from the libraries it links (FFmpeg's, SQLite's,
# the C++ runtime); dpkg-shlibdeps reads libcodecpolicy.so.1 in the build tree,
# which no installed package owns yet.
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/src")
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${CODECPOLICY_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "show and edit the codec policy kept in an application's settings store
codec-policy shows and edits the codec-selection policy (preference order,
disabled coders, exclusive coder) that an application keeps in its SQLite
settings store, through libcodecpolicy, and shows what that policy does to
this machine's FFmpeg: which coders remain, in which order, and which
decoder actually decodes each stream of a media file.")

include(CPack)
