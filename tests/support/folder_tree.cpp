/*
 * Turns folders on disk into sorted maps that tests can compare with ==, one for a whole tree with
 * contents and one for a single level.
 */
#include "support/folder_tree.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::map<std::string, std::string> folderTree(const std::string& root) {
    std::map<std::string, std::string> tree;
    if (!fs::is_directory(root)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(item.path(), root).generic_string();
        // Asked first because is_directory() follows links and would take a link to a folder for a
        // folder.
        if (item.is_symlink()) {
            tree[relative + "@"] = fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            tree[relative + "/"] = "";
        } else {
            // Binary mode keeps line ends unchanged on Windows.
            std::ifstream in(item.path(), std::ios::binary);
            tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

std::map<std::string, bool> folderListing(const std::string& folder) {
    std::map<std::string, bool> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& item : fs::directory_iterator(folder)) {
        // A link to a folder counts as a folder here.
        names[item.path().filename().string()] = item.is_directory();
    }
    return names;
}
