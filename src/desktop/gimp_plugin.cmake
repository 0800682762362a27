# The GIMP 2.10 plug-in: a program of its own in a folder of its name under
# GIMP's plug-ins (lib/gimp/2.0/plug-ins/tevo/tevo under the prefix); in the
# build, build/gimp-plug-ins/tevo/tevo.
pkg_check_modules(GIMP REQUIRED IMPORTED_TARGET gimp-2.0 gimpui-2.0)
pkg_get_variable(TEVO_GIMP_SYSTEM_LIBDIR gimp-2.0 gimplibdir)
pkg_get_variable(TEVO_GIMP_PKG_PREFIX gimp-2.0 prefix)
string(REGEX REPLACE "^${TEVO_GIMP_PKG_PREFIX}/" "" TEVO_GIMP_DEFAULT_PLUGINDIR "${TEVO_GIMP_SYSTEM_LIBDIR}/plug-ins")
set(TEVO_GIMP_PLUGINDIR "${TEVO_GIMP_DEFAULT_PLUGINDIR}" CACHE STRING
  "Directory of GIMP's plug-ins, relative to the install prefix")

add_library(tevo_gimp_pictures STATIC gimp_pictures.cpp)
target_link_libraries(tevo_gimp_pictures PUBLIC tevo_pack)
set_source_files_properties(gimp_pictures.cpp PROPERTIES COMPILE_OPTIONS "-Wconversion")

add_executable(tevo-gimp gimp_plugin.cpp)
target_link_libraries(tevo-gimp PRIVATE tevo_gimp_pictures PkgConfig::GIMP)
set_target_properties(tevo-gimp PROPERTIES OUTPUT_NAME tevo
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/gimp-plug-ins/tevo)
install(TARGETS tevo-gimp RUNTIME DESTINATION ${TEVO_GIMP_PLUGINDIR}/tevo)
