#pragma once

#include "DalvLib/Json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// Reading helpers shared by the payload readers: required members through checked access, optional
// members absent when missing or null, numbers converted without undefined behaviour.
namespace DalvLib::Metadata {

// The type error nlohmann's checked access throws ("type must be <kind>, but is <type>"), for the
// readers that check a value's kind themselves.
[[noreturn]] inline void throwTypeError(const char* kind, const json& j)
{
    throw nlohmann::detail::type_error::create(302, std::string("type must be ") + kind + ", but is " + j.type_name(),
                                               &j);
}

// Any JSON number: unsigned values bit for bit, floating values truncated toward zero.
// A floating value outside the 64-bit range (or NaN) is refused, never converted.
inline void requireNumber(const json& j)
{
    if (!j.is_number())
        throwTypeError("number", j);
}

inline std::int64_t readInt64(const json& j)
{
    requireNumber(j);
    if (j.is_number_float()) {
        const double d = j.get<double>();
        if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0))
            throw std::runtime_error("Number " + j.dump() + " is out of the 64-bit integer range");
        return static_cast<std::int64_t>(d);
    }
    if (j.is_number_unsigned())
        return static_cast<std::int64_t>(j.get<std::uint64_t>());
    return j.get<std::int64_t>();
}

inline double readDouble(const json& j)
{
    requireNumber(j);
    return j.get<double>();
}

// A JSON number or boolean as a 32-bit float; a value beyond the float range (or not finite) is refused.
inline float readFloat(const json& j)
{
    if (j.is_boolean())
        return j.get<bool>() ? 1.0f : 0.0f;
    const double d = readDouble(j);
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        throw std::runtime_error("Number " + j.dump() + " is out of the 32-bit float range");
    return static_cast<float>(d);
}

// Integers of a fixed width: any JSON number or a boolean, keeping the low bits of the value.
template <typename T>
T readLowBits(const json& j)
{
    if (j.is_boolean())
        return j.get<bool>() ? T{1} : T{0};
    return static_cast<T>(static_cast<std::uint64_t>(readInt64(j)));
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
void readValue(const json& j, T& out);

template <typename T>
void readVector(const json& j, std::vector<T>& out)
{
    if (!j.is_array())
        throwTypeError("array", j);
    std::vector<T> fresh;
    fresh.reserve(j.size());
    for (const json& element : j) {
        T value{};
        readValue(element, value);
        fresh.push_back(std::move(value));
    }
    out = std::move(fresh);
}

template <typename T>
void readValue(const json& j, T& out)
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        out = readInt64(j);
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        out = j.is_boolean() ? (j.get<bool>() ? 1u : 0u)
                             : static_cast<std::uint32_t>(static_cast<std::uint64_t>(readInt64(j)));
    else if constexpr (std::is_same_v<T, double>)
        out = readDouble(j);
    else if constexpr (std::is_same_v<T, float>)
        out = readFloat(j);
    else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>)
        out = j.get<T>();
    else if constexpr (IsVector<T>::value)
        readVector(j, out);
    else
        from_json(j, out); // records and enumerations, found by argument-dependent lookup
}

// Required member: j.at(key) (out-of-range 403 when missing, type error 304 when j is no object).
template <typename T>
void readRequired(const json& j, const char* key, T& out)
{
    T value{};
    readValue(j.at(key), value);
    out = std::move(value);
}

// Optional member: absent when the key is missing or null.
template <typename T>
void getOptional(const json& j, const char* key, std::optional<T>& out)
{
    if (j.is_object()) {
        const auto it = j.find(key);
        if (it != j.end() && !it->is_null()) {
            T value{};
            readValue(*it, value);
            out = std::move(value);
            return;
        }
    }
    out.reset();
}

// Reads a record into an optional: on success the optional holds it, on failure it is unchanged.
template <typename T>
void readOptionalRecord(const json& j, std::optional<T>& out)
{
    T value{};
    from_json(j, value);
    out = std::move(value);
}

// Writes v into j in place. Values are never built as temporaries: a writer that throws halfway
// then leaves its partial output inside j, which frees it.
template <typename T>
void writeValue(json& j, const T& v)
{
    if constexpr (std::is_same_v<T, json>) {
        j = v;
    } else if constexpr (IsVector<T>::value) {
        j = json::array();
        for (const auto& element : v) {
            j.push_back(nullptr);
            writeValue(j.back(), element);
        }
    } else {
        nlohmann::adl_serializer<T>::to_json(j, v);
    }
}

template <typename T>
void put(json& j, const char* key, const T& v)
{
    writeValue(j[key], v);
}

// The value when present, JSON null when absent.
template <typename T>
void writeOrNull(json& j, const std::optional<T>& value)
{
    if (value)
        writeValue(j, *value);
    else
        j = nullptr;
}

// Equality of two records through their JSON forms.
template <typename T>
bool sameJson(const T& a, const T& b)
{
    json ja, jb;
    writeValue(ja, a);
    writeValue(jb, b);
    return ja == jb;
}

// Writes an optional member only when it holds a value.
template <typename T>
void writeOptional(json& j, const char* key, const std::optional<T>& value)
{
    if (value)
        put(j, key, *value);
}

} // namespace DalvLib::Metadata
