# tools/gen_messages_rc.cmake - turns kexcore/resources/messages.txt into the string table
# kexcore/resources/messages.rc. Run after editing the list:  cmake -P tools/gen_messages_rc.cmake
# Optional: -DLIST=<messages.txt> -DOUT=<messages.rc>. Fails on a malformed, unsorted or repeated line.
cmake_minimum_required(VERSION 3.16)

if(NOT LIST)
    set(LIST "${CMAKE_CURRENT_LIST_DIR}/../kexcore/resources/messages.txt")
endif()
if(NOT OUT)
    set(OUT "${CMAKE_CURRENT_LIST_DIR}/../kexcore/resources/messages.rc")
endif()

file(READ "${LIST}" content)

# CMake lists split at ';' and do not split inside [ ]: hide both (and the brackets) behind
# control characters, which no message may contain, before cutting the text into lines.
string(ASCII 1 semicolonMark)
string(ASCII 2 openMark)
string(ASCII 3 closeMark)
string(REPLACE ";" "${semicolonMark}" content "${content}")
string(REPLACE "[" "${openMark}" content "${content}")
string(REPLACE "]" "${closeMark}" content "${content}")
string(REPLACE "\r" "" content "${content}")
string(ASCII 239 187 191 byteOrderMark) # UTF-8
string(FIND "${content}" "${byteOrderMark}" position)
if(position EQUAL 0)
    string(SUBSTRING "${content}" 3 -1 content)
endif()
string(REPLACE "\n" ";" lines "${content}")

# Characters 1 to 31 and 127 have no place in a message.
set(controlClass "[")
foreach(code RANGE 1 31)
    string(ASCII ${code} character)
    string(APPEND controlClass "${character}")
endforeach()
string(ASCII 127 character)
string(APPEND controlClass "${character}]")

set(body "")
set(previous -1)
set(lineNumber 0)
foreach(line IN LISTS lines)
    math(EXPR lineNumber "${lineNumber} + 1")
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    if(NOT line MATCHES "^([0-9]+)\t(.+)$")
        message(FATAL_ERROR "${LIST}:${lineNumber}: expected a number, one tab and a text")
    endif()
    set(number "${CMAKE_MATCH_1}")
    set(text "${CMAKE_MATCH_2}")
    math(EXPR number "${number}") # drops leading zeros
    if(number GREATER 65535)
        message(FATAL_ERROR "${LIST}:${lineNumber}: message number ${number} is above 65535")
    endif()
    if(number EQUAL previous)
        message(FATAL_ERROR "${LIST}:${lineNumber}: message ${number} appears twice")
    endif()
    if(number LESS previous)
        message(FATAL_ERROR "${LIST}:${lineNumber}: message ${number} is out of order (after ${previous})")
    endif()
    set(previous ${number})

    string(REPLACE "${semicolonMark}" ";" text "${text}")
    string(REPLACE "${openMark}" "[" text "${text}")
    string(REPLACE "${closeMark}" "]" text "${text}")
    if(text MATCHES "${controlClass}")
        message(FATAL_ERROR "${LIST}:${lineNumber}: message ${number} holds a control character (write ~ for a line break, | for a tab)")
    endif()
    # Resource-script strings: a backslash starts an escape and a quote is written twice.
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\"\"" text "${text}")
    # windres runs the C preprocessor first: keep "??)" and "??!" from being read as trigraphs.
    string(REPLACE "??" "?\\077" text "${text}")
    string(APPEND body "    ${number}, \"${text}\"\n")
endforeach()

set(rc "// kexcore/resources/messages.rc - the message table of kexcore.dll. Generated from messages.txt by\n")
string(APPEND rc "// tools/gen_messages_rc.cmake: edit the list and run the script, never this file.\n")
string(APPEND rc "#pragma code_page(65001)\n\nSTRINGTABLE\nBEGIN\n${body}END\n")

set(old "")
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL rc)
    file(WRITE "${OUT}" "${rc}")
    message(STATUS "Wrote ${OUT}")
else()
    message(STATUS "${OUT} is up to date")
endif()
