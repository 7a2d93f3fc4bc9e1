# Writes OUT, a header with the commit the program is built from and the build date, for
# "--version". Run at every build (cmake -DSOURCE=<checkout> -DOUT=<header> -P build_stamp.cmake);
# the header is rewritten only when its text changes, so an unchanged commit and day rebuild
# nothing. The date honours SOURCE_DATE_EPOCH (a reproducible build gives its own date); a source
# tree without git says "unknown" for the commit, and one with edits not committed adds "-dirty".
execute_process(COMMAND git -C ${SOURCE} describe --always --dirty --abbrev=12
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR commit STREQUAL "")
  set(commit unknown)
endif()
string(TIMESTAMP date "%Y-%m-%d" UTC)
set(text "// Written by cmake/build_stamp.cmake at each build.\n#define RM_COMMIT \"${commit}\"\n#define RM_BUILD_DATE \"${date}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUT} "${text}")
endif()
