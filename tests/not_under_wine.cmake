# The tests that the Windows build does not run under wine, each with the reason; everything
# else runs. None is skipped silently: scripts/test-windows prints this list first, and CTest's
# summary shows each such test as not run (disabled), a whole executable as
# "not_under_wine.<executable>".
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
        # The whole executable is not built: a placeholder that CTest lists as not run, with the
        # reason as its command line.
        set_property(GLOBAL APPEND PROPERTY TOVIK_NOT_UNDER_WINE_SKIPPED ${executable})
        add_test(NAME "not_under_wine.${executable}" COMMAND cmake -E echo "${arg_REASON}")
        set_tests_properties("not_under_wine.${executable}" PROPERTIES DISABLED TRUE)
        return()
    endif()
    # Its matching tests are discovered as usual and then disabled, so CTest lists each one as
    # not run.
    foreach(pattern ${patterns})
        string(REPLACE "." "\\." regex "${pattern}")
        string(REPLACE "*" ".*" regex "${regex}")
        set_property(GLOBAL APPEND PROPERTY TOVIK_NOT_UNDER_WINE_RULES
                     "${executable}|^${regex}( .*)?$")
    endforeach()
endfunction()

# True when the whole executable is left out.
function(tovik_skipped_under_wine executable out)
    get_property(skipped GLOBAL PROPERTY TOVIK_NOT_UNDER_WINE_SKIPPED)
    if(executable IN_LIST skipped)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Writes the CTest script that disables the listed tests once they are discovered; it must
# come after every test executable's own discovery script.
function(tovik_write_wine_rules file)
    get_property(rules GLOBAL PROPERTY TOVIK_NOT_UNDER_WINE_RULES)
    set(script "# Generated from tests/not_under_wine.cmake\n")
    foreach(rule ${rules})
        string(REPLACE "|" ";" parts "${rule}")
        list(GET parts 0 executable)
        list(GET parts 1 regex)
        # Backslashes doubled: the script quotes the expression.
        string(REPLACE "\\" "\\\\" regex "${regex}")
        string(APPEND script "foreach(name IN LISTS ${executable}_TESTS)\n"
                             "    if(name MATCHES \"${regex}\")\n"
                             "        set_tests_properties(\"\${name}\" PROPERTIES DISABLED TRUE)\n"
                             "    endif()\n"
                             "endforeach()\n")
    endforeach()
    file(WRITE ${file} "${script}")
endfunction()

# tovik-server is a Linux program: the Windows build does not have it.
tovik_not_under_wine(tovik_server_test REASON "tovik-server runs on Linux only")
tovik_not_under_wine(tovik_server_deployment_test REASON "tovik-server runs on Linux only")
tovik_not_under_wine(tovik_server_operations_test REASON "tovik-server runs on Linux only")
tovik_not_under_wine(tovik_server_admin_test REASON "tovik-server runs on Linux only")
tovik_not_under_wine(tovik_server_scale_out_test REASON "tovik-server runs on Linux only")
tovik_not_under_wine(tovik_cli_test REASON "tovik-server runs on Linux only")
tovik_not_under_wine(install_service_test InstallServiceTest.AFolderThatCannotBeReplacedIsKept
    REASON "it makes a folder that cannot be moved with a bind mount, which only Linux has")
tovik_not_under_wine(launcher_end_to_end_test
    REASON "it drives the window against tovik-server, which runs on Linux only; scripts/smoke-windows drives the installed Windows launcher against the Linux server instead")
tovik_not_under_wine(home_page_test HomePageTest.AFailedUninstallSaysWhyOnRed
    REASON "it makes a folder that cannot be deleted with a bind mount or a read-only parent, which Windows does not honour; the Windows layer's file tests cover a folder held by an open file")
tovik_not_under_wine(client_update_service_test "RunUpdateTest.*"
    REASON "their recording updater is a shell script run by /bin/sh (the download, checks and staging they cover are the same code on Windows); the real hand-over to updater.bat through wine's cmd runs in SelfUpdateTest and SettingsScreenTest, and with hostile folder names in the Windows layer (handover_windows_test)")
tovik_not_under_wine(archive_extractor_test "Formats/ArchiveExtractorTest.AnUnwritableTargetFailsCleanly/*"
    REASON "it makes the target unwritable with a read-only folder, which Windows does not honour")
tovik_not_under_wine(archive_extractor_test "Formats/ArchiveExtractorTest.AFullDiskFailsCleanly/*"
    REASON "it fills the disk with a per-process file size limit, which Windows does not have")
tovik_not_under_wine(client_update_service_test "SignedRunUpdateTest.*"
    REASON "their updater is a shell script run by /bin/sh (see RunUpdateTest)")
tovik_not_under_wine(state_service_test
    StateServiceTest.AnUnreadableDocumentThatCannotBeKeptAsideIsLeftUntouched
    REASON "it blocks the move aside with a dangling symbolic link, which mingw-w64's C++ library cannot make (std::filesystem::create_symlink is not implemented there)")
tovik_not_under_wine(install_service_test InstallServiceTest.AFullDiskFailsTheInstallCleanly
    REASON "it fills the disk with a per-process file size limit, which Windows does not have")
tovik_not_under_wine(flow_recovery_test
    FlowRecoveryTest.BringsBackAMissingAppFolderAndDeletesOnlyItsOwnLeftovers
    REASON "wine 8 makes a Windows symbolic link a Unix one that reports no reparse point, so there a linked folder cannot be told from a real one; on Windows the sweep asks for FILE_ATTRIBUTE_REPARSE_POINT")
tovik_not_under_wine(full_disk_test InjectedWriteError.StateSaveOverTheFileSizeLimitKeepsTheOldFile
    REASON "it fills the disk with a per-process file size limit, which Windows does not have")
tovik_not_under_wine(window_layout_test
    "Languages/WindowLayoutTest.AtTheMinimumSizeEveryControlStaysInsideTheWindow/*"
    REASON "the offscreen platform under wine draws with wine's stand-in fonts, wider than Windows' own: at the 640-pixel minimum the Downloads tab and a card's Uninstall come out a few pixels short; to be checked on a real Windows")
tovik_not_under_wine(full_disk_test "FullDiskTest.*" "EveryStreamedFile/FullDiskWriteTest.*"
    REASON "they fill a tiny filesystem mounted for the test, which only Linux can mount here")
tovik_not_under_wine(disk_space_test "DiskSpaceInstallTest.*" "Formats/UnpackReserveTest.*"
    REASON "they fill a tiny filesystem mounted for the test, which only Linux can mount here")
tovik_not_under_wine(injected_faults_test
    REASON "it injects failed flushes and kills flows at chosen system calls with strace, a Linux tool")
tovik_not_under_wine(recovery_listing_test
    REASON "it counts the folder listings of the recovery with strace, a Linux tool")
# fuzz_corpus_archive_extractor (disabled in fuzz/CMakeLists.txt): wine cannot reach again, even
# through "\\?\" paths, the 250-character folder names that one seed unpacks (GetFileAttributesW
# and FindFirstFileW answer "not found"), so the harness cannot check or delete what it unpacked.
