/*
 * Finds a descriptor tree by the tag of its root, among four trees built from default bounds. They
 * are built once, on the first call with a non-null tag, and stay owned by the static registry, so
 * callers must not delete the result; an unknown or null tag gives null.
 */
#include "UlvoImageSdk/Reflect.h"

#include "reflect/ParameterDescriptors.h"

#include <array>
#include <cstring>
#include <memory>

namespace UlvoImageSdk::Metadata::Reflect {

namespace {

struct Registry {
    std::array<std::shared_ptr<detail::MetaDescriptor>, 4> descriptors{
        detail::rawDecoderParametersDescriptor({}),
        detail::coreDecoderParametersDescriptor({}),
        detail::lookDescriptorDescriptor({}),
        detail::pixelFormatConverterParametersDescriptor({}),
    };
};

} // namespace

const IMetaDescriptor* metaDescriptor(const char* tag)
{
    if (!tag) {
        return nullptr;
    }
    static const Registry registry;
    for (const auto& descriptor : registry.descriptors) {
        if (std::strcmp(descriptor->tag(), tag) == 0) {
            return descriptor.get();
        }
    }
    return nullptr;
}

} // namespace UlvoImageSdk::Metadata::Reflect
