#pragma once

// Records of a collection's list that this build cannot use (their type is a
// plug-in missing here, or they name one) are kept as read and written back
// in their place, so that a save loses nothing the type would find again
// where it is installed. A record's place is the number of usable records
// before it; usable records removed meanwhile put it at the list's end.

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include <vyn.hpp>

class KeptRecords
{
public:
    void Keep(size_t usableBefore, vyn_data_t *record) { records.emplace_back(usableBefore, VYNData(record)); }
    void Clear() { records.clear(); }
    bool Empty() const { return records.empty(); }

    // True when a kept record has this "name".
    bool HasName(const char *name) const
    {
        for (const auto &[place, record] : records) {
            if (strcmp(vyn_data_get_string(record, "name"), name ? name : "") == 0)
                return true;
        }
        return false;
    }

    // Appends the records that came right before usable record `written`;
    // `last`: no usable record follows, so every record from there on.
    void WriteAt(vyn_data_array_t *array, size_t written, bool last) const
    {
        for (const auto &[place, record] : records) {
            if (place == written || (last && place > written))
                vyn_data_array_push_back(array, record);
        }
    }

private:
    std::vector<std::pair<size_t, VYNData>> records;
};
