# The calibration's pattern search against OpenCV's own calls on the full-size photos.
add_executable(bench_app_calibration ${CMAKE_CURRENT_LIST_DIR}/bench_calibration.cpp)
target_link_libraries(bench_app_calibration PRIVATE mirelta_calib mirelta_opencv mirelta_benchsupport Qt6::Gui)
mirelta_warnings(bench_app_calibration)
