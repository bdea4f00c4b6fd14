# Precompiled headers: the standard library and Qt headers that nearly every unit includes are
# compiled once per build into a few shared sets, and every C++ target of the project reuses one
# (target_precompile_headers REUSE_FROM). Which set a target gets follows from what it links,
# directly or through other targets:
#   vorelin_pch_core          QtCore and the standard library (every library and program)
#   vorelin_pch_widgets       the same and Qt Widgets, for what links Qt6::Widgets
#   vorelin_pch_test          the core set and GoogleTest/GoogleMock, for test binaries
#   vorelin_pch_test_widgets  the test set and Qt Widgets, for window tests
# The sets are applied at the end of the top-level directory to every target that links
# vorelin_options (the project's shared flags; a header precompiled with other flags would not
# be usable), so new libraries, programs and tests get one without doing anything.
#
# A unit sees the set's headers even where it does not include them: write the includes a
# unit needs all the same. `-DVORELIN_PCH=OFF` builds without them, which shows a missing one.
option(VORELIN_PCH "Compile with precompiled headers of the standard library, Qt and GoogleTest" ON)

# ccache caches units that use a precompiled header only when told to ignore the macros and time
# stamps that a header precompiled elsewhere would not show it.
if(VORELIN_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  find_program(VORELIN_ENV_PROGRAM env REQUIRED)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VORELIN_ENV_PROGRAM}
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(VORELIN_PCH_CORE_HEADERS
  <algorithm> <array> <cmath> <cstdint> <cstdio> <cstring> <functional> <limits> <map> <memory>
  <mutex> <optional> <set> <stdexcept> <string> <string_view> <utility> <vector>
  <QBuffer> <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo>
  <QHash> <QIODevice> <QList> <QLocale> <QMap> <QObject> <QRegularExpression> <QSaveFile> <QSet>
  <QString> <QStringList> <QTemporaryDir> <QThread> <QVariant>)
set(VORELIN_PCH_WIDGETS_HEADERS
  <QAction> <QApplication> <QCheckBox> <QDialog> <QDialogButtonBox> <QFormLayout> <QFrame>
  <QGroupBox> <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QPainter> <QPushButton>
  <QSpinBox> <QTabWidget> <QTableView> <QToolButton> <QVBoxLayout> <QWidget>)
set(VORELIN_PCH_TEST_HEADERS <gmock/gmock.h> <gtest/gtest.h>)

# Creates the set <kind> on first use; returns its target name in <out>.
function(_vorelin_pch_set kind out)
  set(pch vorelin_pch_${kind})
  set(${out} ${pch} PARENT_SCOPE)
  if(TARGET ${pch})
    return()
  endif()
  set(stub ${CMAKE_BINARY_DIR}/vorelin_pch/${kind}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Compiles the precompiled header set ${kind}; it defines nothing.\n")
  endif()
  add_library(${pch} STATIC ${stub})
  set(headers ${VORELIN_PCH_CORE_HEADERS})
  set(libs vorelin_options Qt6::Core)
  if(kind MATCHES "test")
    list(APPEND headers ${VORELIN_PCH_TEST_HEADERS})
    list(APPEND libs GTest::gtest GTest::gmock)
  endif()
  if(kind MATCHES "widgets")
    list(APPEND headers ${VORELIN_PCH_WIDGETS_HEADERS})
    list(APPEND libs Qt6::Widgets)
  endif()
  target_link_libraries(${pch} PRIVATE ${libs})
  # C++ units only (a C unit of a target that reuses the set compiles without it).
  list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>")
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${pch} PRIVATE ${headers})
endfunction()

# The targets of a directory and of all its subdirectories.
function(_vorelin_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vorelin_targets_below(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Everything <target> links, directly or through other targets (names only; generator
# expressions other than $<LINK_ONLY:...> are skipped).
function(_vorelin_link_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(deps)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND deps ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND deps ${interface})
    endif()
    foreach(dep IN LISTS deps)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      if(NOT dep MATCHES "^\\$<" AND TARGET ${dep})
        get_target_property(aliased ${dep} ALIASED_TARGET)
        if(aliased)
          list(APPEND seen ${dep})
          set(dep ${aliased})
        endif()
        list(APPEND queue ${dep})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_vorelin_apply_pch)
  if(NOT VORELIN_PCH)
    return()
  endif()
  _vorelin_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    if(target MATCHES "^vorelin_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(own OR reused OR NOT "vorelin_options" IN_LIST direct)
      continue()
    endif()
    _vorelin_link_closure(${target} closure)
    set(kind core)
    if("GTest::gtest" IN_LIST closure OR "GTest::GTest" IN_LIST closure)
      set(kind test)
    endif()
    if("Qt6::Widgets" IN_LIST closure)
      if(kind STREQUAL "test")
        set(kind test_widgets)
      else()
        set(kind widgets)
      endif()
    endif()
    _vorelin_pch_set(${kind} pch)
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vorelin_apply_pch)
