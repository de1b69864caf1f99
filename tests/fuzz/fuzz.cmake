# The online duel's fuzzers (libFuzzer, with AddressSanitizer and UBSan):
# the relay's message handling, the guest's picture decoder, the host's input
# decoder. libFuzzer comes with clang, not with the tree's compiler, so each
# is one clang++ command over its sources. ctest runs each for a fixed count
# of inputs from a fixed seed (a short run that repeats);
# tools/fuzz-online.sh runs them for as long as asked.
find_program(QC_FUZZ_CXX NAMES clang++ clang++-14 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)

set(qc_fuzz_out ${PROJECT_BINARY_DIR}/fuzzers)
set(qc_fuzz_flags -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR}/online -I${PROJECT_SOURCE_DIR}/relay)
set(qc_online_sources ${PROJECT_SOURCE_DIR}/online/protocol.cpp ${PROJECT_SOURCE_DIR}/online/picture.cpp
    ${PROJECT_SOURCE_DIR}/online/match.cpp)
file(GLOB qc_fuzz_headers ${PROJECT_SOURCE_DIR}/online/*.h ${PROJECT_SOURCE_DIR}/relay/*.h)

# name, inputs of the short run, and what it links beyond the protocol
set(qc_fuzzers
    "relay_messages 100000 relay"
    "picture_decoder 3000 -"
    "input_decoder 200000 -")
foreach(entry ${qc_fuzzers})
    separate_arguments(entry)
    list(GET entry 0 name)
    list(GET entry 1 runs)
    list(GET entry 2 with)
    set(sources ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cpp ${qc_online_sources})
    set(libs ${ZLIB_LIBRARIES})
    if(with STREQUAL "relay")
        list(APPEND sources ${PROJECT_SOURCE_DIR}/relay/relay_core.cpp ${PROJECT_SOURCE_DIR}/relay/open_rooms.cpp)
        list(APPEND libs ${OPENSSL_CRYPTO_LIBRARY})
    endif()
    add_custom_command(OUTPUT ${qc_fuzz_out}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${qc_fuzz_out}
        COMMAND ${QC_FUZZ_CXX} ${qc_fuzz_flags} ${sources} ${libs} -o ${qc_fuzz_out}/${name}
        DEPENDS ${sources} ${qc_fuzz_headers}
        COMMENT "libFuzzer program ${name}")
    add_custom_target(fuzz_${name} ALL DEPENDS ${qc_fuzz_out}/${name})
    # a corpus of its own for each run, so that runs do not feed each other
    add_test(NAME fuzz_${name}
        COMMAND bash -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$0\" -seed=1 -runs=${runs} -max_len=4096 \"$1\""
                ${qc_fuzz_out}/${name} ${qc_fuzz_out}/ctest-corpus-${name})
    set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 300)
endforeach()
