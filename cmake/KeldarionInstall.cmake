# `cmake --install`: the driver module in lib/, beside it in lib/keldarion/
# the libraries it needs at run time (the stand-ins of the COM runtime, the
# IVI-C session library, the card library and the IVI Configuration Server),
# so that their names never clash with other software's in lib/; the
# registration tool and the C example in bin/; the IVI-C header with the
# types it includes in include/; the example's source, topology file and
# configuration store in share/keldarion/examples.
#
# Everything finds what it loads through a $ORIGIN-relative rpath, so the
# prefix can be moved as a whole.
include(GNUInstallDirs)

set(KD_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/keldarion)
set(_kd_private_libraries winplatform IviCShared vlkd_win32 IviConfigServer)
set(_kd_installed_programs kdregsvr keldarion_c_scope)

# The rpath from a folder of the prefix to another, e.g. "$ORIGIN/keldarion".
function(kd_origin_rpath out from to)
  file(RELATIVE_PATH relative "/${from}" "/${to}")
  if(relative STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${relative}" PARENT_SCOPE)
  endif()
endfunction()

kd_origin_rpath(_kd_module_rpath ${CMAKE_INSTALL_LIBDIR} ${KD_INSTALL_PRIVATE_LIBDIR})
kd_origin_rpath(_kd_program_module_rpath ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
kd_origin_rpath(_kd_program_private_rpath ${CMAKE_INSTALL_BINDIR} ${KD_INSTALL_PRIVATE_LIBDIR})

set_target_properties(Keldarion PROPERTIES INSTALL_RPATH "${_kd_module_rpath}")
set_target_properties(${_kd_private_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(kdregsvr PROPERTIES INSTALL_RPATH "${_kd_program_private_rpath}")
# As a client's own program: it links the module alone.
set_target_properties(keldarion_c_scope PROPERTIES INSTALL_RPATH "${_kd_program_module_rpath}")

install(TARGETS Keldarion LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${_kd_private_libraries} LIBRARY DESTINATION ${KD_INSTALL_PRIVATE_LIBDIR})
install(TARGETS ${_kd_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/Keldarion.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/ivi/include/ivi/visatype.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ivi)
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/c_scope/c_scope.c
  ${PROJECT_SOURCE_DIR}/examples/c_scope/two_cards.topology
  ${PROJECT_SOURCE_DIR}/examples/c_scope/IviConfigurationStore.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/keldarion/examples)
