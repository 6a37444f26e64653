# Checks the layers of the board's code from the compile commands of a build: nothing compiled
# for board/ sees the headers of the two sources over it (sim/, hostd/) or of the programs
# (readings/, tools/, app/); sim/ and hostd/ see neither each other nor the programs.
#
#   cmake -DCOMMANDS=<build>/compile_commands.json -DSOURCE=<source> -DBUILD=<build>
#         -P check_layers.cmake
cmake_minimum_required(VERSION 3.22)

file(READ "${COMMANDS}" commands)
string(JSON count LENGTH "${commands}")
set(programs readings tools app)
set(forbidden_board sim hostd ${programs})
set(forbidden_sim hostd ${programs})
set(forbidden_hostd sim ${programs})

set(failures "")
set(checked 0)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON file GET "${commands}" ${index} file)
    string(JSON command GET "${commands}" ${index} command)
    foreach(layer board sim hostd)
        # A file of the layer: its source, or the batch the build makes of its sources.
        if(file MATCHES "^(${SOURCE}|${BUILD})/${layer}/")
            math(EXPR checked "${checked} + 1")
            foreach(other IN LISTS forbidden_${layer})
                if(command MATCHES "-I${SOURCE}/${other}(/| |$)")
                    string(APPEND failures "  ${file} (${layer}/) sees ${other}/\n")
                endif()
            endforeach()
        endif()
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "no file of board/, sim/ or hostd/ in ${COMMANDS}")
endif()
if(failures)
    message(FATAL_ERROR "layers crossed:\n${failures}")
endif()
message(STATUS "${checked} compile commands of board/, sim/ and hostd/ keep to their layers")
