# One static library per folder, each with the shared precompiled header list.
set(TARVIX_PCH_HEADERS
  <QtCore/QString> <QtCore/QVariant> <QtCore/QHash> <QtCore/QList>
  <QtCore/QDateTime> <QtWidgets/QWidget> <QtWidgets/QDialog>
  <memory> <string> <vector> <functional> <mutex>)

function(tarvix_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  target_precompile_headers(${name} PRIVATE ${TARVIX_PCH_HEADERS})
endfunction()
