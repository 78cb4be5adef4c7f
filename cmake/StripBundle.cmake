# Strips the module of a VST3 bundle, keeping its debug information beside it:
#   cmake -DBUNDLE=<path/to/Orvek.vst3> -P cmake/StripBundle.cmake
# Contents/x86_64-linux/Orvek.so loses its debug sections and local symbols; they go to
# Contents/x86_64-linux/.debug/Orvek.so.debug, which the module names in its .gnu_debuglink
# (with the file's CRC), the place a debugger looks for it.
if(NOT BUNDLE)
  message(FATAL_ERROR "StripBundle: BUNDLE is not set")
endif()
find_program(OBJCOPY objcopy REQUIRED)
set(dir "${BUNDLE}/Contents/x86_64-linux")
file(GLOB modules "${dir}/*.so")
if(NOT modules)
  message(FATAL_ERROR "StripBundle: no module in ${dir}")
endif()
file(MAKE_DIRECTORY "${dir}/.debug")
foreach(module IN LISTS modules)
  get_filename_component(name "${module}" NAME)
  set(debug "${dir}/.debug/${name}.debug")
  execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${module}" "${debug}"
                  COMMAND_ERROR_IS_FATAL ANY)
  # --add-gnu-debuglink stores the base name, which a debugger also looks for under .debug/.
  execute_process(COMMAND "${OBJCOPY}" --strip-debug --strip-unneeded
                          "--add-gnu-debuglink=${debug}" "${module}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
