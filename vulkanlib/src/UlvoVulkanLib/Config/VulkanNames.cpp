/*
 * Builds three constant name tables from one list and searches them by value. VulkanNames.inc is
 * included once per table, each time with only that table's ROW_ macro producing a row and the
 * other two expanding to nothing.
 */
#include "Config/VulkanNames.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace UlvoVulkanLib {

namespace {

struct NameRow {
    std::int64_t value;
    const char* name;
};

// Pastes the table name onto ROW_, so an entry for Result becomes ROW_Result(value, text) and
// lands only in kResultNames.
#define VULKAN_NAME(table, value, text) ROW_##table(value, text)

#define ROW_Result(value, text) NameRow{value, text},
#define ROW_Format(value, text)
#define ROW_ColorSpace(value, text)
constexpr NameRow kResultNames[] = {
#include "Config/VulkanNames.inc"
};
#undef ROW_Result
#undef ROW_Format
#undef ROW_ColorSpace

#define ROW_Result(value, text)
#define ROW_Format(value, text) NameRow{value, text},
#define ROW_ColorSpace(value, text)
constexpr NameRow kFormatNames[] = {
#include "Config/VulkanNames.inc"
};
#undef ROW_Result
#undef ROW_Format
#undef ROW_ColorSpace

#define ROW_Result(value, text)
#define ROW_Format(value, text)
#define ROW_ColorSpace(value, text) NameRow{value, text},
constexpr NameRow kColorSpaceNames[] = {
#include "Config/VulkanNames.inc"
};
#undef ROW_Result
#undef ROW_Format
#undef ROW_ColorSpace
#undef VULKAN_NAME

// Linear search in which the first row with the value wins. The returned text has static storage,
// so callers may keep the pointer.
template <std::size_t N> const char* lookup(const NameRow (&rows)[N], std::int64_t value, const char* unhandled)
{
    const auto* row
        = std::find_if(std::begin(rows), std::end(rows), [value](const NameRow& r) { return r.value == value; });
    return row != std::end(rows) ? row->name : unhandled;
}

} // namespace

const char* vkResultToString(VkResult result)
{
    return lookup(kResultNames, result, "Unhandled VkResult");
}

const char* vkFormatToString(VkFormat format)
{
    return lookup(kFormatNames, format, "Unhandled VkFormat");
}

const char* vkColorSpaceToString(VkColorSpaceKHR colorSpace)
{
    return lookup(kColorSpaceNames, colorSpace, "Unhandled VkColorSpaceKHR");
}

} // namespace UlvoVulkanLib
