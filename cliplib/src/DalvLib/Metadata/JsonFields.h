#pragma once

#include "Metadata/JsonRead.h"

#include <optional>
#include <tuple>

// A record's JSON form as one list of fields, in the manner of the MXF library's descriptive-set rows:
// each key is written once. Required members are read with checked access (a missing key is the
// out-of-range error); optional members are absent when missing or null and written only when they
// hold a value. Fields are read in list order; the written object keeps its keys sorted.
namespace DalvLib::Metadata {

template <typename R, typename T>
struct RequiredField {
    const char* key;
    T R::*member;
};

template <typename R, typename T>
struct OptionalField {
    const char* key;
    std::optional<T> R::*member;
};

template <typename R, typename T>
constexpr RequiredField<R, T> required(const char* key, T R::*member)
{
    return {key, member};
}

template <typename R, typename T>
constexpr OptionalField<R, T> optional(const char* key, std::optional<T> R::*member)
{
    return {key, member};
}

template <typename R, typename T>
void writeField(json& j, const R& v, const RequiredField<R, T>& f)
{
    put(j, f.key, v.*f.member);
}

template <typename R, typename T>
void writeField(json& j, const R& v, const OptionalField<R, T>& f)
{
    writeOptional(j, f.key, v.*f.member);
}

template <typename R, typename T>
void readField(const json& j, R& v, const RequiredField<R, T>& f)
{
    readRequired(j, f.key, v.*f.member);
}

template <typename R, typename T>
void readField(const json& j, R& v, const OptionalField<R, T>& f)
{
    getOptional(j, f.key, v.*f.member);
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
