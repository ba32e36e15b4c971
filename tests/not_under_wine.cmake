# The tests that the Windows build does not run under wine, each with the reason; everything
# else runs. scripts/test-windows shows each one in CTest's summary as a disabled test named
# "not_under_wine.<test>", so none is skipped silently.
#
#   tovik_not_under_wine(<test executable> [<gtest pattern>...] REASON "<why>")
# Without patterns the whole executable is left out; with them only the matching tests.

function(tovik_not_under_wine executable)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "REASON" "")
    if(NOT arg_REASON)
        message(FATAL_ERROR "tovik_not_under_wine(${executable}) needs a REASON")
    endif()
    set(patterns ${arg_UNPARSED_ARGUMENTS})
    if(NOT patterns)
        set(patterns "SKIP")
        set(label ${executable})
    else()
        string(JOIN ":" joined ${patterns})
        set(label "${executable}.${joined}")
    endif()
    set_property(GLOBAL APPEND PROPERTY TOVIK_NOT_UNDER_WINE_${executable} ${patterns})
    # A placeholder that CTest lists as not run, with the reason as its command line.
    add_test(NAME "not_under_wine.${label}" COMMAND cmake -E echo "${arg_REASON}")
    set_tests_properties("not_under_wine.${label}" PROPERTIES DISABLED TRUE)
endfunction()

# The gtest filter of excluded patterns for one executable ("SKIP": the whole executable).
function(tovik_wine_filter executable out)
    get_property(patterns GLOBAL PROPERTY TOVIK_NOT_UNDER_WINE_${executable})
    if("SKIP" IN_LIST patterns)
        set(${out} "SKIP" PARENT_SCOPE)
    else()
        string(JOIN ":" joined ${patterns})
        set(${out} "${joined}" PARENT_SCOPE)
    endif()
endfunction()

# tovik-server is a Linux program: the Windows build does not have it.
tovik_not_under_wine(tovik_server_test REASON "tovik-server runs on Linux only")
tovik_not_under_wine(tovik_server_deployment_test REASON "tovik-server runs on Linux only")
tovik_not_under_wine(tovik_server_operations_test REASON "tovik-server runs on Linux only")
tovik_not_under_wine(install_service_test InstallServiceTest.AFolderThatCannotBeReplacedIsKept
    REASON "it makes a folder that cannot be moved with a bind mount, which only Linux has")
tovik_not_under_wine(launcher_end_to_end_test
    REASON "it drives the window against tovik-server, which runs on Linux only; scripts/smoke-windows drives the installed Windows launcher against the Linux server instead")
tovik_not_under_wine(home_page_test HomePageTest.AFailedUninstallSaysWhyOnRed
    REASON "it makes a folder that cannot be deleted with a bind mount or a read-only parent, which Windows does not honour; the Windows layer's file tests cover a folder held by an open file")
