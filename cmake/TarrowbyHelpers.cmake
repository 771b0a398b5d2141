# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order.
function(tarrowby_add_subfolders dir)
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(TARROWBY_ONLY AND NOT "${dir}/${child}" IN_LIST TARROWBY_ONLY)
      continue()
    endif()
    if(NOT TARROWBY_GUI AND (dir STREQUAL "tests" OR dir STREQUAL "bench")
       AND NOT "${dir}/${child}" IN_LIST TARROWBY_WINDOWLESS_CHECKS)
      continue()
    endif()
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${child} ${CMAKE_BINARY_DIR}/${dir}/${child})
    endif()
  endforeach()
endfunction()

# tarrowby_add_test(NAME name LABELS unit|integration|gui SOURCES ... LIBS ... [TIMEOUT s] [QT])
# A GoogleTest program (or a Qt Test program with QT) registered with CTest under its labels.
# Integration tests find the programs through TARROWBY_BIN_DIR and their fixtures through
# TARROWBY_SOURCE_DIR in the environment.
function(tarrowby_add_test)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TARROWBY_BIN_DIR=${CMAKE_BINARY_DIR};TARROWBY_SOURCE_DIR=${CMAKE_SOURCE_DIR};QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
endfunction()

# tarrowby_add_fuzzer(NAME fuzz_x SOURCES ... LIBS ...): a libFuzzer target (clang only).
# scripts/fuzz builds every fuzz_* program and runs each for a bounded time, with the corpus
# in the folder named corpus/ beside its CMakeLists.txt when there is one.
function(tarrowby_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}.corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
endfunction()
