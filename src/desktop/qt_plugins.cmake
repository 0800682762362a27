# The Qt image plug-in, for Qt 5 (Debian 12's KDE) and, where its
# development files are there, for Qt 6 too: one source, a library for each.
# Each lands in build/qtN-plugins/imageformats (QT_PLUGIN_PATH=build/qtN-plugins
# for a try without installing) and installs into that Qt's plugins/imageformats
# under the prefix.
# Both in one project: neither may define the versionless Qt:: names.
set(QT_NO_CREATE_VERSIONLESS_TARGETS ON)
find_package(Qt5 REQUIRED COMPONENTS Gui)
find_package(Qt6 QUIET COMPONENTS Gui)

# Qt's plug-in directory relative to its own prefix, for the install prefix.
function(tevo_qt_plugin_dir major out)
  if(major EQUAL 5)
    get_target_property(qmake Qt5::qmake IMPORTED_LOCATION)
    execute_process(COMMAND ${qmake} -query QT_INSTALL_PLUGINS OUTPUT_VARIABLE plugins OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${qmake} -query QT_INSTALL_PREFIX OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(RELATIVE_PATH plugins "${prefix}" "${plugins}")
  else()
    set(plugins "${QT6_INSTALL_PLUGINS}")
  endif()
  set(${out} "${plugins}" PARENT_SCOPE)
endfunction()

set(TEVO_QT_MAJORS 5)
if(Qt6_FOUND)
  list(APPEND TEVO_QT_MAJORS 6)
endif()
set(TEVO_QT_PLUGINS)
foreach(major ${TEVO_QT_MAJORS})
  tevo_qt_plugin_dir(${major} default_dir)
  set(TEVO_QT${major}_PLUGINDIR "${default_dir}" CACHE STRING
    "Directory of Qt ${major}'s plug-ins, relative to the install prefix")
  set(plugin tevo_qt${major}_imageformat)
  add_library(${plugin} MODULE qt_image_plugin.cpp qt_image_plugin.h)
  target_link_libraries(${plugin} PRIVATE tevo_viewer Qt${major}::Gui)
  set_target_properties(${plugin} PROPERTIES
    AUTOMOC ON
    OUTPUT_NAME qtevo
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qt${major}-plugins/imageformats
    LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qt_plugin.map)
  # Only Qt's two entry points leave the plug-in.
  target_link_options(${plugin} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/qt_plugin.map ${TEVO_MODULE_DEFS})
  install(TARGETS ${plugin} LIBRARY DESTINATION ${TEVO_QT${major}_PLUGINDIR}/imageformats)
  list(APPEND TEVO_QT_PLUGINS ${plugin})
endforeach()
set(TEVO_QT_MAJORS ${TEVO_QT_MAJORS} CACHE INTERNAL "the Qt major versions the image plug-in is built for")
set(TEVO_QT_PLUGINS ${TEVO_QT_PLUGINS} CACHE INTERNAL "the Qt image plug-in targets")
