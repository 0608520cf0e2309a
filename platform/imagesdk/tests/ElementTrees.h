#pragma once

#include "UlvoImageSdk/Metadata.h"

#include <string>

namespace ImageSdkTest {

// A tree holding every property kind with its edge values (NaN, infinities, -0, subnormals,
// empty arrays, strings with control characters, zero bytes and invalid UTF-8), names that
// are not plain XML, and repeated sub-element tags.
UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement> treeWithEveryKind();

// A chain of nested elements, depth levels below the root.
UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement> chain(std::size_t depth);

std::string toXml(const UlvoImageSdk::Metadata::IMetaElement& element, bool indent = false);

void set(UlvoImageSdk::Metadata::IMetaElement& element, const std::string& name,
         UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IPropertyValue> value);

} // namespace ImageSdkTest
