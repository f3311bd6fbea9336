# Where `cmake --install` puts things, relative to the prefix. Programs people
# start go to bin, programs other programs start to libexec/quarndrive-vask,
# shipped resources to share/quarndrive-vask, session-bus activation files to
# share/dbus-1/services (where the session bus looks for a prefix such as
# ~/.local or /usr). `cmake --install build --prefix ~/.local` lays out a
# working installation for one user.
include(GNUInstallDirs)
set(QV_INSTALL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/quarndrive-vask)
set(QV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quarndrive-vask)
set(QV_INSTALL_DBUS_SERVICEDIR ${CMAKE_INSTALL_DATADIR}/dbus-1/services)

# qv_install_dbus_service(<target> <bus name>): installs the program into
# libexec and an activation file that names it at the installed path (the
# prefix is the one given to `cmake --install`, read when it runs).
function(qv_install_dbus_service target bus_name)
  install(TARGETS ${target} RUNTIME DESTINATION ${QV_INSTALL_LIBEXECDIR})
  set(exec "\${CMAKE_INSTALL_PREFIX}/${QV_INSTALL_LIBEXECDIR}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QV_INSTALL_DBUS_SERVICEDIR}/${bus_name}.service\")
    message(STATUS \"Installing: \${file}\")
    file(WRITE \"\${file}\" \"[D-BUS Service]\\nName=${bus_name}\\nExec=${exec}\\n\")")
endfunction()
