/*
 * Gives the two decoder constraint records their behaviour behind the common base: telling the
 * subtype, cloning, making a default and copying into an existing record. The base answers null to
 * both subtype questions and each subtype overrides its own to return itself. copy relies on that
 * answer to check its target before writing.
 */
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"

#include "DalvLib/ErrorValue.h"

#include <utility>

namespace DalvLib::Sdk {

DecoderConstraints::~DecoderConstraints() = default;
UlvoRawDecoderConstraints* DecoderConstraints::asUlvoRaw() { return nullptr; }
const UlvoRawDecoderConstraints* DecoderConstraints::asUlvoRaw() const { return nullptr; }
UlvoCoreDecoderConstraints* DecoderConstraints::asUlvoCore() { return nullptr; }
const UlvoCoreDecoderConstraints* DecoderConstraints::asUlvoCore() const { return nullptr; }

UlvoRawDecoderConstraints::~UlvoRawDecoderConstraints() = default;

std::unique_ptr<DecoderConstraints> UlvoRawDecoderConstraints::clone() const
{
    return std::make_unique<UlvoRawDecoderConstraints>(*this);
}

// Uses only the run-time type of this object; its values do not reach the new record.
std::unique_ptr<DecoderConstraints> UlvoRawDecoderConstraints::makeDefault() const
{
    return std::make_unique<UlvoRawDecoderConstraints>();
}

void UlvoRawDecoderConstraints::copy(DecoderConstraints& target) const
{
    UlvoRawDecoderConstraints* raw = target.asUlvoRaw();
    // The check comes before any write, so a target of the other subtype is left untouched when
    // this throws.
    if (raw == nullptr)
        DALV_THROW(INVALID_ARGUMENT, "Wrong subtype for toUlvoRawDecoderConstraints::copy");
    // Copied aside first, so a failed allocation leaves the target as it was.
    UlvoRawDecoderConstraints copied(*this);
    *raw = std::move(copied);
}

UlvoRawDecoderConstraints* UlvoRawDecoderConstraints::asUlvoRaw() { return this; }
const UlvoRawDecoderConstraints* UlvoRawDecoderConstraints::asUlvoRaw() const { return this; }

UlvoCoreDecoderConstraints::~UlvoCoreDecoderConstraints() = default;

std::unique_ptr<DecoderConstraints> UlvoCoreDecoderConstraints::clone() const
{
    return std::make_unique<UlvoCoreDecoderConstraints>(*this);
}

std::unique_ptr<DecoderConstraints> UlvoCoreDecoderConstraints::makeDefault() const
{
    return std::make_unique<UlvoCoreDecoderConstraints>();
}

// Replaces the whole target, the common base part included, not just the members this subtype
// adds.
void UlvoCoreDecoderConstraints::copy(DecoderConstraints& target) const
{
    UlvoCoreDecoderConstraints* core = target.asUlvoCore();
    if (core == nullptr)
        DALV_THROW(INVALID_ARGUMENT, "Wrong subtype for toUlvoCoreDecoderConstraints::copy");
    // The copy may throw and so happens before the target is touched, as in the raw variant.
    UlvoCoreDecoderConstraints copied(*this);
    *core = std::move(copied);
}

UlvoCoreDecoderConstraints* UlvoCoreDecoderConstraints::asUlvoCore() { return this; }
const UlvoCoreDecoderConstraints* UlvoCoreDecoderConstraints::asUlvoCore() const { return this; }

} // namespace DalvLib::Sdk
