# Built-in files: every file under resources/ (but the lookup code itself) becomes a byte array in
# a generated source of the resources layer, with a table sorted by name (resources/Resources.h).
#
# orvek_resource_layer(<target> DIR <folder>): the layer, as orvek_layer, plus the generated table.
# Run with -P (at build time) the same file writes the generated source.

set(ORVEK_RESOURCE_CODE Resources.h Resources.cpp)

if(CMAKE_SCRIPT_MODE_FILE)
  # -DROOT=<folder> -DLIST=<file with one name per line> -DOUTPUT=<generated .cpp>
  file(STRINGS "${LIST}" names)
  set(arrays "")
  set(entries "")
  set(index 0)
  foreach(name IN LISTS names)
    file(READ "${ROOT}/${name}" bytes HEX)
    string(LENGTH "${bytes}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
    string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
    string(APPEND arrays "// ${name}\nalignas(16) const unsigned char kData${index}[] = {\n")
    string(APPEND arrays "${bytes}0x00};\n\n")
    string(APPEND entries "    {${size}u, \"${name}\", kData${index}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  if(index EQUAL 0)
    set(entries "    {0u, \"\", nullptr},\n")  # an array may not be empty; the count stays 0
  endif()
  set(text "// Generated from resources/ by cmake/Resources.cmake: do not edit.\n")
  string(APPEND text "#include \"resources/Resources.h\"\n\n")
  string(APPEND text "namespace {\n\n${arrays}}  // namespace\n\n")
  string(APPEND text "extern const ResourceEntry kResourceTable[];\n")
  string(APPEND text "extern const size_t kResourceCount;\n")
  string(APPEND text "const ResourceEntry kResourceTable[] = {\n${entries}};\n")
  string(APPEND text "const size_t kResourceCount = ${index};\n")
  file(WRITE "${OUTPUT}.tmp" "${text}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

function(orvek_resource_layer target)
  cmake_parse_arguments(R "" "DIR" "" ${ARGN})
  orvek_layer(${target} DIR ${R_DIR})

  set(root "${CMAKE_SOURCE_DIR}/${R_DIR}")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  set(names "")
  set(inputs "")
  foreach(name IN LISTS files)
    if(name IN_LIST ORVEK_RESOURCE_CODE OR name MATCHES "(^|/)\\.")
      continue()
    endif()
    if(name MATCHES "[\"\\\\;]")
      message(FATAL_ERROR "resources/${name}: a built-in file name may not hold quotes, \\ or ;")
    endif()
    list(APPEND names "${name}")
    list(APPEND inputs "${root}/${name}")
  endforeach()
  list(SORT names)  # byte order, as findResource searches
  list(JOIN names "\n" listing)

  set(generated "${CMAKE_BINARY_DIR}/generated/${target}")
  file(CONFIGURE OUTPUT "${generated}/files.txt" CONTENT "${listing}\n" @ONLY)
  add_custom_command(
    OUTPUT "${generated}/ResourceTable.cpp"
    COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -DLIST=${generated}/files.txt
            -DOUTPUT=${generated}/ResourceTable.cpp -P "${CMAKE_SOURCE_DIR}/cmake/Resources.cmake"
    DEPENDS ${inputs} "${generated}/files.txt" "${CMAKE_SOURCE_DIR}/cmake/Resources.cmake"
    COMMENT "Embedding ${R_DIR}/"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}/ResourceTable.cpp")
endfunction()
