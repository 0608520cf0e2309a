/*
 * Gives each visitor overload an empty body, so a reader that wants a single kind overrides just
 * that one and keeps its initial result for the others.
 */
#pragma once

#include "UlvoImageSdk/Metadata.h"

namespace UlvoImageSdk::Metadata::detail {

// Ignores every kind; a reader overrides the kinds it takes.
class IgnoringVisitor : public IPropertyValueVisitor {
public:
    // Overriding one visit in a derived class hides the other overloads by name; a using
    // declaration for visit there keeps them callable.
    void visit(bool) override {}
    void visit(std::int8_t) override {}
    void visit(std::uint8_t) override {}
    void visit(std::int16_t) override {}
    void visit(std::uint16_t) override {}
    void visit(std::int32_t) override {}
    void visit(std::uint32_t) override {}
    void visit(std::int64_t) override {}
    void visit(std::uint64_t) override {}
    void visit(const Types::Rational&) override {}
    void visit(float) override {}
    void visit(const char*, std::size_t) override {}
    void visit(const Types::Blob&) override {}
    void visit(const Types::BlobArray&) override {}
    void visit(const Types::FloatArray&) override {}
    void visit(const Types::UInt16Array&) override {}
    void visit(const Types::UUID&) override {}
};

} // namespace UlvoImageSdk::Metadata::detail
