# What differs in a Windows build (cross-built with MinGW-w64, see
# tools/windows/): the serial line and the settings are the Win32 API's,
# in the platform/*Win* files, so Qt Serial Port is not used.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Multimedia)
set(RFLINK_QT_SERIAL)
# Paths relative to the source tree, as the link's header folder is made of.
file(GLOB RFLINK_PLATFORM_WIN_SOURCES RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
  platform/*Win*.cpp platform/*Win*.h)

# The folders of the DLLs a program needs before it is deployed (Qt's, the
# compiler's runtime), as Wine's search path: the tests run from the build
# folder.
if(CMAKE_CROSSCOMPILING)
  find_program(RFLINK_WINE wine REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RFLINK_WINE})
  set(dll_dirs ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH ${path} path)
    get_filename_component(dir ${path} DIRECTORY)
    list(APPEND dll_dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dll_dirs)
  # Wine's drive Z: is the root of the Linux tree.
  list(TRANSFORM dll_dirs PREPEND "Z:" OUTPUT_VARIABLE RFLINK_WINE_DLL_PATH)
  # One ENVIRONMENT entry: the folders apart by Windows' separator.
  string(REPLACE ";" "\\;" RFLINK_WINE_DLL_PATH "${RFLINK_WINE_DLL_PATH}")
endif()
