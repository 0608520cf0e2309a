/*
 * Implements copying and type queries for decoder parameters held through their base class. The
 * base answers null to both type queries and each subtype overrides only its own, so a non-null
 * result doubles as a checked downcast. copy relies on this to refuse a target of the other
 * subtype before anything is changed.
 */
#include "DalvLib/Sdk/DecoderParameters.h"

#include "DalvLib/ErrorValue.h"

#include <utility>

namespace DalvLib::Sdk {

DecoderParameters::~DecoderParameters() = default;
UlvoRawDecoderParameters* DecoderParameters::asUlvoRaw() { return nullptr; }
const UlvoRawDecoderParameters* DecoderParameters::asUlvoRaw() const { return nullptr; }
UlvoCoreDecoderParameters* DecoderParameters::asUlvoCore() { return nullptr; }
const UlvoCoreDecoderParameters* DecoderParameters::asUlvoCore() const { return nullptr; }

UlvoRawDecoderParameters::~UlvoRawDecoderParameters() = default;

std::unique_ptr<DecoderParameters> UlvoRawDecoderParameters::clone() const
{
    // Copies the full subtype, so a caller holding only the base loses no members.
    return std::make_unique<UlvoRawDecoderParameters>(*this);
}

std::unique_ptr<DecoderParameters> UlvoRawDecoderParameters::makeDefault() const
{
    // Only the type of this object matters; its settings are not carried over.
    return std::make_unique<UlvoRawDecoderParameters>();
}

void UlvoRawDecoderParameters::copy(DecoderParameters& target) const
{
    UlvoRawDecoderParameters* raw = target.asUlvoRaw();
    // The target is still untouched when this throws.
    if (raw == nullptr)
        DALV_THROW(INVALID_ARGUMENT, "Wrong subtype for UlvoRawDecoderParameters::copy");
    // Copied aside first, so a failed allocation leaves the target as it was.
    UlvoRawDecoderParameters copied(*this);
    *raw = std::move(copied);
}

UlvoRawDecoderParameters* UlvoRawDecoderParameters::asUlvoRaw() { return this; }
const UlvoRawDecoderParameters* UlvoRawDecoderParameters::asUlvoRaw() const { return this; }

UlvoCoreDecoderParameters::~UlvoCoreDecoderParameters() = default;

std::unique_ptr<DecoderParameters> UlvoCoreDecoderParameters::clone() const
{
    return std::make_unique<UlvoCoreDecoderParameters>(*this);
}

std::unique_ptr<DecoderParameters> UlvoCoreDecoderParameters::makeDefault() const
{
    return std::make_unique<UlvoCoreDecoderParameters>();
}

void UlvoCoreDecoderParameters::copy(DecoderParameters& target) const
{
    UlvoCoreDecoderParameters* core = target.asUlvoCore();
    if (core == nullptr)
        DALV_THROW(INVALID_ARGUMENT, "Wrong subtype for UlvoCoreDecoderParameters::copy");
    // As in the raw version, the copy is made before the target is assigned, which also makes
    // copying an object onto itself harmless.
    UlvoCoreDecoderParameters copied(*this);
    *core = std::move(copied);
}

UlvoCoreDecoderParameters* UlvoCoreDecoderParameters::asUlvoCore() { return this; }
const UlvoCoreDecoderParameters* UlvoCoreDecoderParameters::asUlvoCore() const { return this; }

} // namespace DalvLib::Sdk
