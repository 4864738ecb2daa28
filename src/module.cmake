# zemsfx.exe: the self-extracting installer module (GUI subsystem, no console).
file(GLOB MODULE_SOURCES CONFIGURE_DEPENDS startup/win32/*.cpp ui/win32/*.cpp splash/*.cpp)
add_executable(zemsfx WIN32 ${MODULE_SOURCES} resources/module.rc)
add_dependencies(zemsfx zem_strings)
zem_target_defaults(zemsfx)
target_include_directories(zemsfx PRIVATE ${CMAKE_BINARY_DIR}/gen ${CMAKE_CURRENT_SOURCE_DIR}/resources)
target_link_libraries(zemsfx PRIVATE zemcore)
target_link_options(zemsfx PRIVATE -municode -Wl,--gc-sections -s)
target_compile_options(zemsfx PRIVATE -ffunction-sections -fdata-sections)
