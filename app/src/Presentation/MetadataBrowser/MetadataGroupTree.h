#pragma once

#include <span>
#include <string_view>

namespace DalvQt {

// One placement of the metadata tree: the item registered under node goes under the item registered
// under parent ("root" is the model's root item).
struct MetadataGroupPair {
    std::string_view node;
    std::string_view parent;
};

// The metadata tree's shape: every node once, in display order, each parent before its children.
std::span<const MetadataGroupPair> metadataGroupTree();

} // namespace DalvQt
