# find_package(quorix_scaler CONFIG) gives the imported target quorix::scaler:
# the shared library with the directory of quorix_scaler.h.
include(${CMAKE_CURRENT_LIST_DIR}/quorix_scalerTargets.cmake)
