# Writes tickstat's shell completions into OUT, as tickstat itself makes
# them from its options: cmake -DTICKSTAT=... [-DEMULATOR=...] -DOUT=... -P
file(MAKE_DIRECTORY "${OUT}")
foreach(shell_file IN ITEMS "bash:tickstat.bash" "zsh:_tickstat" "fish:tickstat.fish")
  string(REPLACE ":" ";" pair "${shell_file}")
  list(GET pair 0 shell)
  list(GET pair 1 name)
  execute_process(COMMAND ${EMULATOR} "${TICKSTAT}" --completions ${shell} OUTPUT_FILE "${OUT}/${name}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tickstat --completions ${shell} failed: ${status}")
  endif()
endforeach()
