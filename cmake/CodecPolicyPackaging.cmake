# Debian packages: the library's two named after its SONAME, as Debian names
# shared libraries (the runtime package carries the major version, the
# development package does not), the host kit's development package and the
# tool's. The stand-in configuration library has no package of its own: a
# host installs its own configuration library, and a package that shipped a
# second libdravikconf.so.1 on the library path would stand in its way. The
# tool keeps a private copy of it; the FFmpeg host kit, which links it, is
# installed with it through `cmake --install` only.
set(CPACK_PACKAGE_NAME codecpolicy)
set(CPACK_PACKAGE_VENDOR "codec-policy developers")
set(CPACK_PACKAGE_CONTACT "codec-policy developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL runtime development host)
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
# Dependencies from the libraries the shared object links; a shlibs file so
# that programs built against it depend on this version or later. The file is
# written here rather than by CPack, which would give every package one,
# the tool's private copy of the stand-in included.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
file(WRITE "${PROJECT_BINARY_DIR}/debian-runtime/shlibs"
    "libcodecpolicy ${PROJECT_VERSION_MAJOR} ${CODECPOLICY_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian-runtime/shlibs")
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
set(CPACK_DEBIAN_HOST_DESCRIPTION "host kit for libcodecpolicy (static library)
The static library dravikhost, its headers under Dravik/Host/ and the CMake
component host of the package CodecPolicy (target CodecPolicy::host): a
complete, thread-safe policy object (CodecPolicy), an in-memory and an
SQLite settings store (MemorySettings, SqliteSettings) and the coder
selection step (CoderSelection).")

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
