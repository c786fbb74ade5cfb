# Debian packages named after the library's SONAME, as Debian names shared
# libraries: the runtime package carries the major version, the development
# package does not. The stand-in configuration library goes into neither: a
# host installs its own configuration library, and a package that shipped a
# second libdravikconf.so.1 would stand in its way.
set(CPACK_PACKAGE_NAME codecpolicy)
set(CPACK_PACKAGE_VENDOR "codec-policy developers")
set(CPACK_PACKAGE_CONTACT "codec-policy developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CODECPOLICY_RUNTIME_PACKAGE "lib${CPACK_PACKAGE_NAME}${PROJECT_VERSION_MAJOR}")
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
# that programs built against it depend on this version or later.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "lib${CPACK_PACKAGE_NAME}-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${CODECPOLICY_RUNTIME_PACKAGE} (= ${PROJECT_VERSION}), libboost-dev (>= ${CODECPOLICY_BOOST_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "development files for libcodecpolicy
Headers, the CMake package CodecPolicy (target CodecPolicy::codecpolicy) and
the pkg-config file codecpolicy.pc for libcodecpolicy, with the host
interfaces Dravik::Proc::IPolicyEx and Dravik::App::ISettingsManager.")

include(CPack)
