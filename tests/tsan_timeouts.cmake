# Read by ctest after the discovered tests (ThreadSanitizer build only):
# three times the release limit of every test.
if(ondrix_tests_TESTS)
  set_tests_properties(${ondrix_tests_TESTS} PROPERTIES TIMEOUT 360)
endif()
