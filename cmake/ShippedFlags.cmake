# What ships is what the benchmarks measure: the layers whose speed `make bench` records (the
# engine, the effects and the FFT) compile with the Release configuration's flags in every
# optimised configuration. RelWithDebInfo keeps its -g (no effect on the code); Debug builds (the
# sanitizer and clang builds) stay unoptimised for their stack traces.
#
# orvek_measured_flags(<layer targets>...)
function(orvek_measured_flags)
  separate_arguments(release_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_RELEASE}")
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:RelWithDebInfo,MinSizeRel>>:${release_flags}>")
  endforeach()
endfunction()
