# The camera calibration job, with OpenCV's calib3d and imgproc behind it. Included from the top
# folder so that the window, the command line and the tests can all reach it; its own library
# keeps OpenCV out of everything that does not calibrate.

# Debian ships OpenCV's CMake package only with libopencv-dev; the calib3d and imgproc
# development packages alone bring the headers and libraries, so those serve when it is absent.
find_package(OpenCV QUIET COMPONENTS core imgproc calib3d features2d)
if(OpenCV_FOUND)
    add_library(mirelta_opencv INTERFACE)
    target_include_directories(mirelta_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(mirelta_opencv INTERFACE ${OpenCV_LIBS})
else()
    find_path(MIRELTA_OPENCV_INCLUDE opencv2/calib3d.hpp PATH_SUFFIXES opencv4 REQUIRED)
    find_library(MIRELTA_OPENCV_CORE opencv_core REQUIRED)
    find_library(MIRELTA_OPENCV_IMGPROC opencv_imgproc REQUIRED)
    find_library(MIRELTA_OPENCV_CALIB3D opencv_calib3d REQUIRED)
    # findCirclesGrid's default blob detector comes from features2d, which calib3d brings.
    find_library(MIRELTA_OPENCV_FEATURES2D opencv_features2d REQUIRED)
    add_library(mirelta_opencv INTERFACE)
    target_include_directories(mirelta_opencv SYSTEM INTERFACE ${MIRELTA_OPENCV_INCLUDE})
    target_link_libraries(mirelta_opencv INTERFACE
        ${MIRELTA_OPENCV_CALIB3D} ${MIRELTA_OPENCV_FEATURES2D} ${MIRELTA_OPENCV_IMGPROC} ${MIRELTA_OPENCV_CORE})
endif()

# OpenCV and the libraries it brings take longer to load than the window takes to start: its
# calls live in a module loaded on the first calibration.
add_library(mirelta_calibration_engine MODULE
    ${CMAKE_CURRENT_LIST_DIR}/calibrationengine.cpp ${CMAKE_CURRENT_LIST_DIR}/calibrationengine.h)
target_link_libraries(mirelta_calibration_engine PRIVATE mirelta_opencv)
mirelta_private_module(mirelta_calibration_engine mirelta-calibration)

# With it, the choice of a photo's lens correction and K, which needs the profiles and the
# lens database together.
add_library(mirelta_calib STATIC
    ${CMAKE_CURRENT_LIST_DIR}/calibration.cpp ${CMAKE_CURRENT_LIST_DIR}/calibration.h
    ${CMAKE_CURRENT_LIST_DIR}/photolens.cpp ${CMAKE_CURRENT_LIST_DIR}/photolens.h
    ${CMAKE_CURRENT_LIST_DIR}/reportlens.cpp ${CMAKE_CURRENT_LIST_DIR}/reportlens.h
)
target_include_directories(mirelta_calib PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mirelta_calib PUBLIC mirelta_files mirelta_image mirelta_lensdb Qt6::Gui)
target_compile_definitions(mirelta_calib PRIVATE
    MIRELTA_CALIBRATION_MODULE="$<TARGET_FILE_NAME:mirelta_calibration_engine>")
add_dependencies(mirelta_calib mirelta_calibration_engine)
mirelta_warnings(mirelta_calib)
# The open document chooses its photo's lens as the report does.
target_link_libraries(mirelta_app PUBLIC mirelta_calib)

# Its test and benchmark sit in tests/app and bench/app beside the document layer's.
if(BUILD_TESTING)
    include(${PROJECT_SOURCE_DIR}/tests/app/calibration.cmake)
endif()
if(BUILD_TESTING)
    include(${PROJECT_SOURCE_DIR}/bench/app/calibration.cmake)
endif()
