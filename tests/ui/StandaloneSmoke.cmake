# Runs the Standalone for a few seconds on a private virtual display. It must still be running
# when timeout ends it (exit 124); any other exit is a crash or a failed start.
if(NOT EXISTS "${APP}")
    message(FATAL_ERROR "Standalone not built: ${APP}")
endif()

# The application keeps its settings under HOME; keep the user's out of it.
file(MAKE_DIRECTORY "${HOME_DIR}")
set(ENV{HOME} "${HOME_DIR}")

execute_process(
    COMMAND "${XVFB_RUN}" -a "${TIMEOUT}" 8 "${APP}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

if(NOT result EQUAL 124)
    message(FATAL_ERROR "Standalone exited with ${result} instead of running until stopped:\n${output}")
endif()
