#pragma once

// Field reads for JSON that comes from the maker's web service: a field that
// is missing or of another type reads as an empty string or 0.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

inline std::string JsonStringField(const nlohmann::json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline int64_t JsonIntegerField(const nlohmann::json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}
