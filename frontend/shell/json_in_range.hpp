#pragma once

// JSON a user or another program wrote (a file to import, a list kept in the
// program's settings), read by nlohmann's parser: one number past the range
// of a double (1e400) would make the whole text unreadable, so such numbers
// read as the largest double of their sign, each named in the log.

#include <string>

#include <nlohmann/json.hpp>
#include <util/bmem.h>
#include <util/json-numbers.h>

// A discarded value when the text is no JSON for any other reason.
inline nlohmann::json ParseJsonInRange(const std::string &text, const char *func, const char *what)
{
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false, false);
    if (!value.is_discarded())
        return value;
    char *inRange = json_numbers_in_range(text.data(), text.size(), func, what);
    if (!inRange)
        return value;
    value = nlohmann::json::parse(inRange, nullptr, false, false);
    bfree(inRange);
    return value;
}
