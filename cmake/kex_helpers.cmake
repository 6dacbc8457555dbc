# cmake/kex_helpers.cmake - small helpers shared by the build's folders.

# GoogleTest from Debian's source package, built with the cross toolchain on demand.
set(KEX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
function(kex_use_gtest)
    if(NOT TARGET gtest)
        set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        add_subdirectory(${KEX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endif()
endfunction()

# kex_unit_test(name SOURCES ... LIBS ...): one GoogleTest program, one ctest entry, run under Wine.
function(kex_unit_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    kex_use_gtest()
    add_executable(${name} ${T_SOURCES})
    target_compile_options(${name} PRIVATE ${KEX_WARNINGS})
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
    add_test(NAME unit/${name} COMMAND ${name})
    set_tests_properties(unit/${name} PROPERTIES TIMEOUT 300)
endfunction()
