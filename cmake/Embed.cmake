# lorvane_embed(<target> <ns::symbol> <input file> [BROTLI])
# Compiles <input file> into <target> as `extern const unsigned char symbol[]` plus `symbol_size`.
add_executable(embed_tool ${CMAKE_SOURCE_DIR}/tools/embed.cpp)
target_link_libraries(embed_tool PRIVATE PkgConfig::BROTLI)

function(lorvane_embed target symbol input)
  cmake_parse_arguments(EMB "BROTLI" "" "" ${ARGN})
  string(REPLACE "::" "_" file_stem "${symbol}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${file_stem}.cpp)
  set(flags)
  if(EMB_BROTLI)
    set(flags --brotli)
  endif()
  get_filename_component(abs_input ${input} ABSOLUTE)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/embedded
    COMMAND embed_tool ${flags} ${symbol} ${abs_input} ${out}
    DEPENDS embed_tool ${abs_input}
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
