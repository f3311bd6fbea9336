# cmake -DSOURCE_DIR=<folder of .service files> -P InstallDBusServices.cmake
#
# Copies the activation files of the service programs into the user's
# session-bus service folder ($XDG_DATA_HOME/dbus-1/services, by default
# ~/.local/share/dbus-1/services) and asks a running session bus to read its
# folders again, so the next call to a service starts the program just built.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is required")
endif()
if(DEFINED ENV{XDG_DATA_HOME} AND NOT "$ENV{XDG_DATA_HOME}" STREQUAL "")
  set(data_home "$ENV{XDG_DATA_HOME}")
elseif(DEFINED ENV{HOME})
  set(data_home "$ENV{HOME}/.local/share")
else()
  message(FATAL_ERROR "Neither XDG_DATA_HOME nor HOME is set")
endif()
set(target_dir "${data_home}/dbus-1/services")
file(MAKE_DIRECTORY "${target_dir}")
file(GLOB service_files "${SOURCE_DIR}/*.service")
foreach(service_file IN LISTS service_files)
  file(COPY "${service_file}" DESTINATION "${target_dir}")
  get_filename_component(service_name "${service_file}" NAME)
  message(STATUS "Installed ${target_dir}/${service_name}")
endforeach()

find_program(DBUS_SEND dbus-send)
if(DBUS_SEND AND DEFINED ENV{DBUS_SESSION_BUS_ADDRESS})
  execute_process(COMMAND ${DBUS_SEND} --session --type=method_call --dest=org.freedesktop.DBus
                          /org/freedesktop/DBus org.freedesktop.DBus.ReloadConfig
                  OUTPUT_QUIET ERROR_QUIET)
endif()
