# The keyed digit sets of a deployment: for each of the seven keyed positions
# of a code (the second to the eighth digit), the set of five digits drawn
# when the key's bit for that position is 0, and the set drawn when it is 1.
# Whatever recognises the keys of codes must hold the same table, so it is a
# setting of the deployment, fixed at build time and checked here.
#
# Written as seven positions separated by commas, the second digit's first;
# each position is its bit-0 set, a slash, its bit-1 set. Blanks are ignored.

set(CODEPREGEN_DEFAULT_KEYED_DIGIT_SETS
  "02468/13579,13579/02468,01234/56789,56789/01234,01458/23679,23679/01458,03479/12568")

# Checks TEXT and writes the header generation/keyed_digit_sets_setting.h
# under OUT_DIR. Sets FINGERPRINT_VAR in the caller to the table's fingerprint:
# the first 12 hexadecimal digits of the SHA-256 of the table written with
# each set's digits in ascending order and no blanks, so that it depends only
# on which digits each set holds and an operator can compute it with
# `printf %s TABLE | sha256sum`.
function(codepregen_keyed_digit_sets TEXT OUT_DIR FINGERPRINT_VAR)
  set(what "CODEPREGEN_KEYED_DIGIT_SETS")
  string(REGEX REPLACE "[ \t\r\n]" "" table "${TEXT}")
  if(table STREQUAL "")
    message(FATAL_ERROR "${what} is empty: it needs seven positions of two sets of five digits, "
                        "like ${CODEPREGEN_DEFAULT_KEYED_DIGIT_SETS}")
  endif()
  # Commas would otherwise become list separators only after this check.
  if(table MATCHES ";")
    message(FATAL_ERROR "${what} \"${TEXT}\": positions are separated by commas, not semicolons")
  endif()
  string(REPLACE "," ";" positions "${table}")
  list(LENGTH positions count)
  if(NOT count EQUAL 7)
    message(FATAL_ERROR "${what} \"${TEXT}\" has ${count} positions, needs 7 "
                        "(the second to the eighth digit of a code)")
  endif()

  set(initializer "")
  set(canonical "")
  set(number 0)
  foreach(position IN LISTS positions)
    math(EXPR number "${number} + 1")
    if(NOT position MATCHES "^([0-9]*)/([0-9]*)$")
      message(FATAL_ERROR "${what} position ${number} \"${position}\": "
                          "needs two sets of digits separated by a slash, like 02468/13579")
    endif()
    set(set_for_bit0 "${CMAKE_MATCH_1}")
    set(set_for_bit1 "${CMAKE_MATCH_2}")
    set(seen "")
    set(position_initializer "")
    set(position_canonical "")
    foreach(bit 0 1)
      set(digit_set "${set_for_bit${bit}}")
      string(LENGTH "${digit_set}" length)
      if(NOT length EQUAL 5)
        message(FATAL_ERROR "${what} position ${number}, set for bit ${bit} \"${digit_set}\": "
                            "has ${length} digits, needs 5")
      endif()
      set(digits "")
      set(entries "")
      foreach(i RANGE 4)
        string(SUBSTRING "${digit_set}" ${i} 1 digit)
        list(FIND digits "${digit}" again)
        if(NOT again EQUAL -1)
          message(FATAL_ERROR "${what} position ${number}, set for bit ${bit} \"${digit_set}\": "
                              "digit ${digit} occurs twice; the five digits must differ")
        endif()
        list(FIND seen "${digit}" shared)
        if(NOT shared EQUAL -1)
          message(FATAL_ERROR "${what} position ${number} \"${position}\": digit ${digit} "
                              "is in both sets; the two sets of a position share no digit")
        endif()
        list(APPEND digits "${digit}")
        list(APPEND entries "'${digit}'")
      endforeach()
      list(APPEND seen ${digits})
      list(JOIN entries ", " entries)
      list(APPEND position_initializer "{${entries}}")
      list(SORT digits)
      list(JOIN digits "" sorted)
      list(APPEND position_canonical "${sorted}")
    endforeach()
    list(JOIN position_initializer ", " position_initializer)
    string(APPEND initializer "    {${position_initializer}}, \\\n")
    list(JOIN position_canonical "/" position_canonical)
    list(APPEND canonical "${position_canonical}")
  endforeach()

  list(JOIN canonical "," canonical)
  string(SHA256 digest "${canonical}")
  string(SUBSTRING "${digest}" 0 12 fingerprint)

  set(CODEPREGEN_KEYED_DIGIT_SETS_INITIALIZER "${initializer}")
  set(CODEPREGEN_KEYED_DIGIT_SETS_CANONICAL "${canonical}")
  set(CODEPREGEN_KEYED_DIGIT_SETS_FINGERPRINT "${fingerprint}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/keyed_digit_sets_setting.h.in
                 ${OUT_DIR}/generation/keyed_digit_sets_setting.h @ONLY)
  set(${FINGERPRINT_VAR} "${fingerprint}" PARENT_SCOPE)
endfunction()
