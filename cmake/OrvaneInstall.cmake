# Installation helpers. Every installed file belongs to one of two components,
# which are also the Debian packages: "orvane" (service, setup, console) and
# "agent" (the remote agent, wanted alone on a monitored host).

# Installs a systemd unit whose paths are written for the default prefix
# /usr/local, rewritten at install time for the prefix then in force
# (cmake --install --prefix ..., /usr in the package). With the prefix /usr the
# unit goes to /lib/systemd/system, where Debian keeps the units of packages.
function(orvane_install_unit source component)
  get_filename_component(name ${source} NAME)
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/unit-for-install/${name})
  install(CODE "
    file(READ \"${source}\" _unit)
    string(REPLACE \"/usr/local/\" \"\${CMAKE_INSTALL_PREFIX}/\" _unit \"\${_unit}\")
    file(WRITE \"${staged}\" \"\${_unit}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_unitdir /lib/systemd/system)
    else()
      set(_unitdir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    endif()
    file(INSTALL DESTINATION \"\${_unitdir}\" TYPE FILE FILES \"${staged}\")
  " COMPONENT ${component})
endfunction()

# A file compressed at build time the way Debian ships manual pages and
# changelogs (gzip -9n: no name, no time stamp, so the package is reproducible).
# Sets <out_var> to the compressed file.
function(orvane_gzip source out_var)
  get_filename_component(name ${source} NAME)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/gz/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/gz
    COMMAND gzip -9n -c ${source} > ${out}
    DEPENDS ${source} VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
