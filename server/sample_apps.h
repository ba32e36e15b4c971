#pragma once

#include <string>
#include <vector>

// The sample applications the reference server publishes, with their archives built at start.
struct SampleApp {
    std::string id;
    std::string name;
    std::string shortDescription;
    std::string category;
    std::string minRole;  // "Guest" or a role that must be logged in
    std::string version;
    std::string archiveName;
    std::string launchType;  // "executable" or "python"
    std::string launchEntry;
    std::vector<std::string> args;
    std::string sha256;  // filled when the archive is written
    long long sizeBytes = 0;
};

// Writes each app's archive into folder and fills in its digest and size.
std::vector<SampleApp> buildSampleApps(const std::string& folder);
