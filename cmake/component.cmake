# pelmor_component(NAME [DEPS targets...]): the library pelmor_NAME from src/NAME/*.cpp.
# Headers are included as "NAME/header.h" from src/.
function(pelmor_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(pelmor_${name} STATIC ${srcs})
  target_include_directories(pelmor_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(pelmor_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  pelmor_warnings(pelmor_${name})
endfunction()

# pelmor_tests(NAME [DEPS targets...]): one test binary from tests/NAME/*_test.cpp.
function(pelmor_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  add_executable(${name}_tests ${srcs})
  target_link_libraries(${name}_tests PRIVATE pelmor_${name} ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
    PELMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PELMOR_SHARED_DIR="${PELMOR_SHARED_DIR}"
    PELMOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  pelmor_warnings(${name}_tests)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES TIMEOUT 600)
endfunction()

function(pelmor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PELMOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
