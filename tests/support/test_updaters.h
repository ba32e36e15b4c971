#pragma once

// Updater scripts for the self-update tests, in the form the platform's launcher hands over to:
// updater.bat run by the system's cmd on Windows, updater.sh run by /bin/sh elsewhere. Both are
// called <installDir> <staging> <exe> <version> <lock>, with their run_updater folder as the
// working folder.

#ifdef _WIN32
// Records its arguments (args.txt, one a line) and marks itself done.
inline constexpr const char* kRecordingUpdater =
    "@echo off\r\n"
    ">args.txt echo %~1\r\n"
    ">>args.txt echo %~2\r\n"
    ">>args.txt echo %~3\r\n"
    ">>args.txt echo %~4\r\n"
    ">>args.txt echo %~5\r\n"
    "type nul > done\r\n";

// A real updater: records its arguments and folder and whether the lock was held when it
// started, writes launcher_may_exit, waits until the launcher has ended, copies the staged files
// into the install folder, writes the version file, has the new launcher write its version into
// restarted.txt ("<exe> version <file>") and marks itself done.
// The lock is free once the script can write it: the launcher holds it open without write
// sharing until it has ended. Failures are read from ERRORLEVEL, never from "&&" or "||", which
// wine's cmd runs both sides of. Wine has no timeout.exe (and Windows' refuses to run without a
// console): ping waits the second.
inline constexpr const char* kInstallingUpdater =
    "@echo off\r\n"
    ">args.txt echo %~1\r\n"
    ">>args.txt echo %~2\r\n"
    ">>args.txt echo %~3\r\n"
    ">>args.txt echo %~4\r\n"
    ">>args.txt echo %~5\r\n"
    ">cwd.txt cd\r\n"
    "copy /y nul \"%~5\" >nul 2>nul\r\n"
    "if errorlevel 1 (>lock_at_start.txt echo held) else (>lock_at_start.txt echo free)\r\n"
    "type nul > launcher_may_exit\r\n"
    "rem Waits until the launcher has ended and its lock is gone.\r\n"
    ":wait\r\n"
    "copy /y nul \"%~5\" >nul 2>nul\r\n"
    "if not errorlevel 1 goto free\r\n"
    "ping -n 2 127.0.0.1 >nul\r\n"
    "goto wait\r\n"
    ":free\r\n"
    "xcopy \"%~2\" \"%~1\" /e /i /y /q >nul\r\n"
    "if errorlevel 1 exit /b 1\r\n"
    "del \"%~1\\updater.bat\"\r\n"
    "if not exist \"%~1\\data\" mkdir \"%~1\\data\"\r\n"
    ">\"%~1\\data\\launcher.version\" echo %~4\r\n"
    "\"%~3\" version restarted.txt\r\n"
    "type nul > done\r\n";

// The launcher's file name in its install folder: Windows starts a program by its extension.
inline constexpr const char* kLauncherFileName = "tovik-launcher.exe";
#else
inline constexpr const char* kRecordingUpdater =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > args.txt\n"
    ": > done\n";

inline constexpr const char* kInstallingUpdater = R"(#!/bin/sh
set -eu
printf '%s\n' "$@" > args.txt
pwd > cwd.txt
if flock -n "$5" true; then echo free; else echo held; fi > lock_at_start.txt
: > launcher_may_exit
# Waits until the launcher has ended and its lock is gone.
flock "$5" true
cp -R "$2"/. "$1"/
rm -f "$1/updater.sh"
mkdir -p "$1/data"
printf '%s' "$4" > "$1/data/launcher.version"
"$3" version restarted.txt
: > done
)";

inline constexpr const char* kLauncherFileName = "tovik-launcher";
#endif
