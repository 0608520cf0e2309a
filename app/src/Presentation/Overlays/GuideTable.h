#pragma once

#include <QString>

#include <span>

// The guides the viewer offers: aspect masks and safe areas, one table each.
namespace GuideTable {

struct AspectMask {
    const char* key; // as kept in the settings
    const char* text;
    double ratio; // width / height
};

struct SafeArea {
    const char* key;
    const char* text;
    double fraction; // of the image's width and height, centred
};

std::span<const AspectMask> aspectMasks();
std::span<const SafeArea> safeAreas();
// Null for an unknown key.
const AspectMask* findAspectMask(const QString& key);

} // namespace GuideTable
