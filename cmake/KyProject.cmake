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
    add_compile_options(${KY_SANITIZE_FLAGS})
    add_link_options(${KY_SANITIZE_FLAGS})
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
