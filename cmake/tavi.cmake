# Helpers through which each folder registers its sources and tests.
#
#   tavi_sources(PURE a.cpp ... WIN b.cpp ...)
#       PURE: needs no Windows header; built in both trees (library tavi_pure).
#       WIN:  Windows only; built into the library tavi_win.
#   tavi_unit_test(name [PURE] SOURCES t.cpp ... [LIBS ...] [TIMEOUT s])
#       A GoogleTest program. PURE tests build and run in both trees (natively
#       under the sanitizers, and under Wine); the others only under Wine.

function(tavi_sources)
    cmake_parse_arguments(A "" "" "PURE;WIN" ${ARGN})
    foreach(f ${A_PURE})
        get_filename_component(abs ${f} ABSOLUTE)
        set_property(GLOBAL APPEND PROPERTY TAVI_PURE_SOURCES ${abs})
    endforeach()
    if(TAVI_WINDOWS)
        foreach(f ${A_WIN})
            get_filename_component(abs ${f} ABSOLUTE)
            set_property(GLOBAL APPEND PROPERTY TAVI_WIN_SOURCES ${abs})
        endforeach()
    endif()
endfunction()

function(tavi_finish_libraries)
    get_property(pure GLOBAL PROPERTY TAVI_PURE_SOURCES)
    add_library(tavi_pure STATIC ${pure})
    target_include_directories(tavi_pure PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
    if(TAVI_WINDOWS)
        get_property(win GLOBAL PROPERTY TAVI_WIN_SOURCES)
        add_library(tavi_win STATIC ${win})
        target_link_libraries(tavi_win PUBLIC tavi_pure
            user32 gdi32 comctl32 comdlg32 advapi32 shell32 ws2_32 winmm)
    endif()
endfunction()

function(tavi_unit_test name)
    cmake_parse_arguments(A "PURE" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT TAVI_TESTS OR (NOT A_PURE AND NOT TAVI_WINDOWS))
        return()
    endif()
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 300)
    endif()
    add_executable(${name} ${A_SOURCES})
    if(A_PURE)
        target_link_libraries(${name} PRIVATE tavi_pure gtest_main ${A_LIBS})
    else()
        target_link_libraries(${name} PRIVATE tavi_win gtest_main ${A_LIBS})
    endif()
    target_compile_definitions(${name} PRIVATE TAVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
endfunction()
