# Install rules: the library, its headers, a CMake package and a pkg-config file.
#
# Components (a plain `cmake --install` installs all but dravikconf):
#   runtime      libcodecpolicy.so.<version> and its SONAME link
#   development  headers (the boundary's included), the unversioned link, the
#                CMake package, codecpolicy.pc
#   host         the host kit: the static libraries dravikhost (policy object,
#                memory store, coder selection) and dravikhost-sqlite (the
#                SQLite store), their headers and the CMake targets
#                CodecPolicy::host and CodecPolicy::host-sqlite
#   dravikconf   the stand-in configuration library with its two headers and
#                target; a real host ships its own, so a plain install leaves
#                it out and `cmake --install <build> --component dravikconf` adds it
#   host-ffmpeg  the FFmpeg host kit: the static library dravikhost-ffmpeg
#                (FFmpeg registry, decoder opener, probe), its headers and the
#                CMake target CodecPolicy::host-ffmpeg; exists, and is in a
#                plain install, wherever the build found FFmpeg's development packages
#   host-gstreamer  the GStreamer host kit: the static library
#                dravikhost-gstreamer (GStreamer's elements by codec, decodebin's
#                choice under the policy, the policy as ranks), its headers, the
#                CMake target CodecPolicy::host-gstreamer and
#                codecpolicy-host-gstreamer.pc; wherever the build found GStreamer
#   gstreamer-tracer  the tracer libgstcodecpolicy.so in GStreamer's plugin
#                folder (<libdir>/gstreamer-1.0), wherever the build found GStreamer
# The tool's rules (component tool) are in CodecPolicyToolInstall.cmake.
include(CMakePackageConfigHelpers)

# The oldest Boost the library is built and tested with.
set(CODECPOLICY_BOOST_VERSION 1.74)

set(CODECPOLICY_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/CodecPolicy")

# Debian's package names, shared with CodecPolicyPackaging.cmake: named after
# the library's SONAME, the runtime package carries the major version.
set(CODECPOLICY_RUNTIME_PACKAGE "libcodecpolicy${PROJECT_VERSION_MAJOR}")
set(CODECPOLICY_DEVELOPMENT_PACKAGE libcodecpolicy-dev)
set(CODECPOLICY_HOST_PACKAGE libcodecpolicy-host-dev)
set(CODECPOLICY_HOST_FFMPEG_PACKAGE libcodecpolicy-host-ffmpeg-dev)
set(CODECPOLICY_HOST_GSTREAMER_PACKAGE libcodecpolicy-host-gstreamer-dev)
# Named as Debian names GStreamer's plugin packages.
set(CODECPOLICY_GSTREAMER_TRACER_PACKAGE gstreamer1.0-codecpolicy)

# Every package carries the copyright file in its own documentation folder.
set(CODECPOLICY_COMPONENT_PACKAGES runtime:${CODECPOLICY_RUNTIME_PACKAGE}
    development:${CODECPOLICY_DEVELOPMENT_PACKAGE} host:${CODECPOLICY_HOST_PACKAGE})
if(TARGET dravikhost-ffmpeg)
    list(APPEND CODECPOLICY_COMPONENT_PACKAGES host-ffmpeg:${CODECPOLICY_HOST_FFMPEG_PACKAGE})
endif()
if(TARGET dravikhost-gstreamer)
    list(APPEND CODECPOLICY_COMPONENT_PACKAGES host-gstreamer:${CODECPOLICY_HOST_GSTREAMER_PACKAGE})
endif()
if(TARGET gstcodecpolicy)
    list(APPEND CODECPOLICY_COMPONENT_PACKAGES gstreamer-tracer:${CODECPOLICY_GSTREAMER_TRACER_PACKAGE})
endif()
foreach(component_package IN LISTS CODECPOLICY_COMPONENT_PACKAGES)
    string(REPLACE ":" ";" component_package "${component_package}")
    list(GET component_package 0 component)
    list(GET component_package 1 package)
    install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian-copyright"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}" RENAME copyright COMPONENT ${component})
endforeach()

