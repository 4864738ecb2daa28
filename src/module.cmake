# zemsfx.exe: the self-extracting installer module (GUI subsystem, no console). It must stay
# small (the archive behind it is searched for in the first 512 KiB) and import only from
# system DLLs; scripts/check-module checks both on the linked file.
file(GLOB MODULE_SOURCES CONFIGURE_DEPENDS startup/win32/*.cpp ui/win32/*.cpp
  splash/win32/*.cpp)

# Icon 100 and bitmap 101 are drawn at build time next to the generated string table.
set(MODULE_IMAGES ${GEN_DIR}/module.ico ${GEN_DIR}/module.bmp)
add_custom_command(
  OUTPUT ${MODULE_IMAGES}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make_images.py ${MODULE_IMAGES}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_images.py
  COMMENT "Drawing the module's icon and picture")
add_custom_target(zem_module_images DEPENDS ${MODULE_IMAGES})

# Two variants of one code: zemsfx.exe asks for administrator rights (its manifest), and
# zemsfx-user.exe (zem sfx --per-user) runs with the rights of whoever starts it.
add_library(zemsfx_code OBJECT ${MODULE_SOURCES})
# The start-up stub runs before the C runtime: no calls into it may be made up by the compiler.
set_source_files_properties(splash/win32/splash_stub.cpp PROPERTIES
                            COMPILE_OPTIONS "-fno-tree-loop-distribute-patterns;-fno-builtin")
add_dependencies(zemsfx_code zem_strings)
zem_target_defaults(zemsfx_code)
target_include_directories(zemsfx_code PRIVATE ${GEN_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/resources)
target_link_libraries(zemsfx_code PRIVATE zemcore)

set(MODULE_RC_DEPENDS
  "${MODULE_IMAGES};${GEN_DIR}/strings.rc;${CMAKE_CURRENT_SOURCE_DIR}/resources/module.rc;${CMAKE_CURRENT_SOURCE_DIR}/resources/module.manifest;${CMAKE_CURRENT_SOURCE_DIR}/resources/module_user.manifest;${CMAKE_CURRENT_SOURCE_DIR}/resources/dialogs.rc;${CMAKE_CURRENT_SOURCE_DIR}/resources/resource_ids.h")
# The process starts in the splash stub, which continues at the C runtime's entry.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZEM_SPLASH_ENTRY _ZemSplashEntry)
else()
  set(ZEM_SPLASH_ENTRY ZemSplashEntry)
endif()
foreach(variant zemsfx zemsfx-user)
  if(variant STREQUAL "zemsfx")
    set(rc ${CMAKE_CURRENT_SOURCE_DIR}/resources/module.rc)
  else()
    set(rc ${CMAKE_CURRENT_SOURCE_DIR}/resources/module_user.rc)
  endif()
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${MODULE_RC_DEPENDS}")
  add_executable(${variant} WIN32 $<TARGET_OBJECTS:zemsfx_code> ${rc})
  add_dependencies(${variant} zem_strings zem_module_images)
  zem_target_defaults(${variant})
  target_include_directories(${variant} PRIVATE ${GEN_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/resources)
  target_link_libraries(${variant} PRIVATE zemcore gdi32)
  target_link_options(${variant} PRIVATE -municode -Wl,--gc-sections -s
                      -Wl,--entry=${ZEM_SPLASH_ENTRY})
endforeach()
