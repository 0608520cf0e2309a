#pragma once

#include <UlvoImageSdk/Metadata.h>

#include <cstring>
#include <string>
#include <vector>

// Copies of SDK element trees with one part changed, to build hostile elements from good ones.
namespace DalvLibTest {

using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Metadata::IMetaElement;

// A deep copy of e in which the first sub-element tagged path[0] is replaced by its copy edited
// along the rest of the path; with a path of one tag, every sub-element with that tag is dropped.
inline SharedPtr<IMetaElement> without(const IMetaElement& e, const std::vector<std::string>& path)
{
    SharedPtr<IMetaElement> copy = UlvoImageSdk::Metadata::makeMetaElement(e.tag());
    for (std::size_t i = 0; i < e.propertyCount(); ++i) {
        const char* name = e.propertyNameAt(i);
        (void)copy->setProperty(name, std::strlen(name), e.propertyValueAt(i));
    }
    bool edited = false;
    for (std::size_t i = 0; i < e.subElementCount(); ++i) {
        const IMetaElement& sub = *e.subElementAt(i);
        if (!path.empty() && path[0] == sub.tag()) {
            if (path.size() == 1)
                continue;
            if (!edited) {
                edited = true;
                (void)copy->appendSubElement(without(sub, std::vector<std::string>(path.begin() + 1, path.end())));
                continue;
            }
        }
        (void)copy->appendSubElement(sub.clone());
    }
    return copy;
}

// The first sub-element along the tags, in a tree the caller may change; null when one is missing.
inline IMetaElement* along(IMetaElement& root, const std::vector<std::string>& path)
{
    IMetaElement* e = &root;
    for (const std::string& tag : path) {
        e = e->findSubElement(tag.c_str(), 0);
        if (!e)
            return nullptr;
    }
    return e;
}

} // namespace DalvLibTest
