# Builds for the web with Emscripten, wherever it is installed: Debian's and
# Ubuntu's package (apt-get install emscripten), or an emsdk found through
# EMSDK or the em-config on PATH. This file only finds Emscripten's own
# toolchain file and includes it.
set(demos_emscripten_roots "$ENV{EMSCRIPTEN}")
if(DEFINED ENV{EMSDK})
    list(APPEND demos_emscripten_roots "$ENV{EMSDK}/upstream/emscripten")
endif()
find_program(demos_em_config em-config)
if(demos_em_config)
    execute_process(COMMAND "${demos_em_config}" EMSCRIPTEN_ROOT
        OUTPUT_VARIABLE demos_em_config_root OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    list(APPEND demos_emscripten_roots "${demos_em_config_root}")
endif()
list(APPEND demos_emscripten_roots /usr/share/emscripten /usr/lib/emscripten)

foreach(root IN LISTS demos_emscripten_roots)
    if(root AND EXISTS "${root}/cmake/Modules/Platform/Emscripten.cmake")
        set(demos_emscripten_root "${root}")
        break()
    endif()
endforeach()
if(NOT demos_emscripten_root)
    message(FATAL_ERROR "The web build needs Emscripten, which was not found "
        "(on Debian and Ubuntu: apt-get install emscripten; elsewhere install the emsdk and set EMSDK).")
endif()

# Debian's Emscripten takes the JavaScript packages it runs while linking
# (acorn) from Debian's own folder of node modules, which node does not search
# unless NODE_PATH says so; configure's checks and every link get it here.
if(EXISTS /usr/share/nodejs/acorn AND NOT "$ENV{NODE_PATH}" MATCHES "/usr/share/nodejs")
    if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
        set(ENV{NODE_PATH} "/usr/share/nodejs:$ENV{NODE_PATH}")
    else()
        set(ENV{NODE_PATH} /usr/share/nodejs)
    endif()
endif()
if(DEFINED ENV{NODE_PATH})
    set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env "NODE_PATH=$ENV{NODE_PATH}")
    set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env "NODE_PATH=$ENV{NODE_PATH}")
endif()

include("${demos_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
