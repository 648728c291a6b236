/*
 * Keeps named values packed one after another in a single byte buffer. Lookups scan entries from
 * the start. A value of the same size is overwritten in place, while one of another size is cut
 * out and appended at the end, so entry order can shift. Owned storage grows by doubling; fixed
 * storage refuses to grow and keeps its old contents.
 */
#include "calldata.h"

#include "../util/base.h"
#include "../util/bmem.h"

/* Storage layout, one entry after another:
 *   size_t name_size (with the NUL), name, size_t data_size, data bytes.
 * Sizes are copied with memcpy, so the buffer needs no alignment. */

static size_t read_size(const uint8_t *pos)
{
    size_t val;
    memcpy(&val, pos, sizeof(val));
    return val;
}

static void write_size(uint8_t *pos, size_t val)
{
    memcpy(pos, &val, sizeof(val));
}

/* An entry's full length, both size fields included, so stepping by it lands on the next entry's
   name size. */
static size_t entry_size(const uint8_t *entry)
{
    size_t name_size = read_size(entry);
    size_t data_size = read_size(entry + sizeof(size_t) + name_size);
    return 2 * sizeof(size_t) + name_size + data_size;
}

/* The entry holding name, or null. */
static uint8_t *find_entry(const calldata_t *data, const char *name)
{
    size_t name_size;
    uint8_t *pos, *end;

    /* An empty name never matches, so no entry can be stored or found under one. */
    if (!data || !data->stack || !name || !*name)
        return NULL;
    name_size = strlen(name) + 1;
    pos = data->stack;
    end = data->stack + data->size;
    while (pos < end) {
        size_t cur_name_size = read_size(pos);
        if (cur_name_size == name_size && memcmp(pos + sizeof(size_t), name, name_size) == 0)
            return pos;
        pos += entry_size(pos);
    }
    return NULL;
}

static void data_location(uint8_t *entry, uint8_t **out, size_t *size)
{
    uint8_t *size_pos = entry + sizeof(size_t) + read_size(entry);
    *size = read_size(size_pos);
    *out = size_pos + sizeof(size_t);
}

void calldata_free(calldata_t *data)
{
    if (!data)
        return;
    if (!data->fixed)
        bfree(data->stack);
    /* Zeroing leaves the struct as calldata_init does, owned and empty, so it can be set again or
       freed a second time. */
    memset(data, 0, sizeof(*data));
}

void calldata_clear(calldata_t *data)
{
    /* Only the used size resets; the buffer, its capacity and the fixed flag stay, so later sets
       reuse the memory. */
    if (data)
        data->size = 0;
}

static bool ensure_capacity(calldata_t *data, size_t needed, const char *name)
{
    size_t capacity;

    if (needed <= data->capacity)
        return true;
    if (data->fixed) {
        blog(LOG_ERROR, "calldata_set_data: no room for '%s' in fixed call data (%zu of %zu bytes)", name, needed,
             data->capacity);
        return false;
    }
    /* Growth starts at 128 bytes and doubles until needed fits: capacity 0 and needed 300 give
       128, 256, then 512. */
    capacity = data->capacity ? data->capacity : 128;
    while (capacity < needed)
        capacity *= 2;
    data->stack = brealloc(data->stack, capacity);
    data->capacity = capacity;
    return true;
}

bool calldata_set_data(calldata_t *data, const char *name, const void *in, size_t size)
{
    uint8_t *entry, *pos;
    size_t name_size, new_entry_size, removed = 0;

    if (!data || !name || !*name || (!in && size)) {
        /* The label names the first bad argument: data when null, otherwise name if in is
           acceptable (present, or size zero), otherwise in. */
        blog(LOG_WARNING, "calldata_set_data: null or empty '%s' parameter",
             !data           ? "data"
             : (in || !size) ? "name"
                             : "in");
        return false;
    }

    entry = find_entry(data, name);
    if (entry) {
        uint8_t *old_data;
        size_t old_size;
        data_location(entry, &old_data, &old_size);
        /* Same size means no move and no growth: the bytes are overwritten where they are. */
        if (old_size == size) {
            if (size)
                memcpy(old_data, in, size);
            return true;
        }
        removed = entry_size(entry);
    }

    name_size = strlen(name) + 1;
    new_entry_size = 2 * sizeof(size_t) + name_size + size;
    /* Room is checked for the stack as it will be once the old entry is gone, and before anything
       is removed, so a refusal leaves the old value intact. */
    if (!ensure_capacity(data, data->size - removed + new_entry_size, name))
        return false;

    if (removed) {
        /* The stack may have moved while growing. */
        uint8_t *old = find_entry(data, name);
        /* Bytes after the old entry are shifted down over it; with size 100 and a 30-byte entry at
           offset 40, the tail is 30. */
        size_t tail = data->size - (size_t)(old - data->stack) - removed;
        memmove(old, old + removed, tail);
        data->size -= removed;
    }

    pos = data->stack + data->size;
    write_size(pos, name_size);
    memcpy(pos + sizeof(size_t), name, name_size);
    write_size(pos + sizeof(size_t) + name_size, size);
    if (size)
        memcpy(pos + 2 * sizeof(size_t) + name_size, in, size);
    data->size += new_entry_size;
    return true;
}

bool calldata_get_data(const calldata_t *data, const char *name, void *out, size_t size)
{
    uint8_t *entry = find_entry(data, name);
    uint8_t *stored;
    size_t stored_size;

    if (!entry || !out)
        return false;
    data_location(entry, &stored, &stored_size);
    if (stored_size != size)
        return false;
    memcpy(out, stored, size);
    return true;
}

bool calldata_set_string(calldata_t *data, const char *name, const char *str)
{
    return calldata_set_data(data, name, str, str ? strlen(str) + 1 : 0);
}

const char *calldata_get_string(const calldata_t *data, const char *name)
{
    uint8_t *entry = find_entry(data, name);
    uint8_t *stored;
    size_t stored_size;

    if (!entry)
        return NULL;
    data_location(entry, &stored, &stored_size);
    /* A zero-size value (a null string) or one without a closing NUL, such as an int stored under
       the same name, reads as null. */
    if (!stored_size || stored[stored_size - 1] != 0)
        return NULL;
    return (const char *)stored;
}
