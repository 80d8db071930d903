# Builds the page with Vite and turns web/dist and the sample vault into
# generated sources holding every file gzip-compressed, so the binary never
# reads the source tree at run time.
set(ONDRIX_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(ONDRIX_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(ONDRIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ONDRIX_WEB_ASSETS_CC ${ONDRIX_GENERATED_DIR}/web_assets.cc)
set(ONDRIX_SAMPLE_VAULT_CC ${ONDRIX_GENERATED_DIR}/sample_vault.cc)

find_package(ZLIB REQUIRED)
add_executable(embed_files ${CMAKE_SOURCE_DIR}/tools/embed_files.cc)
target_link_libraries(embed_files PRIVATE ZLIB::ZLIB)

if(ONDRIX_EMBED_WEB AND EXISTS ${ONDRIX_WEB_DIR}/package.json)
  file(GLOB_RECURSE ONDRIX_WEB_SOURCES CONFIGURE_DEPENDS
    ${ONDRIX_WEB_DIR}/src/*
    ${ONDRIX_WEB_DIR}/public/*)
  list(APPEND ONDRIX_WEB_SOURCES
    ${ONDRIX_WEB_DIR}/index.html
    ${ONDRIX_WEB_DIR}/package.json
    ${ONDRIX_WEB_DIR}/vite.config.ts)
  find_program(NPM_PROGRAM npm REQUIRED)
  add_custom_command(
    OUTPUT ${ONDRIX_WEB_DIST}/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ONDRIX_WEB_DIST}
    COMMAND ${NPM_PROGRAM} run --silent build -- --outDir ${ONDRIX_WEB_DIST} --emptyOutDir
    WORKING_DIRECTORY ${ONDRIX_WEB_DIR}
    DEPENDS ${ONDRIX_WEB_SOURCES}
    COMMENT "Building the page with Vite"
    VERBATIM)
  add_custom_command(
    OUTPUT ${ONDRIX_WEB_ASSETS_CC}
    COMMAND embed_files web_assets ${ONDRIX_WEB_DIST} ${ONDRIX_WEB_ASSETS_CC}
    DEPENDS embed_files ${ONDRIX_WEB_DIST}/index.html
    COMMENT "Embedding the page"
    VERBATIM)
else()
  add_custom_command(
    OUTPUT ${ONDRIX_WEB_ASSETS_CC}
    COMMAND embed_files web_assets --empty ${ONDRIX_WEB_ASSETS_CC}
    DEPENDS embed_files
    VERBATIM)
endif()

file(GLOB_RECURSE ONDRIX_SAMPLE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/vault/*)
add_custom_command(
  OUTPUT ${ONDRIX_SAMPLE_VAULT_CC}
  COMMAND embed_files sample_vault ${CMAKE_SOURCE_DIR}/samples/vault ${ONDRIX_SAMPLE_VAULT_CC}
  DEPENDS embed_files ${ONDRIX_SAMPLE_FILES}
  COMMENT "Embedding the sample vault"
  VERBATIM)

add_custom_target(ondrix_generated DEPENDS ${ONDRIX_WEB_ASSETS_CC} ${ONDRIX_SAMPLE_VAULT_CC})
