# picnote_add_fuzzer(NAME SOURCE CORPUS LIBS...)
# Every parser has a libFuzzer entry point. Its replay binary runs the entry point over
# each file of a corpus folder and is part of the test suite; with PICNOTE_FUZZ and clang
# the real libFuzzer binary is built as well.
function(picnote_add_fuzzer name source corpus)
  set(libs ${ARGN})
  add_executable(${name}_replay ${source} ${PROJECT_SOURCE_DIR}/tools/fuzz/ReplayMain.cpp)
  target_link_libraries(${name}_replay PRIVATE ${libs})
  if(PICNOTE_TESTS)
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus})
  endif()
  if(PICNOTE_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}_fuzzer ${source})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE ${libs})
  endif()
endfunction()
