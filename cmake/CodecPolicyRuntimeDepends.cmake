# Read by CPack (CPACK_PROJECT_CONFIG_FILE) when it makes the Debian packages:
# the runtime package's Depends, from the libraries that the built shared
# object links, as CPack's own dependency step would give them. That step is
# left off for the runtime package because it comes with an ldconfig postinst
# and postrm (see CodecPolicyPackaging.cmake).
#
# Set by the caller: CODECPOLICY_RUNTIME_LIBRARY, the built libcodecpolicy.so;
# CODECPOLICY_RUNTIME_DEPENDS_DIR, a folder of the build tree to work in.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

find_program(CODECPOLICY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT CODECPOLICY_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed for the runtime package's dependencies")
endif()

# dpkg-shlibdeps reads debian/control under its working folder; an empty one does.
file(MAKE_DIRECTORY "${CODECPOLICY_RUNTIME_DEPENDS_DIR}/debian")
file(WRITE "${CODECPOLICY_RUNTIME_DEPENDS_DIR}/debian/control" "")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C "${CODECPOLICY_DPKG_SHLIBDEPS}" -O
        "${CODECPOLICY_RUNTIME_LIBRARY}"
    WORKING_DIRECTORY "${CODECPOLICY_RUNTIME_DEPENDS_DIR}"
    RESULT_VARIABLE codecpolicy_shlibdeps_result
    OUTPUT_VARIABLE codecpolicy_shlibdeps_output
    ERROR_VARIABLE codecpolicy_shlibdeps_error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT codecpolicy_shlibdeps_result EQUAL 0
   OR NOT codecpolicy_shlibdeps_output MATCHES "(^|\n)shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps gave no dependencies for ${CODECPOLICY_RUNTIME_LIBRARY}:\n"
        "${codecpolicy_shlibdeps_output}\n${codecpolicy_shlibdeps_error}")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_2}")
