# `cmake --install`: the driver module in lib/, beside it in lib/keldarion/
# the libraries it needs at run time (the stand-ins of the COM runtime, the
# IVI-C session library, the card library and the IVI Configuration Server),
# so that their names never clash with other software's in lib/; the
# registration tool and the two examples in bin/; the IVI-C header with the
# types it includes in include/; what a COM client compiles against in
# include/keldarion/, with what a trace listener compiles against; the
# examples' sources (the trace listener's among them), topology file and
# configuration store in share/keldarion/examples; the pages for users of the
# install in share/doc/keldarion.
#
# Everything finds what it loads through a $ORIGIN-relative rpath, so the
# prefix can be moved as a whole.
include(GNUInstallDirs)

set(KD_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/keldarion)
set(KD_INSTALL_COM_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/keldarion)
set(_kd_private_libraries winplatform IviCShared vlkd_win32 IviConfigServer)
set(_kd_installed_programs kdregsvr keldarion_c_scope keldarion_com_scope)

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
# As clients' own programs: the C one links the module alone, the COM one
# the COM runtime alone.
set_target_properties(keldarion_c_scope PROPERTIES INSTALL_RPATH "${_kd_program_module_rpath}")
set_target_properties(keldarion_com_scope PROPERTIES INSTALL_RPATH "${_kd_program_private_rpath}")

install(TARGETS Keldarion LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${_kd_private_libraries} LIBRARY DESTINATION ${KD_INSTALL_PRIVATE_LIBDIR})
install(TARGETS ${_kd_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The IVI-C face: plain C, the header and the IVI types it includes.
install(FILES ${PROJECT_SOURCE_DIR}/include/Keldarion.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/ivi/include/ivi/visatype.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ivi)

# The IVI-COM face, under one folder of the driver's own with the layout the
# headers include each other by: the driver's identifiers, interfaces and
# error codes; the IVI interfaces and HRESULTs; and the COM runtime's
# headers for apartments and activation, BSTR, VARIANT, SAFEARRAY, error
# information and text conversion, with their owning holders; and for a
# trace listener, IDispatch with DISPPARAMS, the registry functions its
# DllRegisterServer uses and the kernel's module functions that give its own
# path.
install(FILES
  ${PROJECT_SOURCE_DIR}/include/keldarion_errors.h
  ${PROJECT_SOURCE_DIR}/include/keldarion_ids.h
  ${PROJECT_SOURCE_DIR}/include/keldarion_interfaces.h
  DESTINATION ${KD_INSTALL_COM_INCLUDEDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/ivi/include/ivi/ivi_driver.h
  ${PROJECT_SOURCE_DIR}/ivi/include/ivi/ivi_errors.h
  ${PROJECT_SOURCE_DIR}/ivi/include/ivi/ivi_scope.h
  DESTINATION ${KD_INSTALL_COM_INCLUDEDIR}/ivi)
set(_kd_com_client_platform_headers
  wintypes.h unknwn.h combase.h oleauto.h text.h comptr.h bstr.h safearray_holder.h
  oaidl.h registry.h kernel.h)
list(TRANSFORM _kd_com_client_platform_headers PREPEND ${PROJECT_SOURCE_DIR}/platform/include/platform/)
install(FILES ${_kd_com_client_platform_headers} DESTINATION ${KD_INSTALL_COM_INCLUDEDIR}/platform)

install(FILES
  ${PROJECT_SOURCE_DIR}/examples/c_scope/c_scope.c
  ${PROJECT_SOURCE_DIR}/examples/com_scope/com_scope.cpp
  ${PROJECT_SOURCE_DIR}/examples/trace_listener/trace_listener.cpp
  ${PROJECT_SOURCE_DIR}/examples/c_scope/two_cards.topology
  ${PROJECT_SOURCE_DIR}/examples/c_scope/IviConfigurationStore.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/keldarion/examples)

# The pages for users of the install, as the source tree holds them: they
# speak of what the prefix holds and link only to each other. The tree's
# developer notes (docs/internals.md, the READMEs of platform/) stay out.
set(KD_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/keldarion)
set(_kd_user_pages driver-settings.md limitations.md configuration-store.md card-simulator.md)
list(TRANSFORM _kd_user_pages PREPEND ${PROJECT_SOURCE_DIR}/docs/)
install(FILES ${_kd_user_pages} DESTINATION ${KD_INSTALL_DOCDIR})
