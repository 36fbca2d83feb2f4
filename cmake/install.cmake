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
include(GNUInstallDirs)

option(ORVEX_INSTALL_SYSTEMD_UNITS "Install the systemd units into lib/systemd/system" ON)
set(ORVEX_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING
    "Where the systemd units go, relative to the prefix")

install(TARGETS orvstats orvview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tapperd tapperdi RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

foreach(page orvstats.1 orvview.1 tapperd.8 tapperdi.8)
  configure_file(man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/man/orvstats.1 ${PROJECT_BINARY_DIR}/man/orvview.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/man/tapperd.8 ${PROJECT_BINARY_DIR}/man/tapperdi.8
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

# Runs at install time, when CMAKE_INSTALL_PREFIX holds the prefix installed to:
# copies each file of `files` from contrib/ into `destination` (relative to the
# prefix) with the programs' paths set to the sbin and bin directories of that prefix.
function(orvex_install_contrib destination)
  install(CODE "
    foreach(pair \"SBIN;${CMAKE_INSTALL_SBINDIR}\" \"BIN;${CMAKE_INSTALL_BINDIR}\")
      list(GET pair 0 kind)
      list(GET pair 1 dir)
      if(NOT IS_ABSOLUTE \"\${dir}\")
        set(dir \"\${CMAKE_INSTALL_PREFIX}/\${dir}\")
      endif()
      set(\${kind}dir \"\${dir}\")
    endforeach()
    # One staging directory per destination, so installs into two prefixes at
    # once do not overwrite each other's copies.
    string(MD5 tag \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
    set(staged \"${CMAKE_CURRENT_BINARY_DIR}/contrib-staged/\${tag}\")
    set(staged_files)
    foreach(f ${ARGN})
      file(READ \"${CMAKE_CURRENT_SOURCE_DIR}/contrib/\${f}\" text)
      string(REPLACE \"/usr/local/sbin/\" \"\${SBINdir}/\" text \"\${text}\")
      string(REPLACE \"/usr/local/bin/\" \"\${BINdir}/\" text \"\${text}\")
      file(WRITE \"\${staged}/\${f}\" \"\${text}\")
      list(APPEND staged_files \"\${staged}/\${f}\")
    endforeach()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\"
         TYPE FILE FILES \${staged_files})
  ")
endfunction()

orvex_install_contrib(${CMAKE_INSTALL_DOCDIR}/contrib
  inetd.conf xinetd.tapperdi tapperdi.socket tapperdi@.service tapperd.service
  logrotate.tapperd orvstats-nightly.service orvstats-nightly.timer)
if(ORVEX_INSTALL_SYSTEMD_UNITS)
  orvex_install_contrib(${ORVEX_SYSTEMD_UNITDIR}
    tapperdi.socket tapperdi@.service tapperd.service)
endif()
