# picnote_add_fuzzer(NAME SOURCE CORPUS LIBS... [MALLOC_LIMIT_MB n] [MAX_LEN n]
#                    [RSS_LIMIT_MB n] [FUZZER_SOURCES files...])
# Every parser has a libFuzzer entry point. Its replay binary runs the entry point over
# each file of a corpus folder and is part of the test suite; with PICNOTE_FUZZ and clang
# the real libFuzzer binary is built as well, with the options of tools/fuzz/FuzzDefaults.cpp
# and any sources only it needs (a custom mutator). MALLOC_LIMIT_MB is the largest block
# the code under test may legitimately allocate (default 1088: a 1 GiB picture
# and 64 MiB of tables and buffers beside it). MAX_LEN is the largest input libFuzzer
# makes without the sanitizers (4096 with them); by default it is libFuzzer's: 4096
# bytes, or the size of the corpus's largest file when that is larger. RSS_LIMIT_MB
# (default 512) is the most any input may bring the process to, in the fuzzer
# (-rss_limit_mb) and in the replay alike: above the largest legitimate cost, as a target
# that knows what an input may cost gives it a budget of its own (TInputBudgetScope::Limit).
# Each fuzzer is listed in fuzzers/NAME.txt of the build folder (its binary, then its
# corpus) for scripts/fuzz.sh, and the target `fuzzers` builds them all.
if(PICNOTE_FUZZ)
  add_custom_target(fuzzers)
endif()

function(picnote_add_fuzzer name source corpus)
  cmake_parse_arguments(ARG "" "MALLOC_LIMIT_MB;MAX_LEN;RSS_LIMIT_MB" "FUZZER_SOURCES" ${ARGN})
  set(libs ${ARG_UNPARSED_ARGUMENTS} picnote_system)
  if(NOT ARG_MALLOC_LIMIT_MB)
    set(ARG_MALLOC_LIMIT_MB 1088)
  endif()
  if(NOT ARG_RSS_LIMIT_MB)
    set(ARG_RSS_LIMIT_MB 512)
  endif()
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 0)
  elseif(PICNOTE_SANITIZE)
    # Inputs large enough for a hollow picture are for the build without sanitizers, which
    # spends memory as the program does: under AddressSanitizer each one took 0.37 s
    # (mostly system time for its 1 GiB picture), so the fuzzer did 80 inputs a second
    # instead of 3500 and little else. Said outright, as a larger file in the corpus would raise it.
    set(ARG_MAX_LEN 4096)
  endif()
  add_executable(${name}_replay ${source} ${PROJECT_SOURCE_DIR}/tools/fuzz/ReplayMain.cpp)
  target_link_libraries(${name}_replay PRIVATE ${libs})
  if(PICNOTE_TESTS)
    # The corpora hold the hollow files the fuzzers once found too costly, so the replay
    # keeps every input to the fuzzers' memory budget; under the sanitizers the peak
    # measures their bookkeeping, not ours.
    set(budget)
    if(NOT PICNOTE_SANITIZE AND NOT PICNOTE_TSAN)
      set(budget -rss_limit_mb=${ARG_RSS_LIMIT_MB})
    endif()
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${budget} ${corpus})
  endif()
  if(PICNOTE_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}_fuzzer ${source} ${PROJECT_SOURCE_DIR}/tools/fuzz/FuzzDefaults.cpp
                                  ${ARG_FUZZER_SOURCES})
    target_compile_definitions(${name}_fuzzer
                               PRIVATE PICNOTE_FUZZ_MALLOC_LIMIT_MB=${ARG_MALLOC_LIMIT_MB}
                                       PICNOTE_FUZZ_MAX_LEN=${ARG_MAX_LEN}
                                       PICNOTE_FUZZ_RSS_LIMIT_MB=${ARG_RSS_LIMIT_MB})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE ${libs})
    add_dependencies(fuzzers ${name}_fuzzer)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers/${name}.txt
         CONTENT "$<TARGET_FILE:${name}_fuzzer>\n${corpus}\n")
  endif()
endfunction()
