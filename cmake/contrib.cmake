# Runs at install time (included by the install code of cmake/install.cmake): copies
# files of contrib/ into their installed place, made to fit the install.
#
# In:
#   orvex_contrib_source       the contrib/ directory
#   orvex_contrib_files        the files; "FILE=NAME" installs FILE under the name NAME
#   orvex_contrib_destination  the directory they go to, absolute or below the prefix
#   orvex_contrib_sbindir, orvex_contrib_bindir
#                              the install's sbin and bin directories (as for the prefix)
#   orvex_contrib_user         the system account of the finger servers, or "" for
#                              the files' own choice (nobody under inetd and xinetd, a
#                              dynamic user under systemd)
#   orvex_contrib_usr_dir      the .USR directory the servers answer from
#   orvex_contrib_staging      a directory of the build tree for the copies
#
# The files name the programs at /usr/local/sbin and /usr/local/bin and the .USR
# files at /var/lib/tapperd; those become the directories of this install. With a
# system account, the units run as it rather than as a dynamic user, the inetd and
# xinetd files run the server as it, and logrotate rotates the log as it. Each of
# those changes replaces a known passage of the file; a passage that is no longer
# there stops the install, so a reworded file cannot be installed half changed.

function(orvex_contrib_replace var from to file)
  string(FIND "${${var}}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "contrib/${file} no longer holds the passage the install "
                        "replaces for its system account:\n${from}")
  endif()
  string(REPLACE "${from}" "${to}" text "${${var}}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

foreach(kind sbindir bindir)
  set(dir "${orvex_contrib_${kind}}")
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  set(${kind} "${dir}")
endforeach()
set(destination "${orvex_contrib_destination}")
if(NOT IS_ABSOLUTE "${destination}")
  set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
endif()

# One staging directory per destination, so installs into two prefixes at once do
# not overwrite each other's copies.
string(MD5 tag "$ENV{DESTDIR}${destination}")
set(staged "${orvex_contrib_staging}/${tag}")
set(user "${orvex_contrib_user}")
set(staged_files)
foreach(item IN LISTS orvex_contrib_files)
  string(REPLACE "=" ";" names "${item}")
  list(GET names 0 file)
  list(GET names -1 name)
  file(READ "${orvex_contrib_source}/${file}" text)
  string(REPLACE "/usr/local/sbin/" "${sbindir}/" text "${text}")
  string(REPLACE "/usr/local/bin/" "${bindir}/" text "${text}")
  string(REPLACE "/var/lib/tapperd" "${orvex_contrib_usr_dir}" text "${text}")
  if(NOT user STREQUAL "")
    if(file STREQUAL "tapperd.service" OR file STREQUAL "tapperdi@.service")
      orvex_contrib_replace(text
        "# The account: an unprivileged user that systemd makes for the service (no\n# account to create).\nUser=tapperd\nDynamicUser=yes\n"
        "# The account: the system user ${user}, the account of the inetd line too.\nUser=${user}\n"
        "${file}")
    elseif(file STREQUAL "inetd.conf")
      orvex_contrib_replace(text "\tnobody\t" "\t${user}\t" "${file}")
    elseif(file STREQUAL "xinetd.tapperdi")
      orvex_contrib_replace(text "\tuser\t\t= nobody\n\tgroup\t\t= nogroup\n"
                            "\tuser\t\t= ${user}\n\tgroup\t\t= ${user}\n" "${file}")
    elseif(file STREQUAL "logrotate.tapperd")
      # The log directory belongs to the servers' account: logrotate works in it as
      # that account, not as root.
      orvex_contrib_replace(text "\tnocreate\n}" "\tnocreate\n\tsu ${user} ${user}\n}"
                            "${file}")
    endif()
  endif()
  file(WRITE "${staged}/${name}" "${text}")
  list(APPEND staged_files "${staged}/${name}")
endforeach()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES ${staged_files})
