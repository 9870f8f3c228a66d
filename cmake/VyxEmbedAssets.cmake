# vyx_embed_assets(<target> <folder> [SYMBOL <name>] [QUALITY <0..11>])
#
# Embeds every file under <folder> into <target> as a generated asset table whose accessor is
# `const vyx::assets::AssetStore& <name>()` (default embedded_assets). The table is written
# again when a file of the folder changes, appears or goes away.
function(vyx_embed_assets target folder)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "SYMBOL;QUALITY" "")
  if(NOT ARG_SYMBOL)
    set(ARG_SYMBOL embedded_assets)
  endif()
  if(NOT DEFINED ARG_QUALITY)
    set(ARG_QUALITY 11)
  endif()
  get_filename_component(folder "${folder}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "vyx_embed_assets: the page folder ${folder} does not exist")
  endif()

  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
  list(SORT files)
  # The listing itself is an input, so removing a file also writes the table again
  # (the file keeps its time stamp while the listing is unchanged).
  set(stem "${CMAKE_CURRENT_BINARY_DIR}/${target}_${ARG_SYMBOL}")
  string(REPLACE ";" "\n" listing "${files}")
  file(CONFIGURE OUTPUT "${stem}.files" CONTENT "${listing}\n" @ONLY)

  add_custom_command(
    OUTPUT "${stem}.cpp"
    COMMAND embed_assets "${folder}" "${stem}.cpp" --symbol "${ARG_SYMBOL}" --quality "${ARG_QUALITY}"
    DEPENDS embed_assets "${stem}.files" ${files}
    COMMENT "Embedding the page assets of ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE "${stem}.cpp")
endfunction()
