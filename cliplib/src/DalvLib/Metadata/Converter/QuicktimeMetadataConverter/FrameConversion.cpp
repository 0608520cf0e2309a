// The per-frame metadata atom of a QuickTime camera clip, in one of its four layouts, into a frame's
// lens state and position.
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverter.h"

namespace DalvLib::QuicktimeMetadataConverter {

using namespace QuicktimeMetadataConverterUtils;
using namespace Metadata;

namespace {

// Writes value when it differs from the field's "not set" value.
template <typename T> void writeUnless(std::optional<std::int64_t>& member, T value, T unset)
{
    // An unset value does not clear the member: whatever it held before the call stays.
    if (value != unset)
        member = static_cast<std::int64_t>(value);
}

// Chooses the field by unit and leaves the other one untouched. The number is not converted, so
// the flag has to match the unit in which the atom was recorded.
template <typename T> void writeFocusDistance(LensState& lens, T value, bool imperial)
{
    writeUnless(imperial ? lens.lensFocusDistanceImperial : lens.lensFocusDistanceMetric, value, T{0});
}

// Writes all six values without a test, so 0 counts as a real coordinate or angle here, and both
// earlier structures are replaced as a whole.
void writePositional(Positional& positional, std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t pan,
    std::uint32_t tilt, std::uint32_t roll)
{
    Position position;
    position.posXCoordinate = x;
    position.posYCoordinate = y;
    position.posZCoordinate = z;
    positional.position = position;
    Orientation orientation;
    orientation.pan = pan;
    orientation.tilt = tilt;
    orientation.roll = roll;
    positional.orientation = orientation;
}

// Shared by the two atom types passed to applyV3Atom, whose common part is UdmdEncoderLayout.
void applyEncoderLayout(const UdmdEncoderLayout& atom, DynamicMetadata& metadata, bool imperial)
{
    LensState& lens = metadata.lensState;
    writeFocusDistance(lens, atom.focusDistance, imperial);
    writeUnless(lens.lensFocalLength, atom.focalLength, 0u);
    writeUnless(lens.lensIris, atom.iris, 0u);
    // The type is spelled out because the literal 0 is an int, and deduction from a uint16 field
    // and an int would conflict.
    writeUnless<std::uint16_t>(lens.lensScaleRawEncoderValueFocus, atom.focusScaleEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensMotorRawEncoderValueFocus, atom.focusMotorEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensScaleRawEncoderValueFL, atom.focalLengthScaleEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensMotorRawEncoderValueFL, atom.focalLengthMotorEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensScaleRawEncoderValueIris, atom.irisScaleEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensMotorRawEncoderValueIris, atom.irisMotorEncoder, 0);
    writePositional(metadata.positional, atom.posX, atom.posY, atom.posZ, atom.pan, atom.tilt, atom.roll);
}

} // namespace

// This layout supplies no encoder values, so the raw encoder fields of the lens state keep what
// they held.
void applyBasicAtom(const t_udmd_atom& atom, DynamicMetadata& metadata, bool imperial)
{
    LensState& lens = metadata.lensState;
    writeFocusDistance(lens, atom.focusDistance, imperial);
    writeUnless(lens.lensFocalLength, atom.focalLength, 0u);
    writeUnless(lens.lensIris, atom.iris, 0u);
    writePositional(metadata.positional, atom.posX, atom.posY, atom.posZ, atom.pan, atom.tilt, atom.roll);
}

void applyV3Atom(const t_udmd_atom_v3& atom, DynamicMetadata& metadata, bool imperial)
{
    applyEncoderLayout(atom, metadata, imperial);
}

void applyV3Atom(const t_udmd_atom_new_druvo& atom, DynamicMetadata& metadata, bool imperial)
{
    applyEncoderLayout(atom, metadata, imperial);
}

// Unlike the other layouts this one sets no position and no pan; a position already in the
// metadata stays.
void applyPeltaAtom(const t_udmd_atom_pelta& atom, DynamicMetadata& metadata, bool imperial)
{
    LensState& lens = metadata.lensState;
    writeFocusDistance(lens, atom.focusDistance, imperial);
    writeUnless(lens.lensFocalLength, atom.focalLength, 0u);
    // The Pelta layout marks an unknown iris with -1; 0 is a value.
    writeUnless(lens.lensIris, atom.iris, -1);
    writeUnless<std::uint16_t>(lens.lensMotorRawEncoderValueFocus, atom.focusMotorEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensScaleRawEncoderValueFocus, atom.focusScaleEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensMotorRawEncoderValueFL, atom.focalLengthMotorEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensScaleRawEncoderValueFL, atom.focalLengthScaleEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensMotorRawEncoderValueIris, atom.irisMotorEncoder, 0);
    writeUnless<std::uint16_t>(lens.lensScaleRawEncoderValueIris, atom.irisScaleEncoder, 0);
    Orientation orientation;
    // All bits set marks an unknown angle, so 0 is written as a real value.
    if (atom.tilt != 0xffffffffu)
        orientation.tilt = atom.tilt;
    if (atom.roll != 0xffffffffu)
        orientation.roll = atom.roll;
    // Replaces the earlier orientation even when both angles are unknown; pan ends up at its
    // default.
    metadata.positional.orientation = orientation;
}

} // namespace DalvLib::QuicktimeMetadataConverter