set_target_properties(dravik_interfaces PROPERTIES EXPORT_NAME interfaces)
install(TARGETS codecpolicy dravik_interfaces EXPORT CodecPolicyTargets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development
    INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES
    "${PROJECT_SOURCE_DIR}/include/Dravik/App/CodecPolicyController.h"
    "${PROJECT_BINARY_DIR}/include/Dravik/App/codecpolicy_export.h"
    "${PROJECT_SOURCE_DIR}/boundary/Dravik/App/ISettingsManager.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/Dravik/App" COMPONENT development)
install(FILES "${PROJECT_SOURCE_DIR}/boundary/Dravik/Proc/IPolicyEx.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/Dravik/Proc" COMPONENT development)
install(FILES "${PROJECT_SOURCE_DIR}/boundary/Dravik/Conf/CodecCatalogue.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/Dravik/Conf" COMPONENT development)
install(EXPORT CodecPolicyTargets NAMESPACE CodecPolicy:: DESTINATION "${CODECPOLICY_CMAKE_DIR}"
    COMPONENT development)

set_target_properties(dravikconf PROPERTIES EXPORT_NAME dravikconf)
install(TARGETS dravikconf EXPORT CodecPolicyDravikConfTargets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT dravikconf NAMELINK_COMPONENT dravikconf EXCLUDE_FROM_ALL
    INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES
    "${PROJECT_SOURCE_DIR}/standin/include/Dravik/Conf/StandInCatalogue.h"
    "${PROJECT_BINARY_DIR}/standin/include/Dravik/Conf/dravikconf_export.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/Dravik/Conf" COMPONENT dravikconf EXCLUDE_FROM_ALL)
install(EXPORT CodecPolicyDravikConfTargets NAMESPACE CodecPolicy:: DESTINATION "${CODECPOLICY_CMAKE_DIR}"
    COMPONENT dravikconf EXCLUDE_FROM_ALL)

set_target_properties(dravikhost PROPERTIES EXPORT_NAME host)
set_target_properties(dravikhost-sqlite PROPERTIES EXPORT_NAME host-sqlite)
install(TARGETS dravikhost dravikhost-sqlite EXPORT CodecPolicyHostTargets
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT host
    INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES
    "${PROJECT_SOURCE_DIR}/kit/core/include/Dravik/Host/CodecPolicy.h"
    "${PROJECT_SOURCE_DIR}/kit/core/include/Dravik/Host/CodecVariants.h"
    "${PROJECT_SOURCE_DIR}/kit/core/include/Dravik/Host/CoderClasses.h"
    "${PROJECT_SOURCE_DIR}/kit/core/include/Dravik/Host/CoderSelection.h"
    "${PROJECT_SOURCE_DIR}/kit/core/include/Dravik/Host/MemorySettings.h"
    "${PROJECT_SOURCE_DIR}/kit/sqlite/include/Dravik/Host/PolicyHistory.h"
    "${PROJECT_SOURCE_DIR}/kit/sqlite/include/Dravik/Host/SettingsStoreLocation.h"
    "${PROJECT_SOURCE_DIR}/kit/sqlite/include/Dravik/Host/SqliteSettings.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/Dravik/Host" COMPONENT host)
install(EXPORT CodecPolicyHostTargets NAMESPACE CodecPolicy:: DESTINATION "${CODECPOLICY_CMAKE_DIR}"
    COMPONENT host)
# A stripping install (CPack's, `cmake --install --strip`) strips shared objects
# and programs only; a static library loses its debug info here, as Debian's do.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:dravikhost>\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:dravikhost-sqlite>\"
        COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT host)

