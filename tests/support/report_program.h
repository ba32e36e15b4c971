#pragma once

#include <string>

// A real program for the tests that start programs (tests/support/programs/report_program.cpp).
// Each copy writes its working folder and then its arguments, one a line, into its report file.

// The name a program file carries on this system: "name" on Linux, "name.exe" on Windows.
std::string programFileName(const std::string& name);

// Puts a copy of the program at `path` (made executable) that reports into `reportFile`.
void writeReportProgram(const std::string& path, const std::string& reportFile);

// The bytes of the program, to pack into an archive: a copy reports into the file named by its
// first argument unless a "<path>.report" file beside it names one.
std::string reportProgramBytes();
