# Install rules for the three programs, their manual pages and the samples.
#
#   bin/orvstats                          the report generator, run by the sysop or cron
#   bin/orvview                           shows bulletins on a terminal or as a web page
#   sbin/tapperd, sbin/tapperdi           the finger servers, started by root, inetd or systemd
#   share/man/man1/orvstats.1, orvview.1, share/man/man8/tapperd.8, tapperdi.8
#   share/doc/<project>/                  README.md, CHANGELOG.md, LICENSE
#   share/doc/<project>/examples/         the sample board and the sample .USR files
#   share/doc/<project>/contrib/          inetd, xinetd, systemd, logrotate and timer files
#   lib/systemd/system/                   the finger server units, ready to enable
#
# Every destination is relative to the prefix, so `cmake --install build --prefix DIR`
# (and DESTDIR) put the whole kit below DIR. The contrib files name the programs at
# /usr/local/sbin and /usr/local/bin; they are installed with those paths replaced by
# the directories of the prefix actually installed to, so the installed copies are
# ready to use. The manual pages carry the kit's version (the project version) in
# their footers.
#
# A system package (debian/rules) sets the rest: ORVEX_SERVICE_USER, the system
# account the finger servers run as under inetd and systemd alike; ORVEX_USR_DIR,
# where the installed files look for the .USR files; ORVEX_INSTALL_NIGHTLY_UNITS,
# the nightly timer and service beside the finger units; and ORVEX_INSTALL_SYSTEM_FILES,
# the logrotate file in <sysconfdir>/logrotate.d/tapperd and the sample System.USR,
# unknown.usr and sysop.USR (the plan System.USR invites callers to finger) in
# ORVEX_USR_DIR (never the sample Quit.USR: it tells every caller who asks for Quit
# that the server shuts down, which only tapperd's loopback callers bring about;
# without it "Quit" is answered as any unknown name).
#
# A prefix in the source tree (the checkout itself, say) is refused before anything
# is written: the installed kit would lie among the sources, and a package built from
# the tree afterwards would take its files for the package's. The build tree, and
# any prefix under a DESTDIR (a package's staging directory), are fine.
include(GNUInstallDirs)

install(CODE "
  set(orvex_destdir \"\$ENV{DESTDIR}\")
  get_filename_component(orvex_prefix \"\${CMAKE_INSTALL_PREFIX}\" REALPATH)
  get_filename_component(orvex_source \"${PROJECT_SOURCE_DIR}\" REALPATH)
  get_filename_component(orvex_build \"${PROJECT_BINARY_DIR}\" REALPATH)
  cmake_path(IS_PREFIX orvex_source \"\${orvex_prefix}\" NORMALIZE orvex_in_source)
  cmake_path(IS_PREFIX orvex_build \"\${orvex_prefix}\" NORMALIZE orvex_in_build)
  if(orvex_destdir STREQUAL \"\" AND orvex_in_source AND NOT orvex_in_build)
    message(FATAL_ERROR \"The install prefix \${orvex_prefix} is in the kit's source tree \"
                        \"\${orvex_source}: install somewhere else (--prefix DIR).\")
  endif()
")

option(ORVEX_INSTALL_SYSTEMD_UNITS "Install the finger servers' systemd units" ON)
option(ORVEX_INSTALL_NIGHTLY_UNITS "Install the nightly orvstats timer and service beside them" OFF)
option(ORVEX_INSTALL_SYSTEM_FILES
       "Install the logrotate file and the sample System.USR, unknown.usr and sysop.USR in the system"
       OFF)
set(ORVEX_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING
    "Where the systemd units go, relative to the prefix or absolute")
set(ORVEX_SERVICE_USER "" CACHE STRING
    "The system account of the finger servers (empty: nobody under inetd, a dynamic user under systemd)")
set(ORVEX_USR_DIR "/var/lib/tapperd" CACHE PATH
    "The directory of the .USR files, as the installed inetd, xinetd and systemd files name it")

install(TARGETS orvstats orvview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tapperdi RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
# tapperd, its page and its unit, where the build has it (c-ares).
set(orvex_tapperd_page)
set(orvex_tapperd_unit)
if(TARGET tapperd)
  install(TARGETS tapperd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
  set(orvex_tapperd_page ${PROJECT_BINARY_DIR}/man/tapperd.8)
  set(orvex_tapperd_unit tapperd.service)
endif()

foreach(page orvstats.1 orvview.1 tapperd.8 tapperdi.8)
  configure_file(man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/man/orvstats.1 ${PROJECT_BINARY_DIR}/man/orvview.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${orvex_tapperd_page} ${PROJECT_BINARY_DIR}/man/tapperdi.8
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The samples: whatever the examples tree holds of the sample board and .USR files
# (not the generator's source, the build rules or git's attributes).
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN "CMakeLists.txt" EXCLUDE
        PATTERN "*.cmake" EXCLUDE
        PATTERN "*.cpp" EXCLUDE
        PATTERN "*.h" EXCLUDE
        PATTERN ".git*" EXCLUDE)

# Copies each file of the rest of the arguments from contrib/ into `destination`
# (absolute, or relative to the prefix) at install time, made to fit the install:
# see cmake/contrib.cmake. An argument "FILE=NAME" installs FILE as NAME.
function(orvex_install_contrib destination)
  install(CODE "
    set(orvex_contrib_source \"${PROJECT_SOURCE_DIR}/contrib\")
    set(orvex_contrib_files \"${ARGN}\")
    set(orvex_contrib_destination \"${destination}\")
    set(orvex_contrib_sbindir \"${CMAKE_INSTALL_SBINDIR}\")
    set(orvex_contrib_bindir \"${CMAKE_INSTALL_BINDIR}\")
    set(orvex_contrib_user \"${ORVEX_SERVICE_USER}\")
    set(orvex_contrib_usr_dir \"${ORVEX_USR_DIR}\")
    set(orvex_contrib_staging \"${PROJECT_BINARY_DIR}/contrib-staged\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/contrib.cmake\")
  ")
endfunction()

orvex_install_contrib(${CMAKE_INSTALL_DOCDIR}/contrib
  inetd.conf xinetd.tapperdi tapperdi.socket tapperdi@.service ${orvex_tapperd_unit}
  logrotate.tapperd orvstats-nightly.service orvstats-nightly.timer)
if(ORVEX_INSTALL_SYSTEMD_UNITS)
  orvex_install_contrib(${ORVEX_SYSTEMD_UNITDIR}
    tapperdi.socket tapperdi@.service ${orvex_tapperd_unit})
endif()
if(ORVEX_INSTALL_NIGHTLY_UNITS)
  orvex_install_contrib(${ORVEX_SYSTEMD_UNITDIR}
    orvstats-nightly.service orvstats-nightly.timer)
endif()
if(ORVEX_INSTALL_SYSTEM_FILES)
  orvex_install_contrib(${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d logrotate.tapperd=tapperd)
  install(FILES examples/finger/System.USR examples/finger/unknown.usr examples/finger/sysop.USR
          DESTINATION ${ORVEX_USR_DIR})
endif()
