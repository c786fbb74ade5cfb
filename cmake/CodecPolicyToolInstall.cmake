# Install rules of the codec-policy tool, component tool: the program, its
# FFmpeg and GStreamer modules, its manual page (gzipped, as Debian ships manual pages), its bash completion
# and its copyright file.
#
# The tool links the stand-in configuration library, which no library
# package ships (a host's own libdravikconf.so.1 would clash with it), so the
# tool carries a private copy in lib/<multiarch>/codec-policy/ and finds it
# through its run path.
set(CODECPOLICY_TOOL_PRIVATE_DIR "${CMAKE_INSTALL_LIBDIR}/codec-policy")
# The library's own folder too, so that the tool runs from any install prefix.
file(RELATIVE_PATH CODECPOLICY_TOOL_TO_PRIVATE "/${CMAKE_INSTALL_BINDIR}" "/${CODECPOLICY_TOOL_PRIVATE_DIR}")
file(RELATIVE_PATH CODECPOLICY_TOOL_TO_LIBDIR "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(codec-policy PROPERTIES
    INSTALL_RPATH "$ORIGIN/${CODECPOLICY_TOOL_TO_PRIVATE}:$ORIGIN/${CODECPOLICY_TOOL_TO_LIBDIR}")
install(TARGETS codec-policy RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT tool)
install(TARGETS dravikconf LIBRARY DESTINATION "${CODECPOLICY_TOOL_PRIVATE_DIR}" COMPONENT tool NAMELINK_SKIP)
# The FFmpeg and GStreamer modules, which the program looks for in the same private folder, relative to itself.
foreach(module codec-policy-ffmpeg codec-policy-gstreamer)
    if(TARGET ${module})
        install(TARGETS ${module} LIBRARY DESTINATION "${CODECPOLICY_TOOL_PRIVATE_DIR}" COMPONENT tool)
    endif()
endforeach()

find_program(CODECPOLICY_GZIP gzip REQUIRED)
set(CODECPOLICY_MAN_PAGE "${PROJECT_BINARY_DIR}/man/codec-policy.1.gz")
# -n keeps the name and time of the source out of the archive, so every build writes the same bytes.
add_custom_command(OUTPUT "${CODECPOLICY_MAN_PAGE}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/tools/codec-policy/codec-policy.1"
        "${PROJECT_BINARY_DIR}/man/codec-policy.1"
    COMMAND "${CODECPOLICY_GZIP}" -9nf "${PROJECT_BINARY_DIR}/man/codec-policy.1"
    DEPENDS "${PROJECT_SOURCE_DIR}/tools/codec-policy/codec-policy.1"
    COMMENT "Compressing the manual page codec-policy.1"
    VERBATIM)
add_custom_target(codec-policy-man-page ALL DEPENDS "${CODECPOLICY_MAN_PAGE}")
install(FILES "${CODECPOLICY_MAN_PAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT tool)

install(FILES "${PROJECT_SOURCE_DIR}/tools/codec-policy/codec-policy.bash-completion"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions" RENAME codec-policy COMPONENT tool)
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian-copyright"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/codec-policy" RENAME copyright COMPONENT tool)
