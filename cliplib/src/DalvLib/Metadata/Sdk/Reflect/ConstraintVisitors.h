#pragma once

#include <UlvoImageSdk/Core.h>
#include <UlvoImageSdk/Reflect.h>

#include <string>
#include <typeinfo>

// The library's own constraint visitors and lookup in the SDK's reflection namespace.
namespace UlvoImageSdk::Metadata::Reflect {

// Visits every constraint kind and does nothing.
class NullConstraintVisitor : public ISimpleTypeConstraintVisitor {
public:
    void visit(const INumericRangeConstraint&) override {}
    void visit(const IEnumConstraint&) override {}
    void visit(const ILengthConstraint&) override {}
};

namespace detail {

// Remembers the last visited constraint of kind K; E is the error type of the lookup.
template <typename K, typename E>
class GetConstraintVisitor : public NullConstraintVisitor {
public:
    using NullConstraintVisitor::visit;
    void visit(const K& constraint) override { found = &constraint; }

    const K* found = nullptr;
};

} // namespace detail

// The descriptor's constraint of kind K (the last one when it has several), valid as long as the
// descriptor. Throws Result "Meta descriptor for tag '<tag>' does not have '<kind>' constraint."
// naming the kind by its run-time type name.
template <typename K>
const K& getConstraint(const IMetaDescriptor& descriptor)
{
    detail::GetConstraintVisitor<K, Result> visitor;
    descriptor.visitConstraints(visitor);
    if (visitor.found == nullptr) {
        const char* tag = descriptor.tag();
        throw Result(std::string("Meta descriptor for tag '") + (tag ? tag : "") + "' does not have '" +
                     typeid(K).name() + "' constraint.");
    }
    return *visitor.found;
}

} // namespace UlvoImageSdk::Metadata::Reflect
