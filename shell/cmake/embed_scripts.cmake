# Writes a header with the injected scripts' sources and their "sha256-<base64>" hash sources.
# Run as: cmake -DOUTPUT=<header> -DSCRIPTS="name1=path1|name2=path2" -P embed_scripts.cmake
set(b64 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")

function(hex_to_base64 hex out)
  string(LENGTH "${hex}" hex_len)
  set(result "")
  set(i 0)
  while(i LESS hex_len)
    math(EXPR left "${hex_len} - ${i}")
    if(left GREATER_EQUAL 6)
      set(n 3)
    else()
      math(EXPR n "${left} / 2")
    endif()
    math(EXPR take "${n} * 2")
    string(SUBSTRING "${hex}" ${i} ${take} chunk)
    math(EXPR pad "6 - ${take}")
    foreach(_ RANGE 1 ${pad})
      if(pad GREATER 0)
        string(APPEND chunk "0")
      endif()
    endforeach()
    math(EXPR v "0x${chunk}")
    math(EXPR c0 "(${v} >> 18) & 63")
    math(EXPR c1 "(${v} >> 12) & 63")
    math(EXPR c2 "(${v} >> 6) & 63")
    math(EXPR c3 "${v} & 63")
    string(SUBSTRING "${b64}" ${c0} 1 s0)
    string(SUBSTRING "${b64}" ${c1} 1 s1)
    string(SUBSTRING "${b64}" ${c2} 1 s2)
    string(SUBSTRING "${b64}" ${c3} 1 s3)
    if(n EQUAL 3)
      string(APPEND result "${s0}${s1}${s2}${s3}")
    elseif(n EQUAL 2)
      string(APPEND result "${s0}${s1}${s2}=")
    else()
      string(APPEND result "${s0}${s1}==")
    endif()
    math(EXPR i "${i} + ${take}")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
set(sources "")
set(hashes "")
foreach(entry IN LISTS SCRIPTS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(SHA256 "${path}" hex)
  hex_to_base64("${hex}" digest)
  file(READ "${path}" bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${bytes}")
  string(LENGTH "${bytes}" hex_chars)
  math(EXPR size "${hex_chars} / 2")
  string(APPEND sources "inline constexpr char k${name}Bytes[] = \"${escaped}\";\n")
  string(APPEND sources "inline constexpr std::string_view k${name}{k${name}Bytes, ${size}};\n")
  string(APPEND hashes "    \"sha256-${digest}\",\n")
endforeach()

set(text "// Generated from shell/inject/*.js when the program is built. Do not edit.
#pragma once

#include <array>
#include <string_view>

namespace shell {

${sources}
// \"sha256-<base64>\" hash sources of every script above, in injection order.
inline constexpr std::string_view kInjectedScriptHashes[] = {
${hashes}};

}  // namespace shell
")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
