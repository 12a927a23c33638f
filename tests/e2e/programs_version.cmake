# Every program reports its version. The remote agent carries its own version (hosts
# compare it when the application installs a newer one) and has a "version" command.
foreach(entry "orvane-app;--version;${VERSION}" "orvane-cli;--version;${VERSION}"
              "orvane-notify;--version;${VERSION}" "orvane-remote-agent;version;[0-9]+\\.[0-9]+\\.[0-9]+")
  list(GET entry 0 program)
  list(GET entry 1 arg)
  list(GET entry 2 pattern)
  execute_process(COMMAND ${BIN_DIR}/${program} ${arg} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "${program} ${arg} gave rc=${rc} out='${out}'")
  endif()
endforeach()
