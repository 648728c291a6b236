/* The string cache of the script hosts: one stored copy of each distinct
 * text, kept until the library unloads, so a cached text can be compared by
 * its pointer and handed to the engine without an owner. */

#include <mutex>
#include <string>
#include <unordered_set>

#include "cstrcache.h"

namespace
{

struct const_string_table {
    std::mutex mutex;
    /* Nodes of an unordered set never move, so the stored texts keep their
     * addresses while the table grows. */
    std::unordered_set<std::string> strings;
};

const_string_table table;

} // namespace

const char *cstrcache_get(const char *str)
{
    if (!str || !*str)
        return "";

    std::lock_guard lock(table.mutex);
    return table.strings.emplace(str).first->c_str();
}
