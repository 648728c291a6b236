/*
 * Builds an open-addressing hash table of texts from locale files. Each file is read whole and
 * refused if it is not valid UTF-8; otherwise it is split into trimmed key=value lines, which
 * set_text inserts while growing the table as it fills. create loads one file into a new table.
 * add loads a file into a scratch table and moves its entries into the live one, so newer keys
 * win. The table owns every key and value string.
 */
#include "text-lookup.h"
#include "base.h"
#include "bmem.h"
#include "dstr.h"
#include "platform.h"
#include "utf8.h"

struct text_entry {
    char *key; /* null: empty slot */
    char *value;
    /* The hash is cached so probes compare hashes before strings and growth does not need to
       rehash. */
    uint32_t hash;
};

struct text_lookup {
    struct text_entry *slots;
    /* Capacity is kept a power of two so that hash & (capacity - 1) picks the slot. */
    size_t capacity; /* a power of two */
    size_t count;
};

static uint32_t hash_key(const char *key, size_t len)
{
    uint32_t hash = 2166136261u; /* FNV-1a */
    for (size_t i = 0; i < len; i++) {
        hash ^= (unsigned char)key[i];
        hash *= 16777619u;
    }
    return hash;
}

static struct text_entry *find_slot(struct text_entry *slots, size_t capacity, const char *key, size_t len,
                                    uint32_t hash)
{
    /* Linear probing stops at the matching key or at the first empty slot. set_text keeps the
       table at most half full, so an empty slot always exists. */
    size_t idx = hash & (capacity - 1);
    for (;;) {
        struct text_entry *slot = &slots[idx];
        /* The key[len] test stops a lookup of "Ab" from matching a stored "Abc". */
        if (!slot->key || (slot->hash == hash && strncmp(slot->key, key, len) == 0 && slot->key[len] == 0))
            return slot;
        idx = (idx + 1) & (capacity - 1);
    }
}

static void grow(struct text_lookup *lookup)
{
    size_t new_cap = lookup->capacity ? lookup->capacity * 2 : 256;
    struct text_entry *slots = (struct text_entry *)bzalloc(new_cap * sizeof(struct text_entry));

    for (size_t i = 0; i < lookup->capacity; i++) {
        struct text_entry *old = &lookup->slots[i];
        if (old->key)
            *find_slot(slots, new_cap, old->key, strlen(old->key), old->hash) = *old;
    }
    bfree(lookup->slots);
    lookup->slots = slots;
    lookup->capacity = new_cap;
}

/* Takes over value. */
static void set_text(struct text_lookup *lookup, const char *key, size_t key_len, char *value)
{
    uint32_t hash = hash_key(key, key_len);
    struct text_entry *slot;

    /* With 256 slots, the 129th key gives 258 > 256, so the table doubles to 512 before the
       insert. */
    if ((lookup->count + 1) * 2 > lookup->capacity)
        grow(lookup);
    slot = find_slot(lookup->slots, lookup->capacity, key, key_len, hash);
    /* A repeated key keeps its stored copy and frees the old value, so the later line wins. */
    if (slot->key) {
        bfree(slot->value);
    } else {
        slot->key = bstrdup_n(key, key_len);
        slot->hash = hash;
        lookup->count++;
    }
    slot->value = value;
}

/* Reads a quoted value starting after the opening quote; null when the
 * closing quote is missing. */
static char *unquote(const char *start, const char *line_end)
{
    struct dstr out = {0};

    for (const char *c = start; c < line_end; c++) {
        if (*c == '"') {
            /* Empty quotes leave the dstr unallocated, so an empty string is made here instead. */
            if (!out.array)
                return bstrdup("");
            return out.array;
        }
        /* A backslash just before line_end has nothing to escape, so it is kept as a literal
           character. */
        if (*c == '\\' && c + 1 < line_end) {
            c++;
            switch (*c) {
            case 'n':
                dstr_cat_ch(&out, '\n');
                break;
            case 't':
                dstr_cat_ch(&out, '\t');
                break;
            default: /* \" \\ and any other character */
                dstr_cat_ch(&out, *c);
            }
            continue;
        }
        dstr_cat_ch(&out, *c);
    }
    dstr_free(&out);
    return NULL;
}

