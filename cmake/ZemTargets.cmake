# Helpers shared by every target of the project.

# zem_target_defaults(target): warnings as errors and the module's language rules
# (no exceptions, no RTTI) for code of the project itself. The programs are single-threaded,
# so function-local statics need no guard (whose runtime support would pull in the C++
# exception machinery).
function(zem_target_defaults target)
  target_compile_options(${target} PRIVATE ${ZEM_WARNINGS})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()
