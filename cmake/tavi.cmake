# Helpers through which each folder registers its sources and tests.
#
#   tavi_sources(PURE a.cpp ... WIN b.cpp ... SEAM c.cpp ... NATIVE d.cpp ...)
#       PURE:   needs no Windows header; built in both trees (library tavi_pure).
#       WIN:    Windows only; built into the library tavi_win.
#       SEAM:   the threaded core over the sync seam (tavi/core/sync: locks,
#               events, worker threads, clock), which is Win32 under Windows
#               and the standard library elsewhere: built into tavi_win under
#               Windows and natively into the library tavi_seam.
#       NATIVE: the standard-library side of the seam (tavi_seam only).
#   tavi_unit_test(name [PURE|SEAM] SOURCES t.cpp ... [LIBS ...] [TIMEOUT s])
#       A GoogleTest program. PURE tests build and run in both trees (natively
#       under the sanitizers, and under Wine); SEAM tests too, natively against
#       tavi_seam; the others only under Wine.
#
# The ThreadSanitizer tree (TAVI_TSAN, build/tsan) builds only the SEAM tests
# and the modules of TAVI_TSAN_MODULES they need.
set(TAVI_TSAN_MODULES
    tavi/core/frame tavi/core/queue tavi/core/settings tavi/core/medium tavi/core/medium/ecat tavi/core/msgbox
    tavi/core/sync tavi/core/link)

function(tavi_sources)
    cmake_parse_arguments(A "" "" "PURE;WIN;SEAM;NATIVE" ${ARGN})
    if(TAVI_TSAN)
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT folder IN_LIST TAVI_TSAN_MODULES)
            return()
        endif()
    endif()
    foreach(f ${A_PURE})
        get_filename_component(abs ${f} ABSOLUTE)
        set_property(GLOBAL APPEND PROPERTY TAVI_PURE_SOURCES ${abs})
    endforeach()
    if(TAVI_WINDOWS)
        foreach(f ${A_WIN} ${A_SEAM})
            get_filename_component(abs ${f} ABSOLUTE)
            set_property(GLOBAL APPEND PROPERTY TAVI_WIN_SOURCES ${abs})
        endforeach()
    else()
        foreach(f ${A_SEAM} ${A_NATIVE})
            get_filename_component(abs ${f} ABSOLUTE)
            set_property(GLOBAL APPEND PROPERTY TAVI_SEAM_SOURCES ${abs})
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
    elseif(NOT TAVI_FUZZ)
        get_property(seam GLOBAL PROPERTY TAVI_SEAM_SOURCES)
        find_package(Threads REQUIRED)
        add_library(tavi_seam STATIC ${seam})
        target_link_libraries(tavi_seam PUBLIC tavi_pure Threads::Threads)
    endif()
endfunction()

function(tavi_unit_test name)
    cmake_parse_arguments(A "PURE;SEAM" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT TAVI_TESTS OR (NOT A_PURE AND NOT A_SEAM AND NOT TAVI_WINDOWS) OR (TAVI_TSAN AND NOT A_SEAM))
        return()
    endif()
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 300)
    endif()
    add_executable(${name} ${A_SOURCES})
    if(A_PURE)
        target_link_libraries(${name} PRIVATE tavi_pure gtest_main ${A_LIBS})
    elseif(A_SEAM AND NOT TAVI_WINDOWS)
        target_link_libraries(${name} PRIVATE tavi_seam gtest_main ${A_LIBS})
    else()
        target_link_libraries(${name} PRIVATE tavi_win gtest_main ${A_LIBS})
    endif()
    target_compile_definitions(${name} PRIVATE TAVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
endfunction()
