# The web build (the `web` preset, with Emscripten): the three programs built
# to WebAssembly, and beside them in site/ a static page that runs them next
# to their own source. Every web-only setting lives here.

# A WebAssembly program has no dynamic loader to avoid, and the tests and the
# benchmark start native processes: none of them belongs in this build.
foreach(setting IN ITEMS DEMOS_STATIC_LINK BUILD_TESTING DEMOS_BUILD_BENCHMARKS)
    if(${setting})
        message(STATUS "Web build: ${setting} does not apply to WebAssembly and is ignored")
    endif()
    set(${setting} OFF)
endforeach()

set(demos_site_dir "${PROJECT_BINARY_DIR}/site")

# The page's npm packages (CodeMirror, and esbuild and the Closure compiler
# that build it), pinned by web/package-lock.json, are installed into
# web/node_modules by npm ci when they are missing or older than the lock.
find_program(DEMOS_NPM NAMES npm)
if(NOT DEMOS_NPM)
    message(FATAL_ERROR "Web build: npm is missing; install Node.js with npm (Debian: apt-get install npm)")
endif()
set(demos_web_packages_stamp "${PROJECT_SOURCE_DIR}/web/node_modules/.package-lock.json")
if(NOT EXISTS "${demos_web_packages_stamp}"
        OR "${PROJECT_SOURCE_DIR}/web/package-lock.json" IS_NEWER_THAN "${demos_web_packages_stamp}")
    message(STATUS "Web build: installing the page's npm packages (npm ci in web/)")
    execute_process(COMMAND "${DEMOS_NPM}" ci --no-audit --no-fund
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/web" RESULT_VARIABLE demos_npm_result)
    if(NOT demos_npm_result EQUAL 0)
        message(FATAL_ERROR "Web build: npm ci in web/ failed (${demos_npm_result})")
    endif()
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/web/package-lock.json")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "$<1:${demos_site_dir}>")

set(demos_web_dir "${PROJECT_SOURCE_DIR}/web")
set(demos_web_library "${demos_web_dir}/standard_streams.js")
set(demos_web_node_start "${demos_web_dir}/run_under_node.js")
find_program(DEMOS_NODE NAMES node nodejs REQUIRED)

# What every program is linked with. The programs wait in std::cin, which in a
# page means waiting for the person: Asyncify lets the read that
# standard_streams.js supplies return later. Each program is a factory
# (MODULARIZE) so that the page can start it afresh for every run, and
# run_under_node.js starts it at once when node runs the file.
add_library(demos_web_options INTERFACE)
target_link_options(demos_web_options INTERFACE
    -Oz
    -flto
    -sMALLOC=emmalloc
    -sASYNCIFY
    -sASYNCIFY_IMPORTS=wasi_snapshot_preview1.fd_read
    -sEXIT_RUNTIME
    -sFILESYSTEM=0
    -sENVIRONMENT=web,node
    -sMODULARIZE
    -sEXPORTED_RUNTIME_METHODS=ccall
    "--js-library=${demos_web_library}"
    "--extern-post-js=${demos_web_node_start}")

# What call_recorder.js needs of each program comes from the link alone, the
# C++ staying what the native build compiles: the names of the functions it
# watches (--profiling-funcs keeps the name section, which the build then cuts
# down to those few), and the functions that the page calls itself (for
# Chosen_Order, its sort, on the learner's own numbers), kept as exports. The
# program catalogue says both (web/page/core/program_catalogue.js); what
# Asyncify leaves out is read from it here, at configure, and the exports'
# symbols from the compiled objects, at each link (demos_web_exports).
set(demos_web_catalogue "${demos_web_dir}/page/core/program_catalogue.js")
set(demos_web_catalogue_tool "${demos_web_dir}/tools/catalogue_for_cmake.js")
set(demos_web_catalogue_cmake "${PROJECT_BINARY_DIR}/program_catalogue.cmake")
execute_process(COMMAND "${DEMOS_NODE}" "${demos_web_catalogue_tool}" "${demos_web_catalogue_cmake}"
    RESULT_VARIABLE demos_catalogue_result)
if(NOT demos_catalogue_result EQUAL 0)
    message(FATAL_ERROR "Web build: the program catalogue could not be read (${demos_catalogue_result})")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${demos_web_catalogue}" "${demos_web_catalogue_tool}")
include("${demos_web_catalogue_cmake}")

# Exports from target's link main, exit and the functions that the page calls
# in program. Their symbols are read just before the link from the objects of
# target and of the static libraries it links, by nm, which lists each symbol
# and its demangled text (web/tools/exported_symbols.js): a signature of the
# catalogue that no object defines stops the build there, named. Called in
# target's own folder (demos_add_program). Emscripten's emnm runs the llvm-nm
# of emcc's own LLVM, which reads the objects that link-time optimisation
# leaves as bitcode.
find_program(DEMOS_WEB_NM NAMES emnm HINTS "${EMSCRIPTEN_ROOT_PATH}" REQUIRED
    DOC "The nm that reads the web build's objects")
function(demos_web_exports target program)
    set(files "$<TARGET_OBJECTS:${target}>")
    get_target_property(libraries ${target} LINK_LIBRARIES)
    foreach(library IN LISTS libraries)
        if(TARGET ${library})
            get_target_property(type ${library} TYPE)
            if(type STREQUAL "STATIC_LIBRARY")
                list(APPEND files "$<TARGET_FILE:${library}>")
            endif()
        endif()
    endforeach()
    set(tool "${demos_web_dir}/tools/exported_symbols.js")
    set(symbols "${PROJECT_BINARY_DIR}/${target}.exports.txt")
    add_custom_command(TARGET ${target} PRE_LINK
        COMMAND "${DEMOS_NODE}" "${tool}" "${DEMOS_WEB_NM}" ${program} "${symbols}" --symbol=_main --symbol=_exit ${files}
        COMMENT "Reading the symbols that ${target} exports from its objects" VERBATIM COMMAND_EXPAND_LISTS)
    target_link_options(${target} PRIVATE "-sEXPORTED_FUNCTIONS=@${symbols}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${tool}" "${demos_web_catalogue}")
endfunction()

# Appends to out_var the files that target is compiled from: its sources, the
# sources of the libraries it links, and the header beside each source.
function(demos_web_collect_sources target out_var)
    set(files ${${out_var}})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE)
            list(APPEND files "${source}")
            cmake_path(REPLACE_EXTENSION source LAST_ONLY .hpp OUTPUT_VARIABLE header)
            if(EXISTS "${header}")
                list(APPEND files "${header}")
            endif()
        endforeach()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    foreach(library IN LISTS libraries)
        if(TARGET ${library})
            demos_web_collect_sources(${library} files)
        endif()
    endforeach()
    list(REMOVE_DUPLICATES files)
    set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# Copies file into the site as destination, as part of the build.
