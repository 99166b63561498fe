# What the build asks of the platform, checked at configure time rather than
# assumed: optional packages, sanitizers and static linking.
include(CheckCXXSourceCompiles)

# Finds package when mode is AUTO or ON and sets out_var to whether the part
# that needs it is built. ON makes a missing package a configure error that
# names how to get it; AUTO says in one line that the part is left out.
function(demos_find_optional package mode out_var name how_to_get when_missing)
    set(${out_var} FALSE PARENT_SCOPE)
    if(NOT mode)
        return()
    endif()
    find_package(${package} QUIET)
    if(${package}_FOUND)
        set(${out_var} TRUE PARENT_SCOPE)
    elseif(mode STREQUAL "AUTO")
        message(STATUS "${name} not found: ${when_missing} (${how_to_get})")
    else()
        message(FATAL_ERROR "This build needs ${name}, which was not found (${how_to_get}).")
    endif()
endfunction()

# Stops configure unless the compiler can build and link with AddressSanitizer
# and UndefinedBehaviorSanitizer.
function(demos_require_sanitizers)
    if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
        message(FATAL_ERROR "DEMOS_SANITIZE needs AddressSanitizer and UndefinedBehaviorSanitizer, "
            "and ${CMAKE_CXX_COMPILER_ID} has no UndefinedBehaviorSanitizer: use GCC or Clang")
    endif()
    set(CMAKE_REQUIRED_FLAGS "-fsanitize=address,undefined")
    set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=address,undefined")
    check_cxx_source_compiles("int main() { return 0; }" DEMOS_HAVE_SANITIZERS)
    if(NOT DEMOS_HAVE_SANITIZERS)
        message(FATAL_ERROR "DEMOS_SANITIZE is on, but ${CMAKE_CXX_COMPILER} cannot build and link "
            "with -fsanitize=address,undefined here")
    endif()
endfunction()

# Gives the programs a static link where one works. MSVC links its static
# runtime instead, for every target of the tree (see CMakeLists.txt).
function(demos_choose_static_link options_target)
    if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
        set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>" PARENT_SCOPE)
        message(STATUS "Static link: the programs link the static C and C++ runtime")
        return()
    endif()
    if(APPLE)
        message(STATUS "Static link: not possible on Apple platforms; the programs are linked dynamically")
        return()
    endif()
    set(CMAKE_REQUIRED_LINK_OPTIONS "-static")
    check_cxx_source_compiles([[
        #include <iostream>
        int main() { std::cout << 1 << std::endl; return 0; }
    ]] DEMOS_CAN_LINK_STATICALLY)
    if(DEMOS_CAN_LINK_STATICALLY)
        target_link_options(${options_target} INTERFACE -static)
        message(STATUS "Static link: the programs are linked statically")
    else()
        message(STATUS "Static link: not possible with this toolchain; the programs are linked dynamically")
    endif()
endfunction()
