# The Debian package (scripts/package). The programs' own library needs come from dpkg-shlibdeps;
# what they use without linking it is named here.
set(ORVANE_DOC_DIR ${ORVANE_SHARE}/doc/orvane)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${ORVANE_STAGE_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${ORVANE_STAGE_DIR}/changelog.gz
  COMMAND gzip -9n -c ${ORVANE_STAGE_DIR}/changelog > ${ORVANE_STAGE_DIR}/changelog.gz
  DEPENDS ${ORVANE_STAGE_DIR}/changelog)
add_custom_target(orvane-changelog ALL DEPENDS ${ORVANE_STAGE_DIR}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${ORVANE_STAGE_DIR}/changelog.gz
        DESTINATION ${ORVANE_DOC_DIR})
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${ORVANE_SHARE}/lintian/overrides RENAME orvane)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_CONTACT "The Orvane developers <packages@orvane.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workspace for running AI coding agents in terminals")
set(CPACK_PACKAGE_DESCRIPTION "Orvane is a desktop workspace for developers who run AI coding agents in
terminals: windows of tabs, split panes with terminals, web pages, an editor
and notes, projects, tasks and git worktrees. It watches agents through the
hooks it installs, offers a local socket that its command-line tool and MCP
server drive, and reaches SSH hosts through a remote agent.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The terminal's default font, linked from share/orvane/fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-jetbrains-mono")
# Started by the application and its remote agent when the user asks for them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git, tmux, openssh-client")
# CPack's maintainer scripts run ldconfig as well; the trigger is what current dpkg expects.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/triggers)
include(CPack)
