# CFuseMount, for the tests and the benchmarks alike: include this file where it is needed.
if(NOT TARGET kelvane_fuse_mount)
  add_library(kelvane_fuse_mount STATIC
    ${PROJECT_SOURCE_DIR}/tests/support/FuseMount.h
    ${PROJECT_SOURCE_DIR}/tests/support/FuseMount.cpp
  )
  target_include_directories(kelvane_fuse_mount PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kelvane_fuse_mount PRIVATE kelvane_warnings)
endif()
