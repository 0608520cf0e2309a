/*
 * Walks a look's operators in order and stops at the first of the wanted kind, so later ones of
 * that kind have no effect on the answer.
 */
#include "Managers/LookOperatorQueries.h"

#include <variant>

using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::Lut3d;

namespace LookOperatorQueries {

std::optional<Cdl> firstCdl(const LookDescriptor& look)
{
    for (const DalvLib::Sdk::LookOperator& op : look.operators) {
        if (const auto* cdl = std::get_if<Cdl>(&op))
            return *cdl;
    }
    return std::nullopt;
}

const Lut3d* firstLut3d(const LookDescriptor& look)
{
    for (const DalvLib::Sdk::LookOperator& op : look.operators) {
        // Points into look.operators, so it must not be used after the descriptor is gone or its
        // operators change.
        if (const auto* lut = std::get_if<Lut3d>(&op))
            return lut;
    }
    return nullptr;
}

bool hasCustomDrt(const LookDescriptor& look)
{
    for (const DalvLib::Sdk::LookOperator& op : look.operators) {
        // Two nested variants: the operator must be a transform, and that transform must hold
        // custom DRT tables.
        if (const auto* transform = std::get_if<DalvLib::Sdk::ColorSpaceTransform>(&op);
            transform && std::holds_alternative<DalvLib::Sdk::CustomDrtLuts>(*transform))
            return true;
    }
    return false;
}

} // namespace LookOperatorQueries
