/*
 * Builds typed metadata payloads in memory and captures the errors that conversions throw, so that
 * tests need no clip file. The item helpers pair a data type with its bytes, numbers going through
 * be32Bytes, and EXPECT_QT_ERROR runs a statement through quicktimeErrorOf and compares code and
 * text.
 */
#pragma once

// Metadata items of QuickTime clips for the conversion tests.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/QuicktimeBoxes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace DalvLib::Testing {

using QuicktimeMetadataConverterUtils::DataAtomPayload;
using QuicktimeMetadataConverterUtils::DataAtomType;
using QuicktimeMetadataConverterUtils::MetadataItems;

inline DataAtomPayload textItem(const std::string& text)
{
    return {DataAtomType::Utf8, 0, std::vector<std::uint8_t>(text.begin(), text.end())};
}

inline std::vector<std::uint8_t> be32Bytes(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
        static_cast<std::uint8_t>(v)};
}

// The cast keeps the two's complement bits: -5 is stored as ff ff ff fb.
inline DataAtomPayload int32Item(std::int32_t v)
{
    return {DataAtomType::BeSignedInt, 0, be32Bytes(static_cast<std::uint32_t>(v))};
}

inline DataAtomPayload uint32Item(std::uint32_t v)
{
    return {DataAtomType::BeUnsignedInt, 0, be32Bytes(v)};
}

// Binary items carry the Reserved type, which the text conversion refuses.
inline DataAtomPayload bytesItem(std::vector<std::uint8_t> bytes)
{
    return {DataAtomType::Reserved, 0, std::move(bytes)};
}

// Runs f and returns the ErrorValue it throws; a test failure when it throws nothing.
template <typename F> ErrorValue quicktimeErrorOf(F&& f)
{
    // Only ErrorValue is caught; another exception passes through and fails the test.
    try {
        f();
    } catch (const ErrorValue& e) {
        return e;
    }
    // This failure doesn't stop the test, so a value must still be returned; its SUCCESS code then
    // mismatches the expected error code as well.
    ADD_FAILURE() << "no ErrorValue thrown";
    return ErrorValue(ResultCode::SUCCESS, "", "", 0);
}

// The do-while makes the macro one statement, so it can stand unbraced between if and else.
#define EXPECT_QT_ERROR(statement, expectedCode, expectedText)                                                         \
    do {                                                                                                               \
        const ::DalvLib::ErrorValue e_ = ::DalvLib::Testing::quicktimeErrorOf([&] { statement; });                     \
        EXPECT_EQ(e_.code(), ::DalvLib::ResultCode::expectedCode) << e_.message();                                     \
        EXPECT_EQ(std::string(e_.message()), std::string(expectedText));                                               \
    } while (false)

} // namespace DalvLib::Testing
