# Runs while installing: writes the desktop entry for the installed bundle.
# The program's path is quoted as the desktop entry format asks: inside the
# quotes a backslash, quote, backquote or dollar sign takes a backslash, and
# every backslash is doubled once more for the string value; a percent sign
# is doubled.

set(program "${CMAKE_INSTALL_PREFIX}/Applications/Dustlark.app/Contents/MacOS/Dustlark")
string(REPLACE "\\" "\\\\\\\\" quoted "${program}")
string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
string(REPLACE "`" "\\\\`" quoted "${quoted}")
string(REPLACE "$" "\\\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(DUSTLARK_DESKTOP_EXEC "\"${quoted}\"")

set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/.local/share/applications/com.orvel.Dustlark.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${DUSTLARK_DESKTOP_ENTRY_TEMPLATE}" "${entry}" @ONLY)

# Let the desktop notice the new entry at once where the tool is present.
find_program(DUSTLARK_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(DUSTLARK_UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND ${DUSTLARK_UPDATE_DESKTOP_DATABASE} "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/.local/share/applications"
    RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
endif()
