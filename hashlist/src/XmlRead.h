#pragma once
// Reading hash-list XML: element names compared without their namespace prefix (any prefix is allowed).

#include <tinyxml2.h>

#include <string_view>

namespace DalvHashList {

inline std::string_view xmlLocalName(const tinyxml2::XMLElement* element) {
    std::string_view name = element->Name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

inline const tinyxml2::XMLElement* xmlChild(const tinyxml2::XMLElement* parent, std::string_view name) {
    for (auto* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
        if (xmlLocalName(e) == name) return e;
    return nullptr;
}

} // namespace DalvHashList
