#pragma once

#include "UlvoImageSdk/Transform.h"
#include "core/Object.h"

namespace UlvoImageSdk::Transform::detail {

// Intra-frame transforms need no other frame.
class EmptyReferencedSamplesIterator final : public UlvoImageSdk::detail::Object<IReferencedSamplesIterator> {
public:
    bool next(std::uint64_t&) override { return false; }
    bool atEnd() const override { return true; }
};

} // namespace UlvoImageSdk::Transform::detail
