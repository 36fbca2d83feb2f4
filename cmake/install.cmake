# Install rules for the three programs, their manual pages and the samples.
#
#   bin/orvstats                          the report generator, run by the sysop or cron
#   bin/orvview                           shows bulletins on a terminal or as a web page
#   sbin/tapperd, sbin/tapperdi           the finger servers, started by root, inetd or systemd
#   share/man/man1/orvstats.1, orvview.1, share/man/man8/tapperd.8, tapperdi.8
#   share/doc/<project>/README.md
#   share/doc/<project>/examples/         the sample board and the sample .USR files
#   share/doc/<project>/contrib/          inetd, xinetd and systemd files
#   lib/systemd/system/                   the systemd units, ready to enable
#
# Every destination is relative to the prefix, so `cmake --install build --prefix DIR`
# (and DESTDIR) put the whole kit below DIR. The contrib files name the servers at
# /usr/local/sbin; they are installed with that path replaced by the sbin directory of
# the prefix actually installed to, so the installed copies are ready to use.
include(GNUInstallDirs)

option(ORVEX_INSTALL_SYSTEMD_UNITS "Install the systemd units into lib/systemd/system" ON)
set(ORVEX_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING
    "Where the systemd units go, relative to the prefix")

install(TARGETS orvstats orvview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tapperd tapperdi RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

install(FILES man/orvstats.1 man/orvview.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/tapperd.8 man/tapperdi.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The samples: whatever the examples tree holds of the sample board and .USR files
# (not the generator's source, the build rules or git's attributes).
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN "CMakeLists.txt" EXCLUDE
        PATTERN "*.cmake" EXCLUDE
        PATTERN "*.cpp" EXCLUDE
        PATTERN "*.h" EXCLUDE
        PATTERN ".git*" EXCLUDE)

set(orvex_contrib inetd.conf xinetd.tapperdi tapperdi.socket tapperdi@.service
                  tapperd.service)
set(orvex_units tapperdi.socket tapperdi@.service tapperd.service)

# Runs at install time, when CMAKE_INSTALL_PREFIX holds the prefix installed to:
# copies each file of `files` from contrib/ into `destination` (relative to the
# prefix) with the servers' path set to the sbin directory of that prefix.
function(orvex_install_contrib destination)
  install(CODE "
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_SBINDIR}\")
      set(sbindir \"${CMAKE_INSTALL_SBINDIR}\")
    else()
      set(sbindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\")
    endif()
    # One staging directory per destination, so installs into two prefixes at
    # once do not overwrite each other's copies.
    string(MD5 tag \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
    set(staged \"${CMAKE_CURRENT_BINARY_DIR}/contrib-staged/\${tag}\")
    set(staged_files)
    foreach(f ${ARGN})
      file(READ \"${CMAKE_CURRENT_SOURCE_DIR}/contrib/\${f}\" text)
      string(REPLACE \"/usr/local/sbin/\" \"\${sbindir}/\" text \"\${text}\")
      file(WRITE \"\${staged}/\${f}\" \"\${text}\")
      list(APPEND staged_files \"\${staged}/\${f}\")
    endforeach()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\"
         TYPE FILE FILES \${staged_files})
  ")
endfunction()

orvex_install_contrib(${CMAKE_INSTALL_DOCDIR}/contrib
  inetd.conf xinetd.tapperdi tapperdi.socket tapperdi@.service tapperd.service)
if(ORVEX_INSTALL_SYSTEMD_UNITS)
  orvex_install_contrib(${ORVEX_SYSTEMD_UNITDIR}
    tapperdi.socket tapperdi@.service tapperd.service)
endif()
