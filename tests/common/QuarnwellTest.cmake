# quarnwell_test(<name> QT|PLAIN libs...): one GoogleTest executable from every .cpp of the
# calling folder. QT tests get a QApplication main and run offscreen.
function(quarnwell_test name kind)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(kind STREQUAL "QT")
    add_executable(${name} ${sources} ${CMAKE_SOURCE_DIR}/tests/common/QtTestMain.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN} Qt6::Widgets Qt6::Test GTest::gtest)
  else()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    QUARNWELL_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    QUARNWELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUARNWELL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
