#pragma once

#include <string>
#include <utility>
#include <vector>

// Replaces folders so that neither a failure nor a crash loses the old content: the old folder
// is first moved aside to a sibling name, the new one is moved in, and only then is the old one
// deleted. If anything fails before commit(), the moves are undone in reverse order.
class FolderSwap {
public:
    FolderSwap() = default;
    ~FolderSwap();
    FolderSwap(const FolderSwap&) = delete;
    FolderSwap& operator=(const FolderSwap&) = delete;

    // Moves the folder, if there is one, to a free sibling name (folder + "_old_" + time). A file
    // or a link that leads to no folder is not moved.
    void moveAside(const std::string& folder);
    // Moves `from` to the free path `to` (a rename within one file system).
    void moveIn(const std::string& from, const std::string& to);
    // Keeps the new folders and deletes the ones moved aside. A folder that cannot be deleted
    // is left where it was moved: the new content is in place either way.
    void commit();
    // Where `original` was moved aside (empty when it was not); commit() then leaves that
    // folder to the caller instead of deleting it. Call it just before commit().
    std::string takeAside(const std::string& original);

    // `target` replaced whole by the folder `replacement`.
    static void replace(const std::string& replacement, const std::string& target);

private:
    void _rollback() noexcept;

    // (original path, path it was moved to), in the order of the moves.
    std::vector<std::pair<std::string, std::string>> _moves;
    std::vector<std::string> _aside;
    bool _done = false;
};
