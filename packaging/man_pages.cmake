# The manual pages: one per program, made by help2man from the program's own --help and
# --version with the sections of man/<program>.h2m added, and one per configuration file, made
# by scdoc from man/<file>.<section>.scd. Each is compressed as Debian installs manual pages and
# installed with the program's package.

option(SENTRIM_MAN_PAGES "Build and install the manual pages (help2man, scdoc)" ON)
if(NOT SENTRIM_MAN_PAGES)
    return()
endif()
find_program(SENTRIM_HELP2MAN help2man REQUIRED)
find_program(SENTRIM_SCDOC scdoc REQUIRED)
find_program(SENTRIM_GZIP gzip REQUIRED)

set(SENTRIM_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${SENTRIM_MAN_DIR})
set(SENTRIM_MAN_PAGES_MADE "")

# The page of a program target, in section 1, installed with `component`.
function(sentrim_program_man_page program component)
    if(NOT TARGET ${program})
        return()
    endif()
    set(page ${SENTRIM_MAN_DIR}/${program}.1)
    set(include ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.h2m)
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                ${SENTRIM_HELP2MAN} --no-info --no-discard-stderr --section 1
                --include ${include} --output ${page} $<TARGET_FILE:${program}>
        COMMAND ${SENTRIM_GZIP} -9nf ${page}
        DEPENDS ${program} ${include}
        COMMENT "Manual page of ${program}"
        VERBATIM)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    set(SENTRIM_MAN_PAGES_MADE ${SENTRIM_MAN_PAGES_MADE} ${page}.gz PARENT_SCOPE)
endfunction()

# The page of a configuration file from man/<name>.<section>.scd.
function(sentrim_file_man_page name section component)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${name}.${section}.scd)
    set(page ${SENTRIM_MAN_DIR}/${name}.${section})
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SENTRIM_SCDOC} ${source} ${page}
        COMMAND ${SENTRIM_GZIP} -9nf ${page}
        DEPENDS ${source}
        COMMENT "Manual page of ${name}"
        VERBATIM)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${component})
    set(SENTRIM_MAN_PAGES_MADE ${SENTRIM_MAN_PAGES_MADE} ${page}.gz PARENT_SCOPE)
endfunction()

foreach(program IN ITEMS sentrimctl dogkitctl sentrimd sentrim-exporter boardsim boardsimctl
                         sentrim-hwd)
    sentrim_program_man_page(${program} tools)
endforeach()
sentrim_program_man_page(sentrimview monitor)
sentrim_file_man_page(sentrimd.conf 5 tools)
sentrim_file_man_page(sentrim-hwd.json 5 tools)
add_custom_target(sentrim_man_pages ALL DEPENDS ${SENTRIM_MAN_PAGES_MADE})
