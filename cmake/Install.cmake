# What `cmake --install` puts where, and the Debian packages scripts/package makes from it:
#   tarrowby         the loader, the command-line loader, the virtual phone, the phone control
#                    tool and the settings tool (libvesk is linked into them), the desktop
#                    entry, icons, AppStream metadata and manual pages
#   tarrowby-server  the developer server, its manual page, its systemd unit with its user
#                    and an example configuration
include(GNUInstallDirs)

set(TARROWBY_APP_ID com.norvane.Tarrowby)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)

# Manual pages go in compressed, as Debian's policy asks; compressed while installing, so an
# install needs nothing built beyond the programs (-n: no name or time inside the archive).
function(tarrowby_install_man_pages component)
  foreach(page IN LISTS ARGN)
    install(CODE "
      set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
      file(MAKE_DIRECTORY \"\${dir}\")
      message(STATUS \"Installing: \${dir}/${page}.1.gz\")
      execute_process(COMMAND gzip -9n -c \"${packaging}/man/${page}.1\"
                      OUTPUT_FILE \"\${dir}/${page}.1.gz\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot compress the manual page ${page}\")
      endif()" COMPONENT ${component})
  endforeach()
endfunction()

# The programs each package holds: the one list the install rules and scripts/package (through
# the target installed-programs) both go by. A program a build leaves out is not installed.
set(TARROWBY_LOADER_PROGRAMS tarrowby tarrowby-cli tarrowby-phone tarrowby-phonectl
  tarrowby-configure)
set(TARROWBY_SERVER_PROGRAMS tarrowby-server)
add_custom_target(installed-programs)
foreach(program IN LISTS TARROWBY_LOADER_PROGRAMS TARROWBY_SERVER_PROGRAMS)
  if(TARGET ${program})
    add_dependencies(installed-programs ${program})
  endif()
endforeach()

foreach(program IN LISTS TARROWBY_LOADER_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT loader)
  endif()
endforeach()
if(TARGET tarrowby-server)
  install(TARGETS tarrowby-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  tarrowby_install_man_pages(server tarrowby-server)
  # The unit names the program where this install puts it, not where a hand install would.
  set(deploy ${CMAKE_SOURCE_DIR}/devserver/deploy)
  install(CODE "
    file(READ \"${deploy}/tarrowby-server.service\" unit)
    string(REPLACE \"/usr/local/bin/tarrowby-server\"
           \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarrowby-server\" unit \"\${unit}\")
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    message(STATUS \"Installing: \${dir}/tarrowby-server.service\")
    file(WRITE \"\${dir}/tarrowby-server.service\" \"\${unit}\")" COMPONENT server)
  install(FILES ${deploy}/tarrowby.sysusers DESTINATION lib/sysusers.d RENAME tarrowby.conf
          COMPONENT server)
  install(FILES ${deploy}/server.conf.example
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarrowby-server COMPONENT server)
endif()

if(TARGET tarrowby)
  # The About dialog reads the version from here when ver.ini is not beside the program.
  install(FILES ${CMAKE_SOURCE_DIR}/src/app/ver.ini
          DESTINATION ${CMAKE_INSTALL_DATADIR}/tarrowby COMPONENT loader)
  install(FILES ${packaging}/${TARROWBY_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT loader)
  install(FILES ${packaging}/${TARROWBY_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT loader)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/src/app/resources/icons/tarrowby-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${TARROWBY_APP_ID}.png COMPONENT loader)
  endforeach()
  tarrowby_install_man_pages(loader tarrowby tarrowby-cli tarrowby-phone tarrowby-phonectl tarrowby-configure)
endif()

# Debian packages, one per component; dpkg-shlibdeps works out what each binary needs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarrowby)
set(CPACK_PACKAGE_VENDOR "Norvane")
set(CPACK_PACKAGE_CONTACT "Tarrowby developers <tarrowby@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL loader server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_LOADER_PACKAGE_NAME tarrowby)
set(CPACK_DEBIAN_LOADER_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_LOADER_DESCRIPTION
  "Desktop loader for phone developers\n Installs J2ME applications, ring tones and wallpapers onto a phone over a serial\n port or USB and reports each install to the developer server. Includes the\n command-line loader (tarrowby-cli), the virtual phone (tarrowby-phone) and\n the phone control tool (tarrowby-phonectl).")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tarrowby-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
  "Developer server for the Tarrowby loader\n HTTPS server keeping developer accounts, their rights and phone limits, and\n the download history the loader reports.")
include(CPack)
