# Builds the HTML page's template from its three files: the style and the
# script placed inline, the Content-Security-Policy allowing those two by
# their SHA-256 and nothing else, written as a C++ array for tickstat to
# fill in. Run as a script: cmake -DPAGE_DIR=... -DOUTPUT=... -P this.
cmake_minimum_required(VERSION 3.25)

file(READ ${PAGE_DIR}/page.html html)
file(READ ${PAGE_DIR}/page.css style)
file(READ ${PAGE_DIR}/page.js script)

# The markers tickstat fills in are found in order: the style and the script
# must hold none, nor anything that would end their element.
foreach(part style script)
  if(${part} MATCHES "@(TITLE|REPORT|PAGE)@")
    message(FATAL_ERROR "page.${part}: holds a marker tickstat fills in: @${CMAKE_MATCH_1}@")
  endif()
  string(TOLOWER "${${part}}" lower)
  if(lower MATCHES "</(style|script)")
    message(FATAL_ERROR "page.${part}: holds </${CMAKE_MATCH_1}, which would end its element")
  endif()
endforeach()

# The base64 of a SHA-256, as a CSP hash source writes it.
function(csp_hash text out)
  string(SHA256 hex "${text}")
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(b64 "")
  # 32 bytes: ten groups of three, then two bytes and one '='.
  foreach(at RANGE 0 60 6)
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" len)
    if(len EQUAL 4)
      string(APPEND group "00")
    endif()
    math(EXPR bits "0x${group}")
    set(chars 4)
    if(len EQUAL 4)
      set(chars 3)
    endif()
    foreach(k RANGE 1 ${chars})
      math(EXPR shift "6 * (4 - ${k})")
      math(EXPR index "(${bits} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 c)
      string(APPEND b64 "${c}")
    endforeach()
  endforeach()
  set(${out} "'sha256-${b64}='" PARENT_SCOPE)
endfunction()

csp_hash("${style}" style_hash)
csp_hash("${script}" script_hash)
set(policy "default-src 'none'; script-src ${script_hash}; style-src ${style_hash}; img-src data:; base-uri 'none'; form-action 'none'")

string(REPLACE "@POLICY@" "${policy}" html "${html}")
# Split around the inline parts so that nothing in them is read as a marker.
string(FIND "${html}" "@STYLE@" at_style)
string(FIND "${html}" "@SCRIPT@" at_script)
string(SUBSTRING "${html}" 0 ${at_style} head)
math(EXPR after_style "${at_style} + 7")
math(EXPR between "${at_script} - ${after_style}")
string(SUBSTRING "${html}" ${after_style} ${between} middle)
math(EXPR after_script "${at_script} + 8")
string(SUBSTRING "${html}" ${after_script} -1 tail)
string(CONCAT page "${head}" "${style}" "${middle}" "${script}" "${tail}")

file(WRITE ${OUTPUT}.page "${page}")
file(READ ${OUTPUT}.page bytes HEX)
file(REMOVE ${OUTPUT}.page)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
string(REPLACE "'\\x0a'," "'\\x0a',\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
     "// Made by cmake/embed_page.cmake from src/tickstat/report/page: edit those.\n"
     "#include <string_view>\n\n"
     "namespace tickstat::page {\n"
     "extern const std::string_view template_text;\n"
     "namespace {\nconst char bytes[] = {\n${bytes}};\n}  // namespace\n"
     "const std::string_view template_text{bytes, ${size}};\n"
     "}  // namespace tickstat::page\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
