# zemsfx.exe: the self-extracting installer module (GUI subsystem, no console). It must stay
# small (the archive behind it is searched for in the first 512 KiB) and import only from
# system DLLs; scripts/check-module checks both on the linked file.
file(GLOB MODULE_SOURCES CONFIGURE_DEPENDS startup/win32/*.cpp ui/win32/*.cpp splash/*.cpp)

# Icon 100 and bitmap 101 are drawn at build time next to the generated string table.
set(MODULE_IMAGES ${GEN_DIR}/module.ico ${GEN_DIR}/module.bmp)
add_custom_command(
  OUTPUT ${MODULE_IMAGES}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make_images.py ${MODULE_IMAGES}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_images.py
  COMMENT "Drawing the module's icon and picture")
add_custom_target(zem_module_images DEPENDS ${MODULE_IMAGES})

set(MODULE_RC ${CMAKE_CURRENT_SOURCE_DIR}/resources/module.rc)
set_source_files_properties(${MODULE_RC} PROPERTIES OBJECT_DEPENDS
  "${MODULE_IMAGES};${GEN_DIR}/strings.rc;${CMAKE_CURRENT_SOURCE_DIR}/resources/module.manifest;${CMAKE_CURRENT_SOURCE_DIR}/resources/dialogs.rc;${CMAKE_CURRENT_SOURCE_DIR}/resources/resource_ids.h")

add_executable(zemsfx WIN32 ${MODULE_SOURCES} ${MODULE_RC})
add_dependencies(zemsfx zem_strings zem_module_images)
zem_target_defaults(zemsfx)
target_include_directories(zemsfx PRIVATE ${GEN_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/resources)
target_link_libraries(zemsfx PRIVATE zemcore gdi32)
target_link_options(zemsfx PRIVATE -municode -Wl,--gc-sections -s)
