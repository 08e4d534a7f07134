# find_package(featdist) gives the imported target featdist::featdist: the static library and
# its public headers, <featdist/featdist.h>.
include("${CMAKE_CURRENT_LIST_DIR}/featdistTargets.cmake")
