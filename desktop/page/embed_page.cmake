# Turns the built page (DIST) into a C++ source (OUTPUT) holding each file's bytes and MIME type as
# static data, for zav::desktop::page_assets(). Run as: cmake -DDIST=… -DOUTPUT=… -P embed_page.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "the built page in ${DIST} has no files")
endif()

function(mime_of name out)
  get_filename_component(ext ${name} LAST_EXT)
  string(TOLOWER "${ext}" ext)
  set(utf8 "charset=utf-8")
  if(ext STREQUAL ".html")
    set(type "text/html; ${utf8}")
  elseif(ext STREQUAL ".js" OR ext STREQUAL ".mjs")
    set(type "text/javascript; ${utf8}")
  elseif(ext STREQUAL ".css")
    set(type "text/css; ${utf8}")
  elseif(ext STREQUAL ".txt")
    set(type "text/plain; ${utf8}")
  elseif(ext STREQUAL ".json")
    set(type "application/json")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  elseif(ext STREQUAL ".jpg" OR ext STREQUAL ".jpeg")
    set(type "image/jpeg")
  elseif(ext STREQUAL ".ico")
    set(type "image/x-icon")
  elseif(ext STREQUAL ".woff2")
    set(type "font/woff2")
  elseif(ext STREQUAL ".wasm")
    set(type "application/wasm")
  else()
    set(type "application/octet-stream")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

set(body "")
set(table "")
set(index 0)
foreach(name ${files})
  if(name MATCHES "[\"\\\\]")
    message(FATAL_ERROR "page file name not embeddable: ${name}")
  endif()
  file(READ ${DIST}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  # One spare byte so that an empty file is still a valid array.
  string(APPEND body "constexpr unsigned char kFile${index}[] = {${bytes}0};\n")
  mime_of(${name} mime)
  string(APPEND table "    {\"${name}\", \"${mime}\", std::span<const unsigned char>(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.tmp "// Generated from the built page by desktop/page/embed_page.cmake. Do not edit.
#include \"desktop/page/page_assets.hpp\"

namespace zav::desktop {
namespace {
${body}
constexpr webview::EmbeddedFile kFiles[] = {
${table}};
constexpr webview::EmbeddedAssets kAssets{kFiles};
}  // namespace

const webview::EmbeddedAssets& page_assets() { return kAssets; }

}  // namespace zav::desktop
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
