#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Helpers for the Windows tests: the helper programs beside the test executable, throw-away
// folders, and waiting for a file that another process writes.
namespace winsupport {

// UTF-8 text to a path and back.
std::filesystem::path pathOf(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& path);

// The folder of the running test executable, and a helper program built beside it.
std::filesystem::path executableFolder();
std::filesystem::path helperProgram(const std::string& fileName);

// True when the tests run under wine rather than on Windows.
bool runningUnderWine();

// A fresh folder under the user's temporary folder, whose name starts with `prefix`; removed with
// everything in it when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// Polls until the file exists, at most `limit`. Writers create it by a rename, so it is whole.
bool waitForFile(const std::filesystem::path& file,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& content);

// The NUL-terminated records that helpers/argv_echo wrote, in order.
std::vector<std::string> readEchoRecords(const std::filesystem::path& file);

// The names of the entries directly inside a folder.
std::set<std::string> entryNames(const std::filesystem::path& folder);

}  // namespace winsupport
