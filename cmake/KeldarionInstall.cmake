# `cmake --install`: the driver module and the libraries it needs once per
# process (the stand-ins of the COM runtime, the IVI-C session library and
# the card library) in lib/; the registration tool and the C example in bin/;
# the IVI-C header with the types it includes in include/; the example's
# source and topology file in share/keldarion/examples.
include(GNUInstallDirs)

set(_kd_installed_libraries Keldarion winplatform IviCShared vlkd_win32)
set(_kd_installed_programs kdregsvr keldarion_c_scope)
set_target_properties(${_kd_installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${_kd_installed_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${_kd_installed_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${_kd_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/Keldarion.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/ivi/include/ivi/visatype.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ivi)
install(FILES ${PROJECT_SOURCE_DIR}/examples/c_scope/c_scope.c ${PROJECT_SOURCE_DIR}/examples/c_scope/two_cards.topology
        DESTINATION ${CMAKE_INSTALL_DATADIR}/keldarion/examples)
