# cmake -DPROGRAM=<path> -DNAME=<name> -DOUTPUT=<file> -P GenerateManPage.cmake
#
# Writes a section-1 manual page from what the program answers to --help and
# --version (every program answers both before it starts anything): the help's
# second line is the summary, the rest its description and options.
cmake_policy(SET CMP0007 NEW)
foreach(variable PROGRAM NAME OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "GenerateManPage.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE help_status)
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE version_line RESULT_VARIABLE version_status)
if(NOT help_status EQUAL 0 OR NOT version_status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} did not answer --help and --version")
endif()
string(STRIP "${version_line}" version_line)
string(REGEX REPLACE "^[^ ]+ " "" version "${version_line}")

# roff: a backslash is written \e; a line may not begin with "." or "'".
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
list(GET lines 0 usage)
list(GET lines 1 summary)
list(SUBLIST lines 2 -1 rest)
string(REGEX REPLACE "^Usage: " "" usage "${usage}")
string(REGEX REPLACE "\\.$" "" summary "${summary}")

set(page ".TH ${NAME} 1 \"\" \"${version}\" \"QuarnDrive Vask\"\n")
string(REPLACE "-" "\\-" escaped_name "${NAME}")
string(APPEND page ".SH NAME\n${escaped_name} \\- ${summary}\n")
string(APPEND page ".SH SYNOPSIS\n.nf\n${usage}\n.fi\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n")
foreach(line IN LISTS rest)
  string(APPEND page "${line}\n")
endforeach()
string(APPEND page ".fi\n")
file(WRITE "${OUTPUT}" "${page}")