function(demos_web_copy file destination outputs_var)
    add_custom_command(OUTPUT "${demos_site_dir}/${destination}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${file}" "${demos_site_dir}/${destination}"
        DEPENDS "${file}"
        COMMENT "Copying ${destination} into the site" VERBATIM)
    set(${outputs_var} ${${outputs_var}} "${demos_site_dir}/${destination}" PARENT_SCOPE)
endfunction()

# Run once every program is known: links each with the web options, copies
# the page and each program's sources into the site, and writes sources.json,
# which tells the page the files of each program, its main file first.
function(demos_web_site)
    get_property(programs GLOBAL PROPERTY DEMOS_PROGRAMS)
    # Link-time optimisation and Emscripten's small allocator (the programs
    # hardly allocate) take about 5 KB off each program as the page loads it.
    # Full LTO, as Debian's Emscripten holds no system libraries for thin LTO.
    target_compile_options(demos_build_options INTERFACE -flto)
    set(outputs)
    set(manifest)
    set(all_sources)
    foreach(program IN LISTS programs)
        target_link_libraries(${program} PRIVATE demos_web_options)
        target_link_options(${program} PRIVATE "-sEXPORT_NAME=${program}" --profiling-funcs)
        set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS
            "${demos_web_library}" "${demos_web_node_start}" "${demos_web_catalogue}")
        demos_web_asyncify_remove(${program})
        # The name section is cut down in place once the program is linked
        # (a stamp records it), as the link writes the .wasm itself.
        set(names_stamp "${PROJECT_BINARY_DIR}/${program}.names.stamp")
        add_custom_command(OUTPUT "${names_stamp}"
            COMMAND "${DEMOS_NODE}" "${demos_web_dir}/tools/keep_function_names.js" "${demos_site_dir}/${program}.wasm"
            COMMAND "${CMAKE_COMMAND}" -E touch "${names_stamp}"
            DEPENDS ${program} "${demos_web_dir}/tools/keep_function_names.js" "${demos_web_dir}/page/core/name_section.js"
                "${demos_web_catalogue}"
            COMMENT "Keeping the watched function names of ${program}" VERBATIM)
        list(APPEND outputs "${names_stamp}")
        set(sources)
        demos_web_collect_sources(${program} sources)
        set(names)
        foreach(source IN LISTS sources)
            cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE name)
            list(APPEND names "\"${name}\"")
            list(APPEND all_sources "${name}")
        endforeach()
        list(JOIN names ", " names)
        list(APPEND manifest "  \"${program}\": [${names}]")
    endforeach()
    list(REMOVE_DUPLICATES all_sources)
    set(all_source_paths)
    foreach(name IN LISTS all_sources)
        list(APPEND all_source_paths "${PROJECT_SOURCE_DIR}/${name}")
        demos_web_copy("${PROJECT_SOURCE_DIR}/${name}" "source/${name}" outputs)
    endforeach()
    foreach(page_file IN ITEMS index.html style.css favicon.svg sort_view.css)
        demos_web_copy("${demos_web_dir}/${page_file}" "${page_file}" outputs)
    endforeach()
    # The guard that every learner's rule is linked with, compiled here by
    # the Clang that the page compiles rules with.
    add_custom_command(OUTPUT "${demos_site_dir}/rule_guard.o"
        COMMAND "${DEMOS_NODE}" "${demos_web_dir}/tools/compile_guard.js" "${demos_web_dir}/rule_guard.cpp"
            "${demos_site_dir}/rule_guard.o"
        DEPENDS "${demos_web_dir}/rule_guard.cpp" "${demos_web_dir}/tools/compile_guard.js"
            "${demos_web_dir}/page/worker/rule_compiler.js" "${demos_web_dir}/package-lock.json"
        COMMENT "Compiling the guard of the learner's rule" VERBATIM)
    list(APPEND outputs "${demos_site_dir}/rule_guard.o")
    # zstd takes a third off gzip's bytes, and with them 1.5 s off the first
    # compile on a 40 Mbit/s link; where its tool is missing, gzip serves.
    find_program(DEMOS_ZSTD NAMES zstd)
    if(DEMOS_ZSTD)
        set(demos_codec_default zstd)
    else()
        set(demos_codec_default gzip)
        message(STATUS "Web build: zstd was not found (Debian: apt-get install zstd); "
            "the compiler and the preambles travel with gzip, a third larger")
    endif()
    set(DEMOS_WEB_COMPILER_CODEC "${demos_codec_default}" CACHE STRING "How the compiler's files and the preambles are compressed in the site: gzip or zstd")
    # Each translation unit of the programs, compiled by that Clang as the
    # page compiles a learner's version, so that the page compiles only the
    # files a learner changed, with the preamble of each (its leading
    # includes, precompiled) and preambles.json; and each program linked
    # from those objects as the page links a version, into versions/ beside site/, which the
    # end-to-end suite runs under node (web/run_version_under_node.js).
    set(version_outputs)
    foreach(name IN LISTS all_sources)
        if(name MATCHES "\\.cpp$")
            cmake_path(GET name PARENT_PATH folder)
            cmake_path(GET name STEM stem)
            list(APPEND version_outputs "${demos_site_dir}/versions/${folder}/${stem}.o")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES version_outputs)
    list(APPEND version_outputs "${demos_site_dir}/versions/preambles.json")
    foreach(program IN LISTS programs)
        list(APPEND version_outputs "${PROJECT_BINARY_DIR}/versions/${program}.wasm"
            "${demos_site_dir}/versions/lines/${program}.wasm")
    endforeach()
    file(GLOB version_tools CONFIGURE_DEPENDS "${demos_web_dir}/page/worker/*.js")
    file(GLOB page_core_modules CONFIGURE_DEPENDS "${demos_web_dir}/page/core/*.js")
    add_custom_command(OUTPUT ${version_outputs}
        COMMAND "${DEMOS_NODE}" "${demos_web_dir}/tools/compile_versions.js" "${PROJECT_SOURCE_DIR}"
            "${demos_site_dir}" "${PROJECT_BINARY_DIR}/versions" "${DEMOS_WEB_COMPILER_CODEC}" "${DEMOS_ZSTD}"
        DEPENDS "${demos_web_dir}/tools/compile_versions.js" "${demos_web_dir}/tools/compress.js" ${version_tools} ${all_source_paths}
            "${demos_site_dir}/rule_guard.o" "${demos_site_dir}/sources.json" "${demos_web_dir}/package-lock.json"
        COMMENT "Compiling the programs' files as the page compiles a learner's version" VERBATIM)
    list(APPEND outputs ${version_outputs})
    # The exercises, each read as the page reads one and checked on the
    # site as the page checks an answer (its reference passes, its starting
    # code compiles), gathered into exercises.json for the page.
    file(GLOB exercise_files CONFIGURE_DEPENDS "${demos_web_dir}/exercises/*.json")
    add_custom_command(OUTPUT "${demos_site_dir}/exercises.json"
        COMMAND "${DEMOS_NODE}" "${demos_web_dir}/tools/check_exercises.js" "${demos_web_dir}/exercises" "${demos_site_dir}"
        DEPENDS "${demos_web_dir}/tools/check_exercises.js" "${demos_web_dir}/tools/exercise_checker.js" ${exercise_files}
            ${version_tools} ${version_outputs} ${page_core_modules} "${demos_site_dir}/rule_guard.o" "${demos_site_dir}/sources.json"
            ${programs}
        COMMENT "Checking the exercises on the site" VERBATIM)
    list(APPEND outputs "${demos_site_dir}/exercises.json")
    # Clang and LLD for the learner's rule, from the pinned @yowasp/clang, in
    # clang/ as they travel: its bundle.js as it is, which fetches the rest
    # from beside itself through the learner's Worker, each of the rest
    # compressed (DEMOS_WEB_COMPILER_CODEC), and transfer.json.
    set(clang_gen "${demos_web_dir}/node_modules/@yowasp/clang/gen")
    file(GLOB clang_files CONFIGURE_DEPENDS "${clang_gen}/*")
    if(NOT clang_files)
        message(FATAL_ERROR "Web build: web/node_modules holds no @yowasp/clang; run npm ci in web/")
    endif()
    set(suffix_gzip .gz)
    set(suffix_zstd .zst)
    set(clang_outputs "${demos_site_dir}/clang/transfer.json")
    foreach(clang_file IN LISTS clang_files)
        cmake_path(GET clang_file FILENAME name)
        if(name STREQUAL "bundle.js")
            list(APPEND clang_outputs "${demos_site_dir}/clang/${name}")
        else()
            list(APPEND clang_outputs "${demos_site_dir}/clang/${name}${suffix_${DEMOS_WEB_COMPILER_CODEC}}")
        endif()
    endforeach()
    add_custom_command(OUTPUT ${clang_outputs}
        COMMAND "${DEMOS_NODE}" "${demos_web_dir}/tools/pack_compiler.js" "${clang_gen}" "${demos_site_dir}/clang"
            "${DEMOS_WEB_COMPILER_CODEC}" "${DEMOS_ZSTD}"
        DEPENDS ${clang_files} "${demos_web_dir}/tools/pack_compiler.js" "${demos_web_dir}/tools/compress.js"
        COMMENT "Compressing the compiler of the learner's rule for the site" VERBATIM)
    list(APPEND outputs ${clang_outputs})
    # The site's notices: the project's licence, then those of what the
    # page carries (CodeMirror, and the compiler with what it brings).
    add_custom_command(OUTPUT "${demos_site_dir}/LICENSE"
        COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${demos_site_dir}/LICENSE"
            "-DINPUTS=${PROJECT_SOURCE_DIR}/LICENSE;${demos_web_dir}/third_party_notices.txt"
            -P "${PROJECT_SOURCE_DIR}/cmake/concatenate.cmake"
        DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE" "${demos_web_dir}/third_party_notices.txt"
            "${PROJECT_SOURCE_DIR}/cmake/concatenate.cmake"
        COMMENT "Writing the site's LICENSE" VERBATIM)
    list(APPEND outputs "${demos_site_dir}/LICENSE")
    # The page's modules, bundled: page.js and the chunk that holds CodeMirror
    # for the site, and the whole in one script for the single file.
    file(GLOB_RECURSE page_modules CONFIGURE_DEPENDS "${demos_web_dir}/page/*.js")
    set(page_bundles "${demos_site_dir}/page.js" "${demos_site_dir}/page.js.map"
        "${demos_site_dir}/page-code_view.js" "${demos_site_dir}/page-code_view.js.map"
        "${demos_site_dir}/own_rule_worker.js" "${demos_site_dir}/own_rule_worker.js.map")
    add_custom_command(OUTPUT ${page_bundles} "${PROJECT_BINARY_DIR}/page_whole.js"
        COMMAND "${DEMOS_NODE}" "${demos_web_dir}/tools/bundle_page.js"
            "${demos_site_dir}" "${PROJECT_BINARY_DIR}/page_whole.js"
        DEPENDS ${page_modules} "${demos_web_dir}/tools/bundle_page.js" "${demos_web_dir}/package-lock.json"
        COMMENT "Bundling the page's modules" VERBATIM)
    list(APPEND outputs ${page_bundles} "${PROJECT_BINARY_DIR}/page_whole.js")
    set(lines_file "${demos_site_dir}/watched_lines.json")
    add_custom_command(OUTPUT "${lines_file}"
        COMMAND "${DEMOS_NODE}" "${demos_web_dir}/tools/find_watched_lines.js" "${PROJECT_SOURCE_DIR}" "${lines_file}"
        DEPENDS "${demos_web_dir}/tools/find_watched_lines.js" "${demos_web_dir}/page/core/watched_lines.js"
            "${demos_web_catalogue}" ${all_source_paths}
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        COMMENT "Finding the watched lines of the sources" VERBATIM)
    list(APPEND outputs "${lines_file}")
    list(JOIN manifest ",\n" manifest)
    file(GENERATE OUTPUT "${demos_site_dir}/sources.json" CONTENT "{\n${manifest}\n}\n")
    add_custom_target(web_site ALL DEPENDS ${outputs})
    demos_web_single_file("${outputs}" "${programs}")
