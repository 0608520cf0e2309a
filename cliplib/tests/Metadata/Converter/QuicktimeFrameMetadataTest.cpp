/*
 * Checks how the raw per-frame metadata bytes of a QuickTime clip become a DynamicMetadata. A test
 * sets fields in a Buffer at fixed big-endian offsets, frame() decodes the bytes into a typed atom
 * and applies it to an empty result, and the expectations look at which fields are set and to
 * what. The layouts differ in offsets, in the order of the encoder values and in the raw value
 * that stands for a missing field, so the Pelta flag and the version have to match the bytes.
 */
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverter.h"

#include "QuicktimeItems.h"

#include <gtest/gtest.h>

using namespace DalvLib;
using namespace DalvLib::Testing;
using namespace DalvLib::Metadata;
using namespace DalvLib::QuicktimeMetadataConverter;
using namespace DalvLib::QuicktimeMetadataConverterUtils;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 260 bytes a reader passes, with fields set at their offsets.
struct Buffer {
    // The decoder accepts 256 bytes, so four are spare here. The setters write in place and don't
    // grow the vector: an offset plus the width of its field must stay within 260.
    Bytes bytes = Bytes(260, 0);
    Buffer& u32(std::size_t at, std::uint32_t v)
    {
        const Bytes four = be32Bytes(v);
        std::copy(four.begin(), four.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return *this;
    }
    Buffer& u16(std::size_t at, std::uint16_t v)
    {
        bytes[at] = static_cast<std::uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(v);
        return *this;
    }
};

// Decodes and applies as a reader does.
DynamicMetadata frame(const Bytes& bytes, bool pelta, std::int32_t version, bool imperial = false)
{
    DynamicMetadata m;
    const DynamicMetadataAtom atom = toDynamicMetadataAtom(bytes, pelta, version);
    // The Pelta flag is tested before the version, as the decoder does. std::get throws if the
    // variant holds another type, so a wrong layout choice fails here. Layout 2 has its own struct
    // but shares applyV3Atom with layout 3.
    if (pelta)
        applyPeltaAtom(std::get<t_udmd_atom_pelta>(atom), m, imperial);
    else if (version == 3)
        applyV3Atom(std::get<t_udmd_atom_v3>(atom), m, imperial);
    else if (version == 2)
        applyV3Atom(std::get<t_udmd_atom_new_druvo>(atom), m, imperial);
    else
        applyBasicAtom(std::get<t_udmd_atom>(atom), m, imperial);
    return m;
}

TEST(QuicktimeFrameMetadata, LayoutBySelection)
{
    // 256 bytes is the smallest size accepted; the index shows which struct of the variant was
    // chosen.
    const Bytes b(256, 0);
    EXPECT_EQ(toDynamicMetadataAtom(b, false, 1).index(), 0u);
    EXPECT_EQ(toDynamicMetadataAtom(b, false, 2).index(), 1u);
    EXPECT_EQ(toDynamicMetadataAtom(b, false, 3).index(), 2u);
    EXPECT_EQ(toDynamicMetadataAtom(b, true, 1).index(), 3u);
    // With the Pelta flag set the version doesn't select the layout, so even 7 is accepted.
    EXPECT_EQ(toDynamicMetadataAtom(b, true, 7).index(), 3u);
    EXPECT_QT_ERROR(
        toDynamicMetadataAtom(b, false, 4), QUICKTIME_ERROR, "Quicktime reader: invalid metadata version 4");
    EXPECT_QT_ERROR(
        toDynamicMetadataAtom(b, false, -1), QUICKTIME_ERROR, "Quicktime reader: invalid metadata version -1");
    // One byte below the minimum. Each layout reports its own struct name, which also shows that
    // the layout is chosen before the size is checked.
    const Bytes shortBuffer(255, 0);
    const std::pair<bool, std::int32_t> layouts[] = {{false, 1}, {false, 2}, {false, 3}, {true, 9}};
    const char* names[] = {"t_udmd_atom", "t_udmd_atom_new_druvo", "t_udmd_atom_v3", "t_udmd_atom_pelta"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_QT_ERROR(toDynamicMetadataAtom(shortBuffer, layouts[i].first, layouts[i].second), QUICKTIME_ERROR,
            std::string("Metadata buffer too small for ") + names[i]);
}

TEST(QuicktimeFrameMetadata, BasicLayout)
{
    const DynamicMetadata zero = frame(Buffer{}.bytes, false, 1);
// Expands to one check per lens state member, so that a member added to the list is covered too.
// In this layout a raw 0 means that the lens value is absent.
#define DALV_EXPECT_ABSENT(name, type) EXPECT_FALSE(zero.lensState.name) << #name;
    DALV_LENS_STATE_MEMBERS(DALV_EXPECT_ABSENT)
#undef DALV_EXPECT_ABSENT
    ASSERT_TRUE(zero.positional.position);
    // Unlike the lens values, a zero position or orientation is kept as a real 0.0.
    EXPECT_EQ(zero.positional.position->posXCoordinate, 0.0);
    EXPECT_EQ(zero.positional.position->posZCoordinate, 0.0);
    EXPECT_FALSE(zero.positional.position->posCRS);
    ASSERT_TRUE(zero.positional.orientation);
    EXPECT_EQ(zero.positional.orientation->pan, 0.0);
    EXPECT_EQ(zero.positional.orientation->tilt, 0.0);
    EXPECT_EQ(zero.positional.orientation->roll, 0.0);

    Buffer b;
    // All ones at 208 comes out as 4294967295.0, not -1: the position is read as unsigned.
    b.u32(180, 3000)
        .u32(184, 35)
        .u32(188, 280)
        .u32(208, 0xffffffffu)
        .u32(212, 2)
        .u32(216, 3)
        .u32(220, 4)
        .u32(224, 5)
        .u32(228, 6);
    const DynamicMetadata m = frame(b.bytes, false, 1);
    EXPECT_EQ(m.lensState.lensFocusDistanceMetric, 3000);
    EXPECT_FALSE(m.lensState.lensFocusDistanceImperial);
    EXPECT_EQ(m.lensState.lensFocalLength, 35);
    EXPECT_EQ(m.lensState.lensIris, 280);
    EXPECT_EQ(m.positional.position->posXCoordinate, 4294967295.0);
    EXPECT_EQ(m.positional.position->posYCoordinate, 2.0);
    EXPECT_EQ(m.positional.position->posZCoordinate, 3.0);
    EXPECT_EQ(m.positional.orientation->pan, 4.0);
    EXPECT_EQ(m.positional.orientation->tilt, 5.0);
    EXPECT_EQ(m.positional.orientation->roll, 6.0);
    // The same bytes with the imperial flag fill the other focus distance member; the number isn't
    // converted.
    const DynamicMetadata imperial = frame(b.bytes, false, 1, true);
    EXPECT_EQ(imperial.lensState.lensFocusDistanceImperial, 3000);
    EXPECT_FALSE(imperial.lensState.lensFocusDistanceMetric);
}

TEST(QuicktimeFrameMetadata, EncoderLayoutsTwoAndThreeAgree)
{
    Buffer b;
    // The lens block starts at 164 here, not at 180 as in the basic layout. The zeros at 172 and
    // 182 must come out as unset iris and unset focal length motor value. In each 16-bit pair the
    // scale value precedes the motor value.
    b.u32(164, 1200).u32(168, 50).u32(172, 0).u16(176, 11).u16(178, 12).u16(180, 13).u16(182, 0).u16(184, 15).u16(
        186, 16);
    b.u32(208, 7).u32(228, 9);
    const DynamicMetadata v2 = frame(b.bytes, false, 2);
    const DynamicMetadata v3 = frame(b.bytes, false, 3);
    EXPECT_EQ(v2, v3);
    EXPECT_EQ(v3.lensState.lensFocusDistanceMetric, 1200);
    EXPECT_EQ(v3.lensState.lensFocalLength, 50);
    EXPECT_FALSE(v3.lensState.lensIris);
    EXPECT_EQ(v3.lensState.lensScaleRawEncoderValueFocus, 11);
    EXPECT_EQ(v3.lensState.lensMotorRawEncoderValueFocus, 12);
    EXPECT_EQ(v3.lensState.lensScaleRawEncoderValueFL, 13);
    EXPECT_FALSE(v3.lensState.lensMotorRawEncoderValueFL);
    EXPECT_EQ(v3.lensState.lensScaleRawEncoderValueIris, 15);
    EXPECT_EQ(v3.lensState.lensMotorRawEncoderValueIris, 16);
    EXPECT_EQ(v3.positional.position->posXCoordinate, 7.0);
    EXPECT_EQ(v3.positional.orientation->roll, 9.0);
}

TEST(QuicktimeFrameMetadata, PeltaLayout)
{
    Buffer b;
    // Pelta stores the motor value before the scale value, the reverse of layouts 2 and 3. The
    // focus distance is signed, so 0xfffffffe becomes -2, and a zero iris is a real 0.
    b.u32(164, 0xfffffffeu).u32(168, 24).u32(172, 0).u16(176, 21).u16(178, 22).u16(180, 23).u16(182, 24);
    // The values at 208, 220 and 224 must not show up as position, pan or tilt; from this block
    // only the roll at 228 is expected.
    b.u16(184, 25).u16(186, 26).u32(208, 99).u32(220, 98).u32(224, 0xffffffffu).u32(228, 17);
    DynamicMetadata m = frame(b.bytes, true, 3, true);
    EXPECT_EQ(m.lensState.lensFocusDistanceImperial, -2);
    EXPECT_FALSE(m.lensState.lensFocusDistanceMetric);
    EXPECT_EQ(m.lensState.lensIris, 0);
    EXPECT_EQ(m.lensState.lensMotorRawEncoderValueFocus, 21);
    EXPECT_EQ(m.lensState.lensScaleRawEncoderValueFocus, 22);
    EXPECT_EQ(m.lensState.lensMotorRawEncoderValueFL, 23);
    EXPECT_EQ(m.lensState.lensScaleRawEncoderValueFL, 24);
    EXPECT_EQ(m.lensState.lensMotorRawEncoderValueIris, 25);
    EXPECT_EQ(m.lensState.lensScaleRawEncoderValueIris, 26);
    ASSERT_TRUE(m.positional.orientation);
    EXPECT_FALSE(m.positional.orientation->tilt);
    EXPECT_FALSE(m.positional.orientation->pan);
    EXPECT_EQ(m.positional.orientation->roll, 17.0);
    EXPECT_FALSE(m.positional.position);

    // All ones marks the iris and the roll as missing. The orientation itself stays present with
    // an empty roll.
    b.u32(172, 0xffffffffu).u32(228, 0xffffffffu);
    m = frame(b.bytes, true, 7);
    EXPECT_FALSE(m.lensState.lensIris);
    ASSERT_TRUE(m.positional.orientation);
    EXPECT_FALSE(m.positional.orientation->roll);
}

} // namespace
