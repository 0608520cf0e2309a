#pragma once

#include "DalvLib/Base64.h"
#include "Metadata/JsonRead.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

// A record's JSON form as one list of fields, in the manner of the MXF library's descriptive-set rows:
// each key is written once. Required members are read with checked access (a missing key is the
// out-of-range error); optional members are absent when missing or null and written only when they
// hold a value. Fields are read in list order; the written object keeps its keys sorted.
//
// A field's kind says how its value is read and written:
//   AsValue    the value's own reader and writer (numbers, strings, enumerations, records, lists)
//   AsLowBits  an integer of a fixed width, or a list or array of them: any JSON number or a boolean,
//              keeping the low bits of the (truncated) value
//   AsBase64   bytes as base64 text
//   AsText     bytes as the JSON string's own bytes
//   AsDataSets blocks of bytes as a list of base64 texts; an empty text adds no block
namespace DalvLib::Metadata {

struct AsValue {};
struct AsLowBits {};
struct AsBase64 {};
struct AsText {};
struct AsDataSets {};

// A required member that is not written while it is empty.
inline constexpr unsigned kOmitEmpty = 1;

template <typename T>
struct IsStdArray : std::false_type {};
template <typename T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

inline void requireArray(const json& j)
{
    if (!j.is_array())
        throwTypeError("array", j);
}

template <typename T>
void readAs(AsValue, const json& j, T& out)
{
    readValue(j, out);
}

template <typename T>
void readAs(AsLowBits, const json& j, T& out)
{
    if constexpr (IsVector<T>::value) {
        requireArray(j);
        T fresh;
        fresh.reserve(j.size());
        for (const json& element : j)
            fresh.push_back(readLowBits<typename T::value_type>(element));
        out = std::move(fresh);
    } else if constexpr (IsStdArray<T>::value) {
        requireArray(j);
        T fresh{};
        for (std::size_t i = 0; i < fresh.size(); ++i)
            fresh[i] = readLowBits<typename T::value_type>(j.at(i));
        out = fresh;
    } else {
        out = readLowBits<T>(j);
    }
}

inline void readAs(AsBase64, const json& j, std::vector<std::uint8_t>& out)
{
    out = base64Decode(j.get<std::string>());
}

inline void readAs(AsText, const json& j, std::vector<std::uint8_t>& out)
{
    const std::string& text = j.get_ref<const std::string&>();
    out.assign(text.begin(), text.end());
}

inline void readAs(AsDataSets, const json& j, std::vector<std::vector<std::uint8_t>>& out)
{
    requireArray(j);
    std::vector<std::vector<std::uint8_t>> sets;
    for (const json& element : j) {
        const std::string& text = element.get_ref<const std::string&>();
        if (!text.empty())
            sets.push_back(base64Decode(text));
    }
    out = std::move(sets);
}

template <typename T>
void writeAs(AsValue, json& j, const T& v)
{
    writeValue(j, v);
}

template <typename T>
void writeAs(AsLowBits, json& j, const T& v)
{
    writeValue(j, v);
}

inline void writeAs(AsBase64, json& j, const std::vector<std::uint8_t>& v)
{
    j = base64Encode(v.data(), v.size());
}

inline void writeAs(AsText, json& j, const std::vector<std::uint8_t>& v)
{
    j = std::string(v.begin(), v.end());
}

inline void writeAs(AsDataSets, json& j, const std::vector<std::vector<std::uint8_t>>& v)
{
    j = json::array();
    for (const std::vector<std::uint8_t>& set : v)
        j.push_back(base64Encode(set.data(), set.size()));
}

template <typename R, typename T, typename Kind>
struct RequiredField {
    const char* key;
    T R::*member;
    unsigned flags;
};

template <typename R, typename T, typename Kind>
struct OptionalField {
    const char* key;
    std::optional<T> R::*member;
};

// A member whose empty value stands for "absent": written only when not empty; a missing or null key
// keeps the value the record held.
template <typename R, typename T, typename Kind>
struct EmptyAsAbsentField {
    const char* key;
    T R::*member;
};

template <typename Kind = AsValue, typename R, typename T>
constexpr RequiredField<R, T, Kind> required(const char* key, T R::*member, unsigned flags = 0)
{
    return {key, member, flags};
}

template <typename Kind = AsValue, typename R, typename T>
constexpr OptionalField<R, T, Kind> optional(const char* key, std::optional<T> R::*member)
{
    return {key, member};
}

template <typename Kind = AsValue, typename R, typename T>
constexpr EmptyAsAbsentField<R, T, Kind> emptyAsAbsent(const char* key, T R::*member)
{
    return {key, member};
}

// The member's value when the key is there and not null, else nullptr.
inline const json* presentMember(const json& j, const char* key)
{
    if (!j.is_object())
        return nullptr;
    const auto it = j.find(key);
    return it != j.end() && !it->is_null() ? &*it : nullptr;
}

template <typename R, typename T, typename Kind>
void writeField(json& j, const R& v, const RequiredField<R, T, Kind>& f)
{
    const T& value = v.*f.member;
    if constexpr (requires { value.empty(); })
        if ((f.flags & kOmitEmpty) && value.empty())
            return;
    writeAs(Kind{}, j[f.key], value);
}

template <typename R, typename T, typename Kind>
void writeField(json& j, const R& v, const OptionalField<R, T, Kind>& f)
{
    if (const std::optional<T>& value = v.*f.member)
        writeAs(Kind{}, j[f.key], *value);
}

template <typename R, typename T, typename Kind>
void writeField(json& j, const R& v, const EmptyAsAbsentField<R, T, Kind>& f)
{
    if (const T& value = v.*f.member; !value.empty())
        writeAs(Kind{}, j[f.key], value);
}

template <typename R, typename T, typename Kind>
void readField(const json& j, R& v, const RequiredField<R, T, Kind>& f)
{
    T value{};
    readAs(Kind{}, j.at(f.key), value);
    v.*f.member = std::move(value);
}

template <typename R, typename T, typename Kind>
void readField(const json& j, R& v, const OptionalField<R, T, Kind>& f)
{
    if (const json* member = presentMember(j, f.key)) {
        T value{};
        readAs(Kind{}, *member, value);
        v.*f.member = std::move(value);
    } else {
        (v.*f.member).reset();
    }
}

template <typename R, typename T, typename Kind>
void readField(const json& j, R& v, const EmptyAsAbsentField<R, T, Kind>& f)
{
    if (const json* member = presentMember(j, f.key)) {
        T value{};
        readAs(Kind{}, *member, value);
        v.*f.member = std::move(value);
    }
}

template <typename R, typename... F>
void writeFields(json& j, const R& v, const std::tuple<F...>& fields)
{
    j = json::object();
    std::apply([&](const auto&... f) { (writeField(j, v, f), ...); }, fields);
}

template <typename R, typename... F>
void readFields(const json& j, R& v, const std::tuple<F...>& fields)
{
    std::apply([&](const auto&... f) { (readField(j, v, f), ...); }, fields);
}

} // namespace DalvLib::Metadata

// to_json and from_json of record T over its field list k<T>Fields.
#define DALV_JSON_FROM_FIELDS(T)                                                                                       \
    void to_json(json& j, const T& v)                                                                                  \
    {                                                                                                                  \
        writeFields(j, v, k##T##Fields);                                                                               \
    }                                                                                                                  \
    void from_json(const json& j, T& v)                                                                                \
    {                                                                                                                  \
        readFields(j, v, k##T##Fields);                                                                                \
    }
