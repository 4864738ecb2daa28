# Helpers shared by every target of the project.

# zem_target_defaults(target): warnings as errors and the module's language rules
# (no exceptions, no RTTI) for code of the project itself.
function(zem_target_defaults target)
  target_compile_options(${target} PRIVATE ${ZEM_WARNINGS})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()