/* Parses every line of text into a new table; false for invalid UTF-8. */
static bool parse_text(struct text_lookup *into, const char *text, const char *path)
{
    size_t bad = 0, len = strlen(text);
    uint32_t line = 0, malformed = 0, first_malformed = 0;
    const char *cur = text;

    if (!utf8_valid(text, len, &bad)) {
        uint32_t bad_line = 1;
        for (size_t i = 0; i < bad; i++)
            bad_line += text[i] == '\n';
        blog(LOG_WARNING, "text_lookup: invalid UTF-8 in '%s' at line %u", path, bad_line);
        return false;
    }

    while (*cur) {
        const char *line_end = strchr(cur, '\n');
        const char *next;
        if (!line_end)
            line_end = cur + strlen(cur);
        next = *line_end ? line_end + 1 : line_end;
        line++;

        /* Trimming both ends first lets the blank, comment and section checks see the first real
           character. */
        while (line_end > cur && is_whitespace(line_end[-1]))
            line_end--;
        while (cur < line_end && is_whitespace(*cur))
            cur++;

        if (cur == line_end || *cur == ';' || *cur == '#' || *cur == '[') {
            cur = next;
            continue;
        }

        const char *eq = memchr(cur, '=', (size_t)(line_end - cur));
        const char *key_end = eq;
        /* Spaces before '=' are dropped from the key. "=x", or a line without '=', counts as
           malformed. */
        while (key_end && key_end > cur && is_space_or_tab(key_end[-1]))
            key_end--;
        if (!eq || key_end == cur) {
            if (!malformed++)
                first_malformed = line;
            cur = next;
            continue;
        }

        const char *val = eq + 1;
        while (val < line_end && is_space_or_tab(*val))
            val++;

        /* Only a value that starts with a quote is unescaped; an unquoted value is copied as
           trimmed. */
        char *value = *val == '"' ? unquote(val + 1, line_end) : bstrdup_n(val, (size_t)(line_end - val));
        if (!value) {
            if (!malformed++)
                first_malformed = line;
        } else {
            /* set_text takes ownership of value and copies the key span. */
            set_text(into, cur, (size_t)(key_end - cur), value);
        }
        cur = next;
    }

    if (malformed)
        blog(LOG_WARNING, "text_lookup: skipped %u malformed line(s) in '%s', the first at line %u", malformed, path,
             first_malformed);
    return true;
}

static void clear_table(struct text_lookup *lookup)
{
    for (size_t i = 0; i < lookup->capacity; i++) {
        bfree(lookup->slots[i].key);
        bfree(lookup->slots[i].value);
    }
    bfree(lookup->slots);
    lookup->slots = NULL;
    lookup->capacity = 0;
    lookup->count = 0;
}

/* Reads a file into a fresh table, so a failure leaves nothing half-added. */
static bool load_file(struct text_lookup *table, const char *path)
{
    char *text;
    bool ok;

    text = path ? os_quick_read_utf8_file(path) : NULL;
    if (!text) {
        blog(LOG_WARNING, "text_lookup: could not read '%s'", path ? path : "(null)");
        return false;
    }
    ok = parse_text(table, text, path);
    bfree(text);
    if (!ok)
        clear_table(table);
    return ok;
}

text_lookup_t *text_lookup_create(const char *path)
{
    text_lookup_t *lookup = (text_lookup_t *)bzalloc(sizeof(text_lookup_t));
    if (!load_file(lookup, path)) {
        bfree(lookup);
        return NULL;
    }
    return lookup;
}

bool text_lookup_add(text_lookup_t *lookup, const char *path)
{
    struct text_lookup added = {0};

    if (!lookup) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "lookup");
        return false;
    }
    if (!load_file(&added, path))
        return false;

    /* set_text copies the keys again, while the values move. Nulling entry->value stops
       clear_table from freeing strings that lookup now owns. */
    for (size_t i = 0; i < added.capacity; i++) {
        struct text_entry *entry = &added.slots[i];
        if (!entry->key)
            continue;
        set_text(lookup, entry->key, strlen(entry->key), entry->value);
        entry->value = NULL;
    }
    clear_table(&added);
    return true;
}

void text_lookup_destroy(text_lookup_t *lookup)
{
    if (!lookup)
        return;
    clear_table(lookup);
    bfree(lookup);
}

bool text_lookup_getstr(text_lookup_t *lookup, const char *key, const char **out)
{
    struct text_entry *slot;
    size_t len;

    /* A table that loaded no entry has no slots, and find_slot needs at least one. */
    if (!lookup || !key || !lookup->capacity)
        return false;
    len = strlen(key);
    slot = find_slot(lookup->slots, lookup->capacity, key, len, hash_key(key, len));
    if (!slot->key)
        return false;
    if (out)
        *out = slot->value;
    return true;
}
