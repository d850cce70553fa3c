# One static library per folder, each with the shared precompiled header list.
set(TARVIX_PCH_HEADERS
  <QtCore/QString> <QtCore/QVariant> <QtCore/QHash> <QtCore/QList>
  <QtCore/QDateTime> <QtWidgets/QWidget> <QtWidgets/QDialog>
  <memory> <string> <vector> <functional> <mutex>)

# In a unity build a library compiles only a batch or two, so a precompiled
# header of its own would cost about as much as it saves: the header is built
# once, in a small target of its own, and every library reuses it (so does
# every library in the fast build, whose flags are the same for all).
set(TARVIX_SHARED_PCH OFF)
if(TARVIX_FAST_BUILD OR TARVIX_UNITY)
  set(TARVIX_SHARED_PCH ON)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/tarvix_pch.cpp
    CONTENT "// The shared precompiled header's own translation unit.\n")
  add_library(tarvix_pch STATIC ${PROJECT_BINARY_DIR}/generated/tarvix_pch.cpp)
  target_link_libraries(tarvix_pch PRIVATE Qt6::Widgets)
  target_precompile_headers(tarvix_pch PRIVATE ${TARVIX_PCH_HEADERS})
endif()

function(tarvix_precompiled_headers target)
  if(TARVIX_SHARED_PCH)
    target_precompile_headers(${target} REUSE_FROM tarvix_pch)
  else()
    target_precompile_headers(${target} PRIVATE ${TARVIX_PCH_HEADERS})
  endif()
endfunction()

function(tarvix_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  tarvix_precompiled_headers(${name})
endfunction()
