# The VST3 module: a shared library holding the plug-in, its VST3 binding and the three exported
# entry points, laid out as a Linux bundle under the build folder:
#   Orvek.vst3/Contents/x86_64-linux/Orvek.so
#   Orvek.vst3/Contents/Resources/moduleinfo.json   (written from the built module's factory)
#   Orvek.vst3/Contents/Resources/licenses/          (the built-in fonts' licence texts)
set(ORVEK_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Orvek.vst3")

add_library(orvek_vst3_module SHARED "${CMAKE_SOURCE_DIR}/framework/vst3/module/Vst3Module.cpp")
orvek_view_for(orvek_vst3_module LAYERS orvek_vst3)
# The plug-in is linked, never included; only the entry points leave the library. The editor
# library goes in whole: nothing the entry points call names it, and it registers itself with the
# plug-in as the module is loaded.
target_link_libraries(orvek_vst3_module PRIVATE orvek_vst3
                      "$<LINK_ONLY:$<LINK_LIBRARY:WHOLE_ARCHIVE,orvek_editor>>"
                      "$<LINK_ONLY:orvek_plugin>")
# Every symbol resolved at link time, except in clang's sanitizer builds: clang keeps its sanitizer
# runtimes in the executable that loads the module (a host built the same way), and a second,
# shared runtime in the module (-shared-libsan) would clash with it.
if(ORVEK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(vst3_no_undefined "")
else()
  set(vst3_no_undefined "-Wl,--no-undefined")
endif()
# --as-needed whatever the compiler (Debian's gcc passes it by default, its clang does not): the
# module names only the libraries it calls, which are the ones a machine must have to run it.
target_link_options(orvek_vst3_module PRIVATE
  "-Wl,--version-script=${CMAKE_SOURCE_DIR}/framework/vst3/module/exports.map" ${vst3_no_undefined}
  "-Wl,--as-needed")
set_target_properties(orvek_vst3_module PROPERTIES
  OUTPUT_NAME Orvek PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY "${ORVEK_VST3_BUNDLE}/Contents/x86_64-linux"
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/framework/vst3/module/exports.map")
orvek_warnings(orvek_vst3_module)

add_custom_command(
  OUTPUT "${ORVEK_VST3_BUNDLE}/Contents/Resources/moduleinfo.json"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${ORVEK_VST3_BUNDLE}/Contents/Resources"
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${CMAKE_BINARY_DIR}/licenses"
          "${ORVEK_VST3_BUNDLE}/Contents/Resources/licenses"
  COMMAND "$<TARGET_FILE:orvek-vst3-host>" moduleinfo "${ORVEK_VST3_BUNDLE}"
          > "${ORVEK_VST3_BUNDLE}/Contents/Resources/moduleinfo.json"
  DEPENDS orvek_vst3_module orvek-vst3-host
  COMMENT "Writing the bundle's moduleinfo.json"
  VERBATIM)
add_custom_target(orvek_vst3_bundle ALL
  DEPENDS "${ORVEK_VST3_BUNDLE}/Contents/Resources/moduleinfo.json")

# The binding calls host objects (host context, component handler, streams, parameter queues,
# event lists, run loop, plug frame) through its own declarations of the interfaces: the same
# binary layout, but not the host's C++ types. UndefinedBehaviorSanitizer's vptr check compares
# those types by name and so reports every such call as a call on an object of the wrong type, and
# a sanitizer build stops at the host's first call. The check cannot see across this boundary, so
# it is left out of the binding alone; every other check stays on.
if("undefined" IN_LIST ORVEK_SANITIZE)
  target_compile_options(orvek_vst3 PRIVATE -fno-sanitize=vptr)
endif()