endfunction()

# The whole site in one page that works opened from disk, beside site/: made
# by web/single_file.js from what demos_web_site lays out, so that a file
# added to the site is carried without a change here.
function(demos_web_single_file site_files programs)
    set(single_file "${PROJECT_BINARY_DIR}/${PROJECT_NAME}.html")
    set(program_files)
    foreach(program IN LISTS programs)
        list(APPEND program_files "$<TARGET_FILE:${program}>")
    endforeach()
    add_custom_command(OUTPUT "${single_file}"
        COMMAND "${DEMOS_NODE}" "${demos_web_dir}/single_file.js" "${demos_site_dir}" "${single_file}"
            "--replace=page.js=${PROJECT_BINARY_DIR}/page_whole.js" --leave-out=page-code_view.js
            --leave-out=own_rule_worker.js --leave-out=rule_guard.o --leave-out=clang/
            --leave-out=versions/ --leave-out=exercises.json
        DEPENDS "${demos_web_dir}/single_file.js" ${site_files} "${demos_site_dir}/sources.json"
            ${programs} ${program_files}
        COMMENT "Making ${PROJECT_NAME}.html, the site in one file" VERBATIM)
    add_custom_target(web_single_file ALL DEPENDS "${single_file}")
    # The site's files are made by web_site's commands, which run there first.
    add_dependencies(web_single_file web_site)
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL demos_web_site)

