# Installing Dustlark for one user, the way a Mac user drags the application
# into ~/Applications: `cmake --install` (or scripts/install.sh) lays
#   <prefix>/Applications/Dustlark.app                                the bundle
#   <prefix>/.local/share/applications/com.orvel.Dustlark.desktop     the desktop entry
#   <prefix>/.local/share/icons/hicolor/scalable/apps/com.orvel.Dustlark.svg
# so that the desktop's application menu lists Dustlark. The prefix is the home
# folder of the user who configures the build unless another one is given.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH "Where Dustlark is installed: the user's home folder" FORCE)
endif()

install(DIRECTORY ${DUSTLARK_BUNDLE_DIR}/ DESTINATION Applications/Dustlark.app USE_SOURCE_PERMISSIONS)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/dustlark.svg
  DESTINATION .local/share/icons/hicolor/scalable/apps RENAME com.orvel.Dustlark.svg)
# The entry names the installed program, so it is written when installing.
install(CODE "set(DUSTLARK_DESKTOP_ENTRY_TEMPLATE \"${PROJECT_SOURCE_DIR}/resources/com.orvel.Dustlark.desktop.in\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/DustlarkDesktopEntry.cmake)
