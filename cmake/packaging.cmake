# Archives of the installed programs, made by `cpack --preset release` (or
# windows-cross) after that preset's build. Each archive holds one folder,
# named as the archive, with bin/ and the programs in it, stripped, and
# README.md and LICENSE beside bin/.

# A normal install puts README.md and LICENSE where the platform keeps a
# package's documents; the archive, unpacked by hand, shows them at its top.
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documents)
install(FILES README.md LICENSE DESTINATION . COMPONENT archive_documents EXCLUDE_FROM_ALL)

# The web build's page in one file, carried beside them when DEMOS_WEB_PAGE
# names it: the release build itself needs no Emscripten, so the page is made
# by the web preset first (.ci/package does both).
set(DEMOS_WEB_PAGE "" CACHE FILEPATH "The web build's single-file page to install and archive, such as build/web/exchange_sort_demos.html (empty: none)")
if(DEMOS_WEB_PAGE)
    cmake_path(ABSOLUTE_PATH DEMOS_WEB_PAGE BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" NORMALIZE OUTPUT_VARIABLE demos_web_page)
    if(NOT EXISTS "${demos_web_page}")
        message(FATAL_ERROR "DEMOS_WEB_PAGE names ${demos_web_page}, which does not exist: "
            "make it first with cmake --workflow --preset web")
    endif()
    install(FILES "${demos_web_page}" DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documents)
    install(FILES "${demos_web_page}" DESTINATION . COMPONENT archive_documents EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the exchange_sort_demos authors")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# The platform in the name, as in exchange_sort_demos-1.0.0-Linux-x86_64.tar.gz.
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ ZIP)
endif()
set(CPACK_STRIP_FILES ON)
# The programs and the archive's copy of the documents, in one archive whose
# one top folder keeps an unpacked archive together.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME} archive_documents)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)

include(CPack)
