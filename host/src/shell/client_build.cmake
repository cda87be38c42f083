# The front end as a step of the host's build, so that `cmake --build` never embeds a stale page:
# scripts/lib/build-client.sh (Node, `npm ci` when package-lock.json changed, `vite build`) reruns
# whenever a file the build reads changes. Inputs are globbed by folder, so files moving under
# desktop-client/src need no edit here; package-lock.json is one of them, so new packages rebuild too.
# Sets client_built, the stamp the asset packer depends on.
option(TESSOLY_BUILD_CLIENT "Build the front end (desktop-client) into TESSOLY_CLIENT_DIST" ON)
set(TESSOLY_CLIENT_DIST "${CMAKE_BINARY_DIR}/client" CACHE PATH "Built front end to embed")
# VAR=value pairs the front end is built with, e.g. the e2e build's loopback addresses.
set(TESSOLY_CLIENT_ENV "" CACHE STRING "Environment of the front end's build (a list of VAR=value)")

if(NOT TESSOLY_BUILD_CLIENT)
  return()
endif()

set(client_dir "${CMAKE_SOURCE_DIR}/../desktop-client")
cmake_path(NORMAL_PATH client_dir)
# Only the sources recursively: the top level's configuration files are globbed flat, so that
# node_modules/ and a dist/ inside the folder are never inputs (a dist/ would make a cycle).
file(GLOB_RECURSE client_sources CONFIGURE_DEPENDS "${client_dir}/src/*" "${client_dir}/public/*")
file(GLOB client_configuration CONFIGURE_DEPENDS
  "${client_dir}/*.html" "${client_dir}/*.ts" "${client_dir}/*.js" "${client_dir}/*.mjs" "${client_dir}/*.json")
set(client_inputs ${client_sources} ${client_configuration})
set(client_built "${CMAKE_CURRENT_BINARY_DIR}/client.stamp")
add_custom_command(
  OUTPUT ${client_built}
  BYPRODUCTS "${TESSOLY_CLIENT_DIST}/index.html"
  COMMAND ${CMAKE_COMMAND} -E env ${TESSOLY_CLIENT_ENV}
          bash "${CMAKE_SOURCE_DIR}/../scripts/lib/build-client.sh" "${TESSOLY_CLIENT_DIST}"
  COMMAND ${CMAKE_COMMAND} -E touch ${client_built}
  DEPENDS ${client_inputs} "${CMAKE_SOURCE_DIR}/../scripts/lib/build-client.sh"
  WORKING_DIRECTORY "${client_dir}"
  COMMENT "Building the front end into ${TESSOLY_CLIENT_DIST}"
  USES_TERMINAL
  VERBATIM)
