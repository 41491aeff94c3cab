# Fuzz targets.
#
# vek_add_fuzzer(NAME <name> SOURCES <src...> [LIBS <lib...>] [RUNS <n>]
#                [MAX_LEN <bytes>] [REPLAY_MAIN <src>])
#
# The sources define LLVMFuzzerTestOneInput.  With VEK_FUZZ on and clang as
# the compiler the target is a libFuzzer program (-fsanitize=fuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer) and its CTest test runs
# it for <n> inputs with a fixed seed, labelled "fuzz"; the target's seeds
# (the optional vek_fuzz_seeds function) are its starting corpus, written
# afresh into <build dir>/<name>_corpus at each start.  Otherwise the same
# sources are linked with a seeded replay driver and registered as an
# ordinary test that feeds the target <n> inputs: REPLAY_MAIN names a driver
# of the target's own, else the common driver (fuzz_replay_main.cpp here)
# mutates the target's seeds (the optional vek_fuzz_seeds function) with a
# fixed seed.  Every fuzz target is a dependency of the custom target
# `fuzz_all`.

set(VEK_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)
set(VEK_FUZZ_LIBFUZZER_INIT ${CMAKE_CURRENT_LIST_DIR}/fuzz_libfuzzer_init.cpp)

set(VEK_LIBFUZZER OFF)
if(VEK_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(VEK_LIBFUZZER ON)
    # Everything the fuzz targets link is instrumented for coverage and
    # checked by the sanitizers; only the targets get libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(VEK_SANITIZED=1 VEK_LIBFUZZER=1)
  else()
    message(WARNING "VEK_FUZZ needs clang; fuzz targets use the replay driver")
  endif()
endif()

if(NOT TARGET fuzz_all)
  add_custom_target(fuzz_all)
endif()

function(vek_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;RUNS;MAX_LEN;REPLAY_MAIN" "SOURCES;LIBS" ${ARGN})
  if(NOT F_NAME OR NOT F_SOURCES)
    message(FATAL_ERROR "vek_add_fuzzer: NAME and SOURCES are required")
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 10000)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  if(VEK_LIBFUZZER)
    add_executable(${F_NAME} ${F_SOURCES} ${VEK_FUZZ_LIBFUZZER_INIT})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    add_test(NAME ${F_NAME}
             COMMAND ${F_NAME} -runs=${F_RUNS} -seed=1 -max_len=${F_MAX_LEN}
                     -rss_limit_mb=2048 -timeout=30 -print_final_stats=1
                     ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz)
  else()
    if(F_REPLAY_MAIN)
      set(driver ${F_REPLAY_MAIN})
    else()
      set(driver ${VEK_FUZZ_REPLAY_MAIN})
    endif()
    add_executable(${F_NAME} ${F_SOURCES} ${driver})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${F_RUNS} ${F_MAX_LEN})
  endif()
  add_dependencies(fuzz_all ${F_NAME})
endfunction()
