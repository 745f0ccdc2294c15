# Qt's headers are most of what each source file parses: they are compiled once per build into two
# precompiled headers (one without widgets, one with), and every target of the project reuses the
# one that fits what it links. GCC refuses a precompiled header made with other options, and the
# refusal (-Winvalid-pch) is an error under KRV_WERROR, so a target whose options differ shows up.
set(KRV_PCH_CORE
    <QByteArray>
    <QCoreApplication>
    <QDate>
    <QDateTime>
    <QDir>
    <QElapsedTimer>
    <QFile>
    <QFileInfo>
    <QHash>
    <QHostAddress>
    <QList>
    <QObject>
    <QProcess>
    <QRegularExpression>
    <QSqlDatabase>
    <QSqlError>
    <QSqlQuery>
    <QString>
    <QStringList>
    <QTcpServer>
    <QTcpSocket>
    <QTemporaryDir>
    <QTextStream>
    <QThread>
    <QTimer>
    <QVariant>
    <algorithm>
    <array>
    <atomic>
    <functional>
    <map>
    <memory>
    <mutex>
    <optional>
    <set>
    <thread>
    <utility>
    <vector>)
set(KRV_PCH_WIDGETS
    ${KRV_PCH_CORE}
    <QApplication>
    <QCheckBox>
    <QComboBox>
    <QDateEdit>
    <QDialog>
    <QFormLayout>
    <QGroupBox>
    <QHBoxLayout>
    <QLabel>
    <QLineEdit>
    <QPushButton>
    <QRadioButton>
    <QSpinBox>
    <QStyle>
    <QTreeWidget>
    <QVBoxLayout>
    <QWidget>)

# The owners: libraries of one empty file. A macro defined when the header is compiled must be defined
# where it is used, so the owners define only what every user does (QT_CORE_LIB; with widgets also
# QT_GUI_LIB and QT_WIDGETS_LIB) and see the network and SQL headers through their folders alone.
# Where the tests are compiled with options of their own (KRV_TEST_COMPILE_OPTIONS), they have owners
# of their own too (krv_pch_core_tests, krv_pch_widgets_tests).
file(WRITE ${CMAKE_BINARY_DIR}/krv_pch.cpp "")
set(krv_pch_variants "")
if(KRV_TEST_COMPILE_OPTIONS)
  set(krv_pch_variants _tests)
endif()
foreach(variant "" ${krv_pch_variants})
  foreach(kind core widgets)
    set(owner krv_pch_${kind}${variant})
    add_library(${owner} STATIC ${CMAKE_BINARY_DIR}/krv_pch.cpp)
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
    target_include_directories(${owner} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Network,INTERFACE_INCLUDE_DIRECTORIES>
                                                       $<TARGET_PROPERTY:Qt6::Sql,INTERFACE_INCLUDE_DIRECTORIES>)
    if(variant)
      target_compile_options(${owner} PRIVATE ${KRV_TEST_COMPILE_OPTIONS})
    endif()
  endforeach()
  target_link_libraries(krv_pch_core${variant} PRIVATE Qt6::Core)
  target_precompile_headers(krv_pch_core${variant} PRIVATE ${KRV_PCH_CORE})
  target_link_libraries(krv_pch_widgets${variant} PRIVATE Qt6::Widgets)
  target_precompile_headers(krv_pch_widgets${variant} PRIVATE ${KRV_PCH_WIDGETS})
endforeach()

# krv_links_widgets(TARGET VAR): whether TARGET links Qt's widgets, directly or through its libraries.
function(krv_links_widgets target var)
  set(${var} FALSE PARENT_SCOPE)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    if(current STREQUAL "Qt6::Widgets")
      set(${var} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(library IN LISTS direct interface)
      if(library AND NOT library MATCHES "NOTFOUND$")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
        list(APPEND pending ${library})
      endif()
    endforeach()
  endwhile()
endfunction()

# krv_targets_under(DIRECTORY VAR): the targets made in DIRECTORY and its subfolders.
function(krv_targets_under directory var)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    krv_targets_under(${subdirectory} below)
    list(APPEND targets ${below})
  endforeach()
  set(${var} ${targets} PARENT_SCOPE)
endfunction()

# Every C++ target under DIRECTORY and its subfolders reuses the precompiled header that fits it.
function(krv_reuse_precompiled_headers directory)
  krv_targets_under(${directory} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target MATCHES "^krv_pch_" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    krv_links_widgets(${target} widgets)
    get_target_property(test ${target} KRV_TEST)
    set(variant "")
    if(test AND KRV_TEST_COMPILE_OPTIONS)
      set(variant _tests)
    endif()
    if(widgets)
      target_precompile_headers(${target} REUSE_FROM krv_pch_widgets${variant})
    else()
      target_precompile_headers(${target} REUSE_FROM krv_pch_core${variant})
    endif()
  endforeach()
endfunction()
