# find_package(featdist) gives two imported targets with the public header
# <featdist/featdist.h>: featdist::featdist, the shared library, and featdist::featdist_static,
# the static one (which also needs the C++ runtime: link it with a C++ compiler, or add
# stdc++ and m).
include("${CMAKE_CURRENT_LIST_DIR}/featdistTargets.cmake")
if(TARGET featdist::featdist_static)
  set_property(TARGET featdist::featdist_static APPEND PROPERTY INTERFACE_LINK_LIBRARIES stdc++ m)
endif()