if(TARGET dravikhost-ffmpeg)
    set_target_properties(dravikhost-ffmpeg PROPERTIES EXPORT_NAME host-ffmpeg)
    install(TARGETS dravikhost-ffmpeg EXPORT CodecPolicyHostFFmpegTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT host-ffmpeg
        INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
    install(FILES
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/DecodersThatRan.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/EncoderFormats.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/FFmpegDecoderOpener.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/FFmpegEncoderOpener.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/FFmpegErrorText.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/FFmpegHandles.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/FFmpegProbe.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/FFmpegRegistry.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/MediaInput.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/OutputFile.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/OutputFormats.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/PassedOverCoder.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/PolicyDecoder.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/PolicyEncoder.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/PolicyTranscoder.h"
        "${PROJECT_SOURCE_DIR}/kit/ffmpeg/include/Dravik/Host/StreamPropertiesOf.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/Dravik/Host" COMPONENT host-ffmpeg)
    install(EXPORT CodecPolicyHostFFmpegTargets NAMESPACE CodecPolicy:: DESTINATION "${CODECPOLICY_CMAKE_DIR}"
        COMPONENT host-ffmpeg)
    # Stripped as the host kit's libraries are, in the component that installs it.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:dravikhost-ffmpeg>\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT host-ffmpeg)
endif()

if(TARGET dravikhost-gstreamer)
    set_target_properties(dravikhost-gstreamer PROPERTIES EXPORT_NAME host-gstreamer)
    install(TARGETS dravikhost-gstreamer EXPORT CodecPolicyHostGStreamerTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT host-gstreamer
        INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
    install(FILES
        "${PROJECT_SOURCE_DIR}/kit/gstreamer/include/Dravik/Host/DecodebinPolicy.h"
        "${PROJECT_SOURCE_DIR}/kit/gstreamer/include/Dravik/Host/GStreamerCodecCaps.h"
        "${PROJECT_SOURCE_DIR}/kit/gstreamer/include/Dravik/Host/GStreamerProbe.h"
        "${PROJECT_SOURCE_DIR}/kit/gstreamer/include/Dravik/Host/GStreamerRegistry.h"
        "${PROJECT_SOURCE_DIR}/kit/gstreamer/include/Dravik/Host/GStreamerStreamProperties.h"
        "${PROJECT_SOURCE_DIR}/kit/gstreamer/include/Dravik/Host/PolicyRanks.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/Dravik/Host" COMPONENT host-gstreamer)
    install(EXPORT CodecPolicyHostGStreamerTargets NAMESPACE CodecPolicy:: DESTINATION "${CODECPOLICY_CMAKE_DIR}"
        COMPONENT host-gstreamer)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:dravikhost-gstreamer>\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT host-gstreamer)
endif()

# Where GStreamer looks for plugins without being told (Debian's multiarch
# folder under /usr), so that GST_TRACERS=codecpolicy alone turns the tracer on.
if(TARGET gstcodecpolicy)
    install(TARGETS gstcodecpolicy LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0"
        COMPONENT gstreamer-tracer)
endif()

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/CodecPolicyConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/CodecPolicyConfig.cmake" INSTALL_DESTINATION "${CODECPOLICY_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/CodecPolicyConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/CodecPolicyConfig.cmake" "${PROJECT_BINARY_DIR}/CodecPolicyConfigVersion.cmake"
    DESTINATION "${CODECPOLICY_CMAKE_DIR}" COMPONENT development)

# The .pc file names the prefix that it is installed under, which is known
# only at install time (`cmake --install --prefix`, CPack's /usr); the rest
# is filled in when the project is configured.
set(CODECPOLICY_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(CODECPOLICY_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(CODECPOLICY_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(CODECPOLICY_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/codecpolicy.pc.in" "${PROJECT_BINARY_DIR}/codecpolicy.pc.in" @ONLY)
install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/codecpolicy.pc.in\"
    \"${PROJECT_BINARY_DIR}/pkgconfig/codecpolicy.pc\" @ONLY)" COMPONENT development)
install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/codecpolicy.pc" DESTINATION "${CODECPOLICY_PKGCONFIG_DIR}"
    COMPONENT development)
# The GStreamer host kit's: its two static libraries, and GStreamer's own .pc files for the rest.
if(TARGET dravikhost-gstreamer)
    configure_file("${CMAKE_CURRENT_LIST_DIR}/codecpolicy-host-gstreamer.pc.in"
        "${PROJECT_BINARY_DIR}/codecpolicy-host-gstreamer.pc.in" @ONLY)
    install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/codecpolicy-host-gstreamer.pc.in\"
        \"${PROJECT_BINARY_DIR}/pkgconfig/codecpolicy-host-gstreamer.pc\" @ONLY)" COMPONENT host-gstreamer)
    install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/codecpolicy-host-gstreamer.pc"
        DESTINATION "${CODECPOLICY_PKGCONFIG_DIR}" COMPONENT host-gstreamer)
endif()
