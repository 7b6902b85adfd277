# Common compile settings and the two wrappers every target of the project goes through:
# erp_add_plugin for a module library the shell loads, erp_add_test for a GoogleTest binary.

function(erp_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(ERP_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(ERP_FUZZ)
    # Coverage for libFuzzer and both sanitizers in every library; the fuzz executables add the
    # fuzzer runtime and its main when they link (fuzz/CMakeLists.txt).
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    # clang leaves the sanitizer runtimes out of a shared library (the executable that loads it
    # brings them), so its --no-undefined has to give way; appended as a link item, it comes
    # after the target's own link options.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES "-Wl,-z,undefs")
    endif()
  endif()
endfunction()

# Stops the configuration on an argument a wrapper does not know (a misspelt keyword, or a value
# before the first keyword), instead of dropping it silently. Reads the caller's ARG_ variables.
macro(erp_refuse_unknown_arguments wrapper name)
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${wrapper}(${name}): unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${wrapper}(${name}): no value after: ${ARG_KEYWORDS_MISSING_VALUES}")
  endif()
endmacro()

# erp_add_plugin(NAME [TEST] SOURCES ...): a module library with only the host library as
# dependency; its symbols are hidden but for the exported entry points. A TEST plug-in stays in
# its build folder and is not installed.
function(erp_add_plugin name)
  cmake_parse_arguments(ARG "TEST" "" "SOURCES" ${ARGN})
  erp_refuse_unknown_arguments(erp_add_plugin ${name})
  add_library(${name} MODULE ${ARG_SOURCES})
  erp_target_defaults(${name})
  target_link_libraries(${name} PRIVATE erphost)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "$ORIGIN")
  if(NOT ARG_TEST)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
    install(TARGETS ${name} LIBRARY DESTINATION ${ERP_MODULE_INSTALL_DIR})
  endif()
endfunction()

# erp_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds]): a GoogleTest binary run headless under CTest.
function(erp_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  erp_refuse_unknown_arguments(erp_add_test ${name})
  add_executable(${name} ${ARG_SOURCES})
  erp_target_defaults(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock erptestsupport ${ARG_LIBS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # One CTest entry per binary: discovery would have to start the binary, and a GUI binary must
  # never need a display for that.
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ERP_SOURCE_DIR=${CMAKE_SOURCE_DIR};ERP_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