# A plain C stdio version of Chosen_Order, linked as the programs are, that
# web/tests/benchmark.js measures them against. Built only when asked for
# (cmake --build --preset web --target chosen_order_stdio), never into the site.
enable_language(C)
add_executable(chosen_order_stdio EXCLUDE_FROM_ALL "${demos_web_dir}/bench/chosen_order_stdio.c")
set_target_properties(chosen_order_stdio PROPERTIES
    C_STANDARD 11
    C_STANDARD_REQUIRED ON
    C_EXTENSIONS OFF
    RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
target_compile_options(chosen_order_stdio PRIVATE -Wall -Wextra -Wpedantic -Wconversion)
target_link_libraries(chosen_order_stdio PRIVATE demos_web_options)
target_link_options(chosen_order_stdio PRIVATE -sEXPORT_NAME=chosen_order_stdio -sEXPORTED_FUNCTIONS=_main,_exit)

# ---------------------------------------------------------------------------
# Size: what Asyncify instruments, the Closure compiler, and each program's
# floor. The programs, their floors and the C versions get what is set here.
# ---------------------------------------------------------------------------

# Asyncify leaves out what web/asyncify_remove.txt lists (it says why that
# is safe). emcc takes one name a line; the list's comments are left out here.
set(demos_web_asyncify_list "${demos_web_dir}/asyncify_remove.txt")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${demos_web_asyncify_list}")
file(STRINGS "${demos_web_asyncify_list}" demos_web_asyncify_patterns REGEX "^[^#]")
list(JOIN demos_web_asyncify_patterns "\n" demos_web_asyncify_patterns)
# Each C++ program gets the list with what it alone lacks an instrumented
# copy of (demos_web_asyncify_remove_NAME, above), as a name that matches
# nothing is a warning at every link. C++ links only: what C stdio names
# there, such as scanf, libc++ uses only on strings, while a C program's
# scanf waits for standard input.
function(demos_web_asyncify_remove program)
    set(patterns "${demos_web_asyncify_patterns}")
    if(DEFINED demos_web_asyncify_remove_${program})
        list(JOIN demos_web_asyncify_remove_${program} "\n" removed)
        string(APPEND patterns "\n${removed}")
    endif()
    set(response "${PROJECT_BINARY_DIR}/${program}.asyncify_remove.rsp")
    file(CONFIGURE OUTPUT "${response}" CONTENT "${patterns}\n" @ONLY)
    target_link_options(${program} PRIVATE "-sASYNCIFY_REMOVE=@${response}")
    set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS "${response}")
