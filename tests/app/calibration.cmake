# The calibration job on photos rendered through a known lens.
add_executable(tst_calibration ${CMAKE_CURRENT_LIST_DIR}/tst_calibration.cpp)
target_link_libraries(tst_calibration PRIVATE mirelta_calib mirelta_testsupport Qt6::Test)
mirelta_warnings(tst_calibration)
add_test(NAME app.calibration COMMAND tst_calibration)
set_tests_properties(app.calibration PROPERTIES TIMEOUT 900)

# The choice of a photo's lens correction and K, with the installed lens database.
add_executable(tst_photolens ${CMAKE_CURRENT_LIST_DIR}/tst_photolens.cpp)
target_link_libraries(tst_photolens PRIVATE mirelta_calib mirelta_testsupport Qt6::Test)
mirelta_warnings(tst_photolens)
add_test(NAME app.photolens COMMAND tst_photolens)
# Full stacks on allocation, so that the suppression can see lensfun's frame.
set_tests_properties(app.photolens PROPERTIES ENVIRONMENT
    "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lensfun-lsan.supp")

# The calibration against OpenCV's own pipeline on the same rendered photos.
add_executable(tst_calibrationopencv ${CMAKE_CURRENT_LIST_DIR}/tst_calibrationopencv.cpp)
target_link_libraries(tst_calibrationopencv PRIVATE mirelta_calib mirelta_opencv mirelta_testsupport Qt6::Test)
mirelta_warnings(tst_calibrationopencv)
add_test(NAME app.calibrationopencv COMMAND tst_calibrationopencv)
set_tests_properties(app.calibrationopencv PROPERTIES TIMEOUT 900)
