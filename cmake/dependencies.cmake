# Every library and outside program that the build uses, found once here
# (Debian 12 packages, scripts/install-deps.sh) and used by the folders
# through these imported targets:
#
#   Threads::Threads                     always
#   Sorapika::mpfr                       always: MPFR (libmpfr-dev), with its header
#   Sorapika::gmp, Sorapika::gmpxx       always: GMP and its C++ classes (libgmp-dev)
#   Sorapika::mpfi                       always: MPFI (libmpfi-dev), the tests' interval oracle
#   GTest::gtest, GTest::gtest_main      always (libgtest-dev)
#   ZLIB::ZLIB                           with Qt; without Qt where it is installed
#                                        (the ThreadSanitizer build has it, a cross
#                                        build may not)
#   PNG::PNG                             wherever zlib is (libpng-dev)
#   Qt6::Core, Qt6::Gui, Qt6::Widgets,   with Qt (SORAPIKA_WITH_QT)
#   Qt6::Test
#   Python3::Interpreter                 with Qt (the window's end-to-end test)
#   benchmark::benchmark                 with the benchmarks (SORAPIKA_WITH_BENCH)
find_package(Threads REQUIRED)

# MPFR converts the number texts and is the tests' oracle; GMP's rationals
# are the zoom path's exact frames.
find_path(SORAPIKA_MPFR_INCLUDE mpfr.h REQUIRED)
find_library(SORAPIKA_MPFR_LIBRARY mpfr REQUIRED)
find_library(SORAPIKA_GMP_LIBRARY gmp REQUIRED)
find_library(SORAPIKA_GMPXX_LIBRARY gmpxx REQUIRED)
add_library(Sorapika::gmp UNKNOWN IMPORTED)
set_target_properties(Sorapika::gmp PROPERTIES IMPORTED_LOCATION ${SORAPIKA_GMP_LIBRARY})
add_library(Sorapika::gmpxx UNKNOWN IMPORTED)
set_target_properties(Sorapika::gmpxx PROPERTIES IMPORTED_LOCATION ${SORAPIKA_GMPXX_LIBRARY}
                      INTERFACE_LINK_LIBRARIES Sorapika::gmp)
add_library(Sorapika::mpfr UNKNOWN IMPORTED)
set_target_properties(Sorapika::mpfr PROPERTIES IMPORTED_LOCATION ${SORAPIKA_MPFR_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${SORAPIKA_MPFR_INCLUDE}
                      INTERFACE_LINK_LIBRARIES Sorapika::gmp
                      # Its folder as the engine has always named it (-I, not
                      # -isystem; the assembly files see it too).
                      SYSTEM OFF)

# MPFI's intervals are the deep tests' rigorous oracle (the tests only).
find_path(SORAPIKA_MPFI_INCLUDE mpfi.h REQUIRED)
find_library(SORAPIKA_MPFI_LIBRARY mpfi REQUIRED)
add_library(Sorapika::mpfi UNKNOWN IMPORTED)
set_target_properties(Sorapika::mpfi PROPERTIES IMPORTED_LOCATION ${SORAPIKA_MPFI_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${SORAPIKA_MPFI_INCLUDE}
                      INTERFACE_LINK_LIBRARIES Sorapika::mpfr)

find_package(GTest REQUIRED)

# The renderer's PNG files are deflated by zlib; the tests read them back
# with libpng.
if(SORAPIKA_WITH_QT)
  find_package(ZLIB REQUIRED)
else()
  find_package(ZLIB)
endif()
if(SORAPIKA_WITH_QT OR ZLIB_FOUND)
  find_package(PNG REQUIRED)
endif()

if(SORAPIKA_WITH_QT)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test)
  find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)
endif()

if(SORAPIKA_WITH_BENCH)
  find_package(benchmark REQUIRED)
endif()