endfunction()

# The Closure compiler shortens the JavaScript of each program by a third
# (3.5 KB with gzip). Emscripten 3.1.6 needs the Closure of its own time,
# which web/package.json pins; Debian's is far older. Where npm could not
# install it for this platform, the build goes on, only larger.
find_program(DEMOS_CLOSURE_COMPILER google-closure-compiler
    HINTS "${demos_web_dir}/node_modules/.bin" NO_DEFAULT_PATH
    DOC "The Closure compiler that the web build minifies its JavaScript with")
if(DEMOS_CLOSURE_COMPILER)
    message(STATUS "Web build: JavaScript minified by the Closure compiler at ${DEMOS_CLOSURE_COMPILER}")
    # emcc finds it through its environment, given to every link.
    foreach(language IN ITEMS CXX C)
        if(NOT CMAKE_${language}_LINKER_LAUNCHER)
            set(CMAKE_${language}_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env)
        endif()
        list(APPEND CMAKE_${language}_LINKER_LAUNCHER "EM_CLOSURE_COMPILER=${DEMOS_CLOSURE_COMPILER}")
    endforeach()
    target_link_options(demos_web_options INTERFACE --closure=1)
    set_property(TARGET chosen_order_stdio PROPERTY C_LINKER_LAUNCHER ${CMAKE_C_LINKER_LAUNCHER})
