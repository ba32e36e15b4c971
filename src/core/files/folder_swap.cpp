#include "files/folder_swap.h"

#include <algorithm>

#include "files/file_ops.h"
#include "files/sibling_folders.h"

FolderSwap::~FolderSwap() {
    if (!_done) _rollback();
}

void FolderSwap::moveAside(const std::string& folder) {
    // Only a folder is replaced: a file of that name stays, and the move in then fails.
    if (!file_ops::isFolder(folder)) return;
    const std::string base = sibling_folders::stamped(folder, sibling_folders::kOld);
    std::string aside = base;
    for (int n = 1; file_ops::exists(aside); ++n) aside = base + "_" + std::to_string(n);
    file_ops::rename(folder, aside);
    _moves.emplace_back(folder, aside);
    _aside.push_back(aside);
}

void FolderSwap::moveIn(const std::string& from, const std::string& to) {
    file_ops::rename(from, to);
    _moves.emplace_back(from, to);
}

void FolderSwap::commit() {
    _done = true;
    for (const std::string& aside : _aside) {
        try {
            file_ops::removeAll(aside);
        } catch (const std::exception&) {
            // The new folders are final; a leftover old copy costs only space.
        }
    }
}

std::string FolderSwap::takeAside(const std::string& original) {
    for (const auto& [from, to] : _moves) {
        if (from != original) continue;
        const auto aside = std::find(_aside.begin(), _aside.end(), to);
        if (aside == _aside.end()) continue;
        _aside.erase(aside);
        return to;
    }
    return {};
}

void FolderSwap::replace(const std::string& replacement, const std::string& target) {
    FolderSwap swap;
    swap.moveAside(target);
    swap.moveIn(replacement, target);
    swap.commit();
}

void FolderSwap::_rollback() noexcept {
    _done = true;
    for (auto move = _moves.rbegin(); move != _moves.rend(); ++move) {
        try {
            file_ops::rename(move->second, move->first);
        } catch (const std::exception&) {
            // Nothing more can be done; the folder stays under its other name, not lost.
        }
    }
}
