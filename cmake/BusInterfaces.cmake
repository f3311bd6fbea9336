# Service interfaces made from their D-Bus introspection XML.
#
# qv_add_bus_interface(<target> <xml> PROTOCOL <class> CLIENT <class> ADAPTOR <class>)
#
# Runs cmake/BusInterfaceGenerator.py over <xml> (relative to the calling
# folder) at build time and adds what it writes to <target>: the abstract
# <PROTOCOL> the service implements, the <CLIENT> other programs call it
# through and the <ADAPTOR> platform::BusService serves. The files land in the
# build tree's copy of the calling folder and are included by the same path as
# a source there ("interfaces/<class>.h"). interfaces/README.md says how to
# write the XML.
function(qv_add_bus_interface target xml)
  cmake_parse_arguments(I "" "PROTOCOL;CLIENT;ADAPTOR" "" ${ARGN})
  if(NOT I_PROTOCOL OR NOT I_CLIENT OR NOT I_ADAPTOR)
    message(FATAL_ERROR "qv_add_bus_interface(${target} ${xml}): PROTOCOL, CLIENT and ADAPTOR are required")
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/BusInterfaceGenerator.py)
  get_filename_component(xml_path ${xml} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH xml_source ${CMAKE_SOURCE_DIR} ${xml_path})
  file(RELATIVE_PATH include_prefix ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(outputs ${out}/${I_PROTOCOL}.h ${out}/${I_CLIENT}.h ${out}/${I_CLIENT}.cpp
              ${out}/${I_ADAPTOR}.h ${out}/${I_ADAPTOR}.cpp)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${generator} --xml ${xml_path} --source ${xml_source} --out-dir ${out}
            --include-prefix ${include_prefix}/ --protocol ${I_PROTOCOL} --client ${I_CLIENT} --adaptor ${I_ADAPTOR}
    DEPENDS ${xml_path} ${generator}
    COMMENT "Making the C++ of ${xml_source}"
    VERBATIM)
  target_sources(${target} PRIVATE ${xml_path} ${outputs})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR})
endfunction()
