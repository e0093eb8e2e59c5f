# The Python package's extension (brisko_crf._core, over the shared library)
# and its pytest suite, for Debian's Python, where pybind11, pytest and
# scikit-learn are installed. Without pybind11 or pytest nothing is built and
# the suite is skipped.
find_program(BRISKO_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(BRISKO_PYTHON NAMES python3)
if(NOT BRISKO_PYTHON)
  message(STATUS "Python package: no python3, skipped")
  return()
endif()
set(PYTHON_EXECUTABLE ${BRISKO_PYTHON})
find_package(pybind11 CONFIG QUIET)
execute_process(COMMAND ${BRISKO_PYTHON} -c "import pytest" RESULT_VARIABLE BRISKO_NO_PYTEST OUTPUT_QUIET ERROR_QUIET)
if(NOT pybind11_FOUND OR BRISKO_NO_PYTEST)
  message(STATUS "Python package: pybind11 or pytest missing for ${BRISKO_PYTHON}, skipped")
  return()
endif()

# build/python/brisko_crf: the package's modules and the extension.
file(GLOB BRISKO_PY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/src/*.cpp)
pybind11_add_module(brisko_py_core MODULE ${BRISKO_PY_SOURCES})
set_target_properties(brisko_py_core PROPERTIES OUTPUT_NAME _core
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python/brisko_crf)
target_link_libraries(brisko_py_core PRIVATE brisko_crf)
add_custom_target(brisko_py_package ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/python/brisko_crf ${CMAKE_BINARY_DIR}/python/brisko_crf
  DEPENDS brisko_py_core)

# One test per test file, so that they run side by side.
file(GLOB BRISKO_PY_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/tests/test_*.py)
foreach(test_file ${BRISKO_PY_TESTS})
  get_filename_component(name ${test_file} NAME_WE)
  add_test(NAME Python.${name}
    COMMAND ${BRISKO_PYTHON} -m pytest -q -p no:cacheprovider ${test_file}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(Python.${name} PROPERTIES ENVIRONMENT
    "PYTHONDONTWRITEBYTECODE=1;PYTHONPATH=${CMAKE_BINARY_DIR}/python;BRISKO_SOURCE_DIR=${CMAKE_SOURCE_DIR};BRISKO_CLI=$<TARGET_FILE:brisko-crf>")
endforeach()
