/*
 * Keeps paths in the order they were added and calls onChange only when the list really changed;
 * duplicates are found by exact text.
 */
#include "finder/FileAttachmentManager.h"

#include <algorithm>

namespace orvane {

void FileAttachmentManager::add(const std::string& path) {
    if (std::find(paths_.begin(), paths_.end(), path) != paths_.end()) return;
    paths_.push_back(path);
    if (onChange) onChange();
}

void FileAttachmentManager::remove(const std::string& path) {
    if (std::erase(paths_, path) && onChange) onChange();
}

} // namespace orvane
