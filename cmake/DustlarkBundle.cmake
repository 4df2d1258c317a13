# The application bundle "Dustlark.app" in the build folder:
#   Contents/Info.plist                      generated from resources/Info.plist.in
#   Contents/Library/LaunchAgents/<plist>    the maintenance agent's service description
#   Contents/Helpers/DustlarkAgent           copied from the built agent
#   Contents/MacOS/Dustlark                  copied from the built application
# Programs join it through dustlark_bundle_add_executable(), called in the
# folder that defines the program; the target `dustlark_bundle` builds them all.

set(DUSTLARK_BUILD_NUMBER "1" CACHE STRING "The bundle's CFBundleVersion")
set(DUSTLARK_RELEASE_LABEL "" CACHE STRING
  "DustlarkReleaseLabel shown after the version in the window title; empty leaves the key out")
set(DUSTLARK_FEEDBACK_ENDPOINT "" CACHE STRING "DustlarkFeedbackEndpoint: where feedback is sent; empty by default")

set(DUSTLARK_BUNDLE_DIR ${PROJECT_BINARY_DIR}/Dustlark.app)

# `text` with the characters that XML gives a meaning escaped.
function(dustlark_xml_escape variable text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

dustlark_xml_escape(DUSTLARK_INFO_SHORT_VERSION "${PROJECT_VERSION}")
dustlark_xml_escape(DUSTLARK_INFO_BUILD_NUMBER "${DUSTLARK_BUILD_NUMBER}")
dustlark_xml_escape(DUSTLARK_INFO_FEEDBACK_ENDPOINT "${DUSTLARK_FEEDBACK_ENDPOINT}")
set(DUSTLARK_INFO_RELEASE_LABEL_ENTRY "")
if(NOT DUSTLARK_RELEASE_LABEL STREQUAL "")
  dustlark_xml_escape(label "${DUSTLARK_RELEASE_LABEL}")
  set(DUSTLARK_INFO_RELEASE_LABEL_ENTRY "\t<key>DustlarkReleaseLabel</key>\n\t<string>${label}</string>\n")
endif()

configure_file(${PROJECT_SOURCE_DIR}/resources/Info.plist.in ${DUSTLARK_BUNDLE_DIR}/Contents/Info.plist @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/com.orvel.dustlark.maintenance.plist
  ${DUSTLARK_BUNDLE_DIR}/Contents/Library/LaunchAgents/com.orvel.dustlark.maintenance.plist COPYONLY)

add_custom_target(dustlark_bundle ALL)

# Copies the program `target` to the bundle's Contents/<folder>/<target> whenever
# it is built anew or missing from the bundle. Call it in the folder that
# defines `target`.
function(dustlark_bundle_add_executable target folder)
  set(copy ${DUSTLARK_BUNDLE_DIR}/Contents/${folder}/${target})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DUSTLARK_BUNDLE_DIR}/Contents/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${copy}
    DEPENDS ${target}
    COMMENT "Copying ${target} into Dustlark.app/Contents/${folder}"
    VERBATIM)
  add_custom_target(${target}_in_bundle ALL DEPENDS ${copy})
  add_dependencies(dustlark_bundle ${target}_in_bundle)
endfunction()
