# Compiler settings shared by every target of the project.

if(KY_SANITIZE STREQUAL "address")
    set(KY_SANITIZE_FLAGS -fsanitize=address -fno-omit-frame-pointer)
elseif(KY_SANITIZE STREQUAL "thread")
    set(KY_SANITIZE_FLAGS -fsanitize=thread)
elseif(KY_SANITIZE STREQUAL "undefined")
    # Float-to-int conversions out of range are undefined too, but neither
    # compiler checks them under "undefined" alone.
    set(KY_SANITIZE_FLAGS -fsanitize=undefined,float-cast-overflow
        -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
elseif(NOT KY_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KY_SANITIZE must be empty, address, thread or undefined")
endif()
if(KY_SANITIZE_FLAGS)
    # -O1 as the sanitizers advise, and line tables only: their reports need
    # no more, and the build takes far less time than at -O2 -g.
    add_compile_options(${KY_SANITIZE_FLAGS} -O1 -g1)
    add_link_options(${KY_SANITIZE_FLAGS})
endif()

# The fuzz build: every target carries libFuzzer's coverage hooks and the
# address and undefined-behaviour checks; only the fuzz targets link the
# fuzzer's main (fuzz/CMakeLists.txt).
if(KY_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KY_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    if(NOT KY_SANITIZE STREQUAL "")
        message(FATAL_ERROR "KY_FUZZ brings its own sanitizers: leave KY_SANITIZE empty")
    endif()
    set(KY_FUZZ_SANITIZERS address,undefined,float-cast-overflow)
    add_compile_options(-fsanitize=fuzzer-no-link,${KY_FUZZ_SANITIZERS}
        -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${KY_FUZZ_SANITIZERS})
endif()

set(KY_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)

# Applies the project's warning policy to one of its own targets. Third-party
# headers come in through imported targets and count as system headers, so
# only our code is held to it.
function(ky_project_target target)
    target_compile_options(${target} PRIVATE ${KY_WARNING_FLAGS})
    if(KY_WARNINGS_FATAL)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