else()
    message(STATUS "Web build: the Closure compiler is skipped, as web/node_modules has none "
        "for this platform; each program is 3.5 KB larger with gzip")
endif()

# NAME_floor: the program linked the same way but without Asyncify, so that
# it cannot wait for input; web/tests/benchmark.js measures the program
# against it. Built only when asked for, into bench/, never into the site.
# Link options come in the order of the libraries linked, and later settings
# win: linked last, this turns off what demos_web_options turns on. exit is
# what Asyncify's runtime brings along, and the page calls it.
add_library(demos_web_floor_options INTERFACE)
target_link_options(demos_web_floor_options INTERFACE -sASYNCIFY=0 -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=exit)
function(demos_web_floors)
    get_property(programs GLOBAL PROPERTY DEMOS_PROGRAMS)
    foreach(program IN LISTS programs)
        get_target_property(dir ${program} SOURCE_DIR)
        get_target_property(sources ${program} SOURCES)
        list(TRANSFORM sources PREPEND "${dir}/" REGEX "^[^/]")
        get_target_property(libraries ${program} LINK_LIBRARIES)
        get_target_property(link_depends ${program} LINK_DEPENDS)
        # The program's own exports too; not its name section, which the
        # site's copy keeps only a few bytes of.
        get_target_property(link_options ${program} LINK_OPTIONS)
        list(FILTER link_options EXCLUDE REGEX "^(--profiling-funcs|-sEXPORT_NAME=.*|-sEXPORTED_FUNCTIONS=.*|-sASYNCIFY_REMOVE=.*)$")
        set(floor ${program}_floor)
        add_executable(${floor} EXCLUDE_FROM_ALL ${sources})
        target_link_libraries(${floor} PRIVATE ${libraries} demos_web_floor_options)
        target_link_options(${floor} PRIVATE ${link_options} "-sEXPORT_NAME=${floor}")
        set_target_properties(${floor} PROPERTIES
            RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench"
            LINK_DEPENDS "${link_depends}")
        demos_web_exports(${floor} ${program})
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL demos_web_floors)

# Fixed_Order and Action_Table_Menu in C stdio, beside chosen_order_stdio
# above and built as it is, only when asked for.
foreach(peer IN ITEMS fixed_order_stdio action_table_menu_stdio)
    add_executable(${peer} EXCLUDE_FROM_ALL "${demos_web_dir}/bench/${peer}.c")
    set_target_properties(${peer} PROPERTIES
        C_STANDARD 11
        C_STANDARD_REQUIRED ON
        C_EXTENSIONS OFF
        RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
    target_compile_options(${peer} PRIVATE -Wall -Wextra -Wpedantic -Wconversion)
    target_link_libraries(${peer} PRIVATE demos_web_options)
    target_link_options(${peer} PRIVATE "-sEXPORT_NAME=${peer}" -sEXPORTED_FUNCTIONS=_main,_exit)
endforeach()
