# Layers: one static library per source folder, with the allowed dependencies stated once.
#
# orvek_layer(<target> DIR <folder> [EXCLUDE <sub-folders>...] [DEPS <layer targets>...]
#             [LIBS <external libraries>...])
#
# Every layer sees only an include view: a folder in the build tree holding symbolic links to its
# own source folder and to the folders of the layers it names in DEPS, and no others. All includes
# are written from the repository root ("model/blob/Blob.h"), so an include of a layer that is not
# named does not resolve and the build fails. Nothing is re-exported: a layer that includes a header
# of its dependency which includes a header of a third layer names that third layer too, and a
# layer's include view is private to it (consumers get their own).

set(ORVEK_VIEW_ROOT "${CMAKE_BINARY_DIR}/include-views")

# Warnings for our own code only; third-party targets keep their own flags.
# g++ 12 with optimisation reports std::string copies inlined from libstdc++ (a one-character
# literal assigned, "a" + std::to_string(n)) as overlapping memcpy calls of exabytes (GCC bugs
# 105329 and 105651): false positives from the library's headers that any string code can hit,
# so -Wrestrict is off for that compiler alone; clang and other g++ versions keep it.
function(orvek_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endfunction()

# Creates (or refreshes) an include view named <view> holding links to <folders>. A folder whose
# layer excludes sub-folders (belonging to other layers) is a real folder in the view with a link
# per child, so the excluded sub-folders stay invisible unless they are listed themselves.
function(orvek_make_view view)
  set(folders ${ARGN})
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)  # parents before their sub-folders
  set(root "${ORVEK_VIEW_ROOT}/${view}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  foreach(folder IN LISTS folders)
    set(covered FALSE)
    foreach(other IN LISTS folders)
      if(NOT other STREQUAL folder)
        string(FIND "${folder}/" "${other}/" at)
        if(at EQUAL 0)
          get_property(excluded GLOBAL PROPERTY ORVEK_EXCLUDES_${other})
          string(LENGTH "${other}/" skip)
          string(SUBSTRING "${folder}" ${skip} -1 rest)
          string(REGEX REPLACE "/.*" "" first "${rest}")
          if(NOT first IN_LIST excluded)
            set(covered TRUE)
          endif()
        endif()
      endif()
    endforeach()
    if(covered)
      continue()
    endif()
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    get_property(excluded GLOBAL PROPERTY ORVEK_EXCLUDES_${folder})
    if(excluded)
      file(MAKE_DIRECTORY "${root}/${folder}")
      file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE
           "${CMAKE_SOURCE_DIR}/${folder}" "${CMAKE_SOURCE_DIR}/${folder}/*")
      foreach(child IN LISTS children)
        if(NOT child IN_LIST excluded)
          file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}/${child}" "${root}/${folder}/${child}"
               SYMBOLIC)
        endif()
      endforeach()
    else()
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
  endforeach()
endfunction()

function(orvek_layer target)
  cmake_parse_arguments(L "" "DIR" "EXCLUDE;DEPS;LIBS" ${ARGN})
  set_property(GLOBAL PROPERTY ORVEK_EXCLUDES_${L_DIR} "${L_EXCLUDE}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${L_DIR}/*.cpp" "${CMAKE_SOURCE_DIR}/${L_DIR}/*.c")
  foreach(sub IN LISTS L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${L_DIR}/${sub}/")
  endforeach()

  set(folders "${L_DIR}")
  foreach(dep IN LISTS L_DEPS)
    get_target_property(dep_dir ${dep} ORVEK_DIR)
    if(NOT dep_dir)
      message(FATAL_ERROR "${target}: ${dep} is not a layer")
    endif()
    list(APPEND folders ${dep_dir})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  orvek_make_view(${target} ${folders})

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PRIVATE "${ORVEK_VIEW_ROOT}/${target}")
    target_link_libraries(${target} PUBLIC ${L_DEPS} ${L_LIBS})
    orvek_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${L_DEPS} ${L_LIBS})
  endif()
  # ORVEK_DIR: what a consumer's view links to; ORVEK_FOLDERS: this layer's own view (a test or a
  # tool of the layer sees what the layer sees).
  set_target_properties(${target} PROPERTIES ORVEK_DIR "${L_DIR}" ORVEK_FOLDERS "${folders}")
endfunction()

# orvek_view_for(<target> [VIEW <name>] LAYERS <targets>... [FOLDERS <folders>...])
# A program's include view (named <target> unless VIEW names it): what the layer targets it links
# see (a target that is not a layer adds nothing), and the folders of its own.
function(orvek_view_for target)
  cmake_parse_arguments(V "" "VIEW" "LAYERS;FOLDERS" ${ARGN})
  if(NOT V_VIEW)
    set(V_VIEW ${target})
  endif()
  set(view_folders "")
  foreach(layer IN LISTS V_LAYERS)
    if(TARGET ${layer})
      get_target_property(folders ${layer} ORVEK_FOLDERS)
      if(folders)
        list(APPEND view_folders ${folders})
      endif()
    endif()
  endforeach()
  orvek_make_view(${V_VIEW} ${view_folders} ${V_FOLDERS})
  target_include_directories(${target} BEFORE PRIVATE "${ORVEK_VIEW_ROOT}/${V_VIEW}")
endfunction()

# orvek_test(<name> LAYERS <layer targets> DIR <tests sub-folder> [EXCLUDE <sub-folders>...]
#            [LIBS ...])
# One GoogleTest executable per tests folder, each case registered with ctest.
function(orvek_test name)
  cmake_parse_arguments(T "" "DIR" "LAYERS;EXCLUDE;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${T_DIR}/*.cpp")
  foreach(sub IN LISTS T_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/tests/${T_DIR}/${sub}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  orvek_view_for(${name} LAYERS ${T_LAYERS} FOLDERS tests/support)
  target_link_libraries(${name} PRIVATE ${T_LAYERS} orvek_test_support ${T_LIBS}
                        GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ORVEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ORVEK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ORVEK_PYTHON="${ORVEK_PYTHON}")
  orvek_warnings(${name})
  # A case that hangs ends in ten minutes, not ctest's default 25 (the slowest take about four on a
  # loaded machine under the sanitizers).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ORVEK_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
                                  TIMEOUT 600)
endfunction()
