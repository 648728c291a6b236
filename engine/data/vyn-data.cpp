/*
 * Stores settings as reference-counted objects and arrays, reads them from JSON text or files, and
 * writes them back as JSON. Each key of an object keeps up to three layers: a user value, a
 * default and an autoselect value. Getters read the user value and fall back to the default, but
 * copies, applies and the JSON output carry only user values. Keys sit in one sorted array per
 * object and are found by binary search. The JSON writer and reader mark an object while they are
 * inside it, so an object that contains itself is cut off instead of recursing without end.
 */
#include "vyn-data.h"
#include "vyn-data-reserved.h"

#include <util/base.h>
#include <util/bmem.h>
#include <util/json-numbers.h>
#include <util/platform-write.h>
#include <util/platform.h>
#include <util/text-file.hpp>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace
{

// Files larger than 256 MiB (256 << 20 bytes) are refused by ReadFile before any parsing starts.
constexpr size_t kMaxFileSize = 256u << 20;
// String getters return this for an empty, missing or non-string value, so they never hand back
// null.
constexpr char kEmpty[] = "";

/* A text in a block of its own: its length, its bytes and a NUL. Returns the
 * block; its bytes start sizeof(size_t) further on. */
char *NewTextBlock(std::string_view text)
{
    // With an 8-byte size_t, "abc" takes 8 + 3 + 1 = 12 bytes. Callers keep the pointer to the
    // text, which starts after the header, and step back sizeof(size_t) to free the block.
    size_t len = text.size();
    char *block = new char[sizeof(len) + len + 1];
    memcpy(block, &len, sizeof(len));
    memcpy(block + sizeof(len), text.data(), len);
    block[sizeof(len) + len] = 0;
    return block;
}

/* The text of a block NewTextBlock made. */
std::string_view TextOfBlock(const char *block)
{
    size_t len;
    memcpy(&len, block, sizeof(len));
    return {block + sizeof(len), len};
}

/* One value of one layer: nothing, JSON null, text, number, flag, or a
 * reference to an object or array. Text lives in a block of its own (its
 * length, then its bytes and a NUL), so the pointer a getter hands out stays
 * valid while other keys of the object come and go; "" needs no block. */
class Value
{
public:
    // None means this layer holds nothing. Null is an explicit JSON null, which still counts as a
    // value.
    enum Kind : uint8_t { None, Null, String, Int, Double, Bool, Object, Array };

    Value() = default;
    Value(const Value &) = delete;
    Value &operator=(const Value &) = delete;
    // A Value owns a text block or a reference, so it is move-only. The moved-from value becomes
    // None, and its destructor then frees nothing.
    Value(Value &&other) noexcept { MoveFrom(other); }
    Value &operator=(Value &&other) noexcept
    {
        // Without this check, a self-move would Reset the value and then copy the union it had
        // just freed.
        if (this != &other) {
            Reset();
            MoveFrom(other);
        }
        return *this;
    }
    ~Value() { Reset(); }

    static Value MakeNull()
    {
        Value v;
        v.kind = Null;
        return v;
    }
    // Invalid UTF-8 is rebuilt through AppendValidUtf8 before it is stored. The JSON writer
    // escapes only quotes, backslashes and control bytes, so it relies on stored text already
    // being valid.
    static Value MakeString(std::string_view text)
    {
        if (vyn_text::Utf8Valid(text))
            return CopyString(text);
        std::string valid;
        vyn_text::AppendValidUtf8(valid, text);
        return CopyString(valid);
    }
    /* For text already known to be valid UTF-8 (the JSON reader checks it). */
    static Value CopyString(std::string_view text)
    {
        // An empty text allocates nothing and leaves u.str null.
        Value v;
        v.kind = String;
        if (!text.empty())
            v.u.str = NewTextBlock(text) + sizeof(size_t);
        return v;
    }
    static Value MakeInt(long long i)
    {
        Value v;
        v.kind = Int;
        v.u.i = i;
        return v;
    }
    static Value MakeDouble(double d)
    {
        Value v;
        v.kind = Double;
        v.u.d = d;
        return v;
    }
    static Value MakeBool(bool b)
    {
        Value v;
        v.kind = Bool;
        v.u.b = b;
        return v;
    }
    /* Takes over one reference. */
    static Value AdoptObject(vyn_data_t *obj);
    static Value AdoptArray(vyn_data_array_t *arr);
    /* Adds a reference; NULL gives a JSON null. */
    static Value RefObject(vyn_data_t *obj);
    static Value RefArray(vyn_data_array_t *arr);

    void Reset();

    // kind says which union member is live. Reset and the getters check it before touching u.
    Kind kind = None;
    union {
        long long i;
        double d;
        bool b;
        vyn_data_t *obj;
        vyn_data_array_t *arr;
        char *str; /* null for "" */
    } u{};

    // A pointer that stays valid for as long as this Value holds the same text.
    const char *CStr() const { return u.str ? u.str : kEmpty; }
    // The length comes from the block header, so an empty text gives an empty view without reading
    // any block.
    std::string_view Str() const { return u.str ? TextOfBlock(u.str - sizeof(size_t)) : std::string_view{}; }

private:
    // The union is copied bit for bit. Clearing the source moves ownership of the block or
    // reference over to this Value.
    void MoveFrom(Value &other)
    {
        kind = other.kind;
        u = other.u;
        other.kind = None;
        other.u.i = 0;
    }
};

// The default and autoselect layers of one key, kept out of Item so that keys with only a user
// value stay small.
struct Layers {
    Value def;
    Value autoselect;
};

// The three layers of one key. The key is kept as long as any layer is set.
struct Item {
    Value user;
    std::unique_ptr<Layers> extra; /* only for keys with a default or autoselect value */

    // The first write to a default or an autoselect value creates this. It is freed only together
    // with the item.
    Layers &Extra()
    {
        if (!extra)
            extra = std::make_unique<Layers>();
        return *extra;
    }
    // True when all three layers are unset. vyn_data_clear drops such entries, and
    // vyn_data_item_byname refuses them.
    bool Empty() const
    {
        return user.kind == Value::None &&
               (!extra || (extra->def.kind == Value::None && extra->autoselect.kind == Value::None));
    }
    /* The user value, else the default. */
    const Value *Effective() const
    {
        // A user JSON null also wins, so it hides any default for that key.
        if (user.kind != Value::None)
            return &user;
        if (extra && extra->def.kind != Value::None)
            return &extra->def;
        return nullptr;
    }
    // Separate from Effective: an autoselect getter never falls back to the default or to the user
    // value.
    const Value *Autoselect() const
    {
        return extra && extra->autoselect.kind != Value::None ? &extra->autoselect : nullptr;
    }
};

/* The text of a key: up to 23 bytes in place (every key the engine itself
 * writes), a longer one in a block of its own laid out as a text value's (its
 * length, its bytes, a NUL). In place, the last byte holds 23 less the
 * length, so a 23-byte key ends in its own NUL; a key in a block has kInBlock
 * there and the block's pointer in front. */
class Key
{
public:
    // A last byte of 23 means length 0, so a default key is the empty string, held in place.
    Key() { bytes[kInline] = (char)kInline; }
    explicit Key(std::string_view text)
    {
        // "name" (4 bytes) stores 19 in the last byte. A 23-byte key stores 0, which is also its
        // NUL.
        if (text.size() <= kInline) {
            memcpy(bytes, text.data(), text.size());
            bytes[text.size()] = 0;
            bytes[kInline] = (char)(kInline - text.size());
            return;
        }
        // The in-place marker is never above 23, so 0xFF cannot be mistaken for a length.
        SetBlock(NewTextBlock(text));
    }
    // A copy always makes its own block, so two keys never share one.
    Key(const Key &other) : Key(other.View()) {}
    Key(Key &&other) noexcept
    {
        // The pointer moves with the bytes. The source is reset to an empty in-place key, so its
        // destructor does not free the block.
        memcpy(bytes, other.bytes, sizeof(bytes));
        other.bytes[kInline] = (char)kInline;
    }
    Key &operator=(const Key &) = delete;
    Key &operator=(Key &&other) noexcept
    {
        if (this != &other) {
            // The current block is freed before the bytes that point to it are overwritten.
            Free();
            memcpy(bytes, other.bytes, sizeof(bytes));
            other.bytes[kInline] = (char)kInline;
        }
        return *this;
    }
    ~Key() { Free(); }

    std::string_view View() const
    {
        // Length of an in-place key = 23 minus the last byte.
        if (!InBlock())
            return {bytes, kInline - (unsigned char)bytes[kInline]};
        return TextOfBlock(Block());
    }

private:
    static constexpr size_t kInline = 23;
    static constexpr unsigned char kInBlock = 0xFF;

    alignas(8) char bytes[kInline + 1];

    bool InBlock() const { return (unsigned char)bytes[kInline] == kInBlock; }
    char *Block() const
    {
        char *block;
        memcpy(&block, bytes, sizeof(block));
        return block;
    }
    void SetBlock(char *block)
    {
        memcpy(bytes, &block, sizeof(block));
        bytes[kInline] = (char)kInBlock;
    }
    void Free()
    {
        if (InBlock())
            delete[] Block();
    }
};

/* The keys of an object live in one sorted vector: a lookup is a binary search
 * over adjacent entries, an object costs one block for all its keys, and the
 * JSON writer walks the keys in order without chasing nodes. Objects hold a
 * few dozen keys; keys read from a file or copied arrive in order and are
 * appended. */
struct KeyedItem {
    Key key;
    Item item;
};

/* The entries of one object in key order. The first two live in the object
 * itself, so a point, a transition or a private settings object is one block
 * with its keys; more move to a block of their own. */
class Entries
{
public:
    // Entries is not copyable or movable. first may point into the object's own in_place storage,
    // so moving it would leave that pointer dangling.
    Entries() = default;
    Entries(const Entries &) = delete;
    Entries &operator=(const Entries &) = delete;
    ~Entries()
    {
        // Entries are destroyed in place. Only a heap block is given back; the in-place bytes
        // belong to the object.
        std::destroy(begin(), end());
        if (!InPlace())
            ::operator delete(first);
    }

    KeyedItem *begin() { return first; }
    KeyedItem *end() { return first + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    size_t capacity() const { return room; }
    KeyedItem &back() { return first[count - 1]; }

    // Capacity only grows. Once past two entries, storage moves to the heap and never returns to
    // in_place. Every emplace_back and insert relies on a reserve having made room.
    void reserve(size_t n)
    {
        if (n <= room)
            return;
        // Raw memory: entries are constructed in it only as they are added, up to count.
        auto *block = static_cast<KeyedItem *>(::operator new(n * sizeof(KeyedItem)));
        std::uninitialized_move(begin(), end(), block);
        std::destroy(begin(), end());
        if (!InPlace())
            ::operator delete(first);
        first = block;
        room = n;
    }
    /* These need room for one more (reserve first). */
    KeyedItem &emplace_back(std::string_view key)
    {
        // Constructs past the last entry. This assumes count < room.
        KeyedItem *added = new (end()) KeyedItem{Key(key), Item{}};
        count++;
        return *added;
    }
    KeyedItem &emplace_back(KeyedItem &&entry)
    {
        KeyedItem *added = new (end()) KeyedItem(std::move(entry));
        count++;
        return *added;
    }
    // Inserting b into [a, c, d] at c: d is built into the new last slot, c moves one place up,
    // and b is assigned where c was. This gives [a, b, c, d].
    KeyedItem *insert(KeyedItem *at, KeyedItem &&entry)
    {
        if (at == end())
            return &emplace_back(std::move(entry));
        new (end()) KeyedItem(std::move(back()));
        std::move_backward(at, end() - 1, end());
        count++;
        *at = std::move(entry);
        return at;
    }
    // Later entries shift down by one, and the now-duplicate last entry is destroyed.
    void erase(KeyedItem *at)
    {
        std::move(at + 1, end(), at);
        std::destroy_at(end() - 1);
        count--;
    }
    // remove_if moves the kept entries forward, keeping their order. The leftovers at the tail are
    // then destroyed and dropped from count.
    template <typename Pred> void erase_if(Pred pred)
    {
        KeyedItem *kept = std::remove_if(begin(), end(), pred);
        std::destroy(kept, end());
        count = (size_t)(kept - begin());
    }

private:
    // Two entries fit inside the object before any heap block is taken.
    static constexpr size_t kInPlace = 2;

    KeyedItem *first = reinterpret_cast<KeyedItem *>(in_place);
    size_t count = 0;
    size_t room = kInPlace;
    alignas(KeyedItem) unsigned char in_place[kInPlace * sizeof(KeyedItem)];

    bool InPlace() const { return first == reinterpret_cast<const KeyedItem *>(in_place); }
};

/* Key order: keys differ in their first byte more often than not, and then
 * no library call is needed. */
inline bool KeyLess(std::string_view a, std::string_view b)
{
    // char_traits<char> compares bytes as unsigned char, so both branches give the same order.
    // Binary search needs that order to match the order the keys were stored in.
    if (!a.empty() && !b.empty() && a[0] != b[0])
        return (unsigned char)a[0] < (unsigned char)b[0];
    return a < b;
}

} // namespace

struct vyn_data {
    // A new object starts with one reference, which belongs to its creator.
    std::atomic<long> refs{1};
    Entries items;
    std::unique_ptr<std::string> json; /* the last text asked for; few objects are ever asked */
    bool has_json = false;
    bool visiting = false; /* guards against objects that contain themselves */

    // The first entry whose key is not less than name. It equals end() when name sorts after all
    // keys.
    KeyedItem *LowerBound(std::string_view name)
    {
        return std::lower_bound(items.begin(), items.end(), name,
                                [](const KeyedItem &e, std::string_view n) { return KeyLess(e.key.View(), n); });
    }
    // Looks a key up without adding it. Returns null when the key is missing, even if the same key
    // exists elsewhere in a nested object.
    Item *Find(std::string_view name)
    {
        auto it = LowerBound(name);
        return it == items.end() || it->key.View() != name ? nullptr : &it->item;
    }
    /* The item of the key, added when missing. The reference holds until the
     * next key is added. */
    Item &Slot(std::string_view name)
    {
        // A key that sorts after the last one is appended without a search. This is the usual case
        // for keys written in order.
        if (items.empty() || KeyLess(items.back().key.View(), name))
            return Append(name);
        auto it = LowerBound(name);
        if (it != items.end() && it->key.View() == name)
            return it->item;
        Key key(name); /* name may point into the vector */
        Reserve();
        // Reserve may have moved every entry, so the old position is void and the search runs
        // again over the new block.
        it = LowerBound(key.View());
        return items.insert(it, KeyedItem{std::move(key), Item{}})->item;
    }
    /* For a key known to sort after every key present. */
    Item &Append(std::string_view key)
    {
        // Room is left, so nothing moves and key may still point into an existing entry.
        if (items.size() < items.capacity())
            return items.emplace_back(key).item;
        Key copy(key); /* key may point into the entries about to move */
        Reserve();
        return items.emplace_back(KeyedItem{std::move(copy), Item{}}).item;
    }

private:
    /* 8, then 24 (a saved source or scene item record), then doubling. */
    void Reserve()
    {
        // Sizes 0 to 7 grow to 8, 8 to 23 grow to 24, and 24 grows to 48, 48 to 96, and so on.
        if (items.size() == items.capacity())
            items.reserve(items.size() < 8 ? 8 : items.size() < 24 ? 24 : items.size() * 2);
    }
};

struct vyn_data_array {
    std::atomic<long> refs{1};
    // Elements are Values, so an array can hold scalars and text as well as objects and arrays.
    std::vector<Value> values;
};

// Holds one reference on data and a copy of the key name. Each use searches by name again, so the
// handle survives other keys being added.
struct vyn_data_item {
    vyn_data_t *data;
    std::string name;
};

namespace
{

Value Value::AdoptObject(vyn_data_t *obj)
{
    Value v;
    // A null pointer becomes a JSON null instead of an Object with no target.
    v.kind = obj ? Object : Null;
    v.u.obj = obj;
    return v;
}

Value Value::AdoptArray(vyn_data_array_t *arr)
{
    Value v;
    v.kind = arr ? Array : Null;
    v.u.arr = arr;
    return v;
}

Value Value::RefObject(vyn_data_t *obj)
{
    // vyn_data_addref ignores null, so RefObject(nullptr) takes no reference and AdoptObject turns
    // it into Null.
    vyn_data_addref(obj);
    return AdoptObject(obj);
}

Value Value::RefArray(vyn_data_array_t *arr)
{
    vyn_data_array_addref(arr);
    return AdoptArray(arr);
}

void Value::Reset()
{
    // A text's block starts sizeof(size_t) before u.str. An empty text has no block to free.
    if (kind == Object)
        vyn_data_release(u.obj);
    else if (kind == Array)
        vyn_data_array_release(u.arr);
    else if (kind == String && u.str)
        delete[](u.str - sizeof(size_t));
    kind = None;
    u.i = 0;
}

bool CheckArgs(const char *func, const void *data, const char *name, const char *what = "data")
{
    // data is reported before name. Callers pass "" as name when no name is involved, because ""
    // is never null.
    const char *missing = !data ? what : !name ? "name" : nullptr;
    if (missing)
        blog(LOG_WARNING, "%s: null '%s' parameter", func, missing);
    return !missing;
}

/* ------------------------------------------------------------------------ */
/* Reading values                                                           */

const char *AsString(const Value *v)
{
    // A value of another kind reads as "", for example an int 5.
    return v && v->kind == Value::String ? v->CStr() : kEmpty;
}

long long AsInt(const Value *v)
{
    if (!v)
        return 0;
    switch (v->kind) {
    case Value::Int:
        return v->u.i;
    case Value::Double:
        if (std::isnan(v->u.d))
            return 0;
        // 9.2233720368547758e18 is 2^63, the first double past LLONG_MAX. So 1e19 gives LLONG_MAX,
        // NaN gives 0, and 3.9 truncates to 3.
        if (v->u.d >= 9.2233720368547758e18)
            return LLONG_MAX;
        if (v->u.d <= -9.2233720368547758e18)
            return LLONG_MIN;
        return (long long)v->u.d;
    default:
        return 0;
    }
}

double AsDouble(const Value *v)
{
    if (!v)
        return 0.0;
    // Ints convert to double. Any other kind, such as a numeric string, gives 0.0.
    if (v->kind == Value::Double)
        return v->u.d;
    if (v->kind == Value::Int)
        return (double)v->u.i;
    return 0.0;
}

bool AsBool(const Value *v)
{
    // Only a Bool counts: an int 1 reads as false.
    return v && v->kind == Value::Bool && v->u.b;
}

vyn_data_t *AsObject(const Value *v)
{
    // The caller receives a new reference and must release it.
    if (!v || v->kind != Value::Object)
        return nullptr;
    vyn_data_addref(v->u.obj);
    return v->u.obj;
}

vyn_data_array_t *AsArray(const Value *v)
{
    if (!v || v->kind != Value::Array)
        return nullptr;
    vyn_data_array_addref(v->u.arr);
    return v->u.arr;
}

// Null when the arguments fail, when the key is missing, or when it has neither a user value nor a
// default.
const Value *EffectiveValue(const char *func, vyn_data_t *data, const char *name)
{
    if (!CheckArgs(func, data, name))
        return nullptr;
    const Item *item = data->Find(name);
    return item ? item->Effective() : nullptr;
}

const Value *AutoselectValue(const char *func, vyn_data_t *data, const char *name)
{
    if (!CheckArgs(func, data, name))
        return nullptr;
    const Item *item = data->Find(name);
    return item ? item->Autoselect() : nullptr;
}

enum class Layer { User, Default, Autoselect };

// Slot adds the key when it is missing, whatever the layer. Move-assignment releases the value the
// layer held before.
void Store(const char *func, vyn_data_t *data, const char *name, Layer layer, Value &&value)
{
    if (!CheckArgs(func, data, name))
        return;
    Item &item = data->Slot(name);
    switch (layer) {
    case Layer::User:
        item.user = std::move(value);
        break;
    case Layer::Default:
        item.Extra().def = std::move(value);
        break;
    case Layer::Autoselect:
        item.Extra().autoselect = std::move(value);
        break;
    }
}

/* ------------------------------------------------------------------------ */
/* Copies                                                                   */

Value CopyValue(const Value &v);

// Copies only the user layer of each key. Defaults and autoselect values are left behind.
vyn_data_t *CopyObject(vyn_data_t *src)
{
    vyn_data_t *copy = vyn_data_create();
    // The flag is set on the source while its keys are being copied. Meeting the same object again
    // inside itself means a cycle.
    if (src->visiting) {
        blog(LOG_WARNING, "vyn_data_apply: an object contains itself; the inner copy is left empty");
        return copy;
    }
    src->visiting = true;
    // The source keys are already sorted, so they are appended in order into storage reserved
    // once, with no search.
    copy->items.reserve(src->items.size());
    for (auto &[name, item] : src->items)
        if (item.user.kind != Value::None)
            copy->items.emplace_back(KeyedItem{name, Item{CopyValue(item.user), nullptr}});
    src->visiting = false;
    return copy;
}

// Objects and arrays are copied deeply, so the copy shares no nested object with its source.
Value CopyValue(const Value &v)
{
    switch (v.kind) {
    case Value::Object:
        return Value::AdoptObject(CopyObject(v.u.obj));
    case Value::Array: {
        vyn_data_array_t *arr = vyn_data_array_create();
        arr->values.reserve(v.u.arr->values.size());
        for (const Value &e : v.u.arr->values)
            arr->values.push_back(CopyValue(e));
        return Value::AdoptArray(arr);
    }
    case Value::String:
        return Value::CopyString(v.Str());
    // None, Null, Int, Double and Bool own nothing, so copying the union is enough.
    default: {
        Value out;
        out.kind = v.kind;
        out.u = v.u;
        return out;
    }
    }
}

/* ------------------------------------------------------------------------ */
/* JSON out                                                                 */

/* Writes through a buffer of its own that is handed on whole to a string or a
 * file whenever it fills: no output grows as one block, and characters are
 * stored without a capacity check each, room being made once per value. */
class JsonWriter
{
public:
    // The string is emptied first, so it ends up holding only this writer's output.
    JsonWriter(std::string &out, bool pretty) : str(&out), pretty(pretty) { out.clear(); }
    JsonWriter(FILE *file, bool pretty) : file(file), pretty(pretty) {}
    // The buffer goes back to the thread's spare slot if that slot is free. If another writer on
    // the thread already returned one, this buffer is freed instead.
    ~JsonWriter()
    {
        if (!spare)
            spare = std::move(buffer);
    }

    /* False when the file could not take everything. */
    bool Finish()
    {
        Flush();
        return !failed;
    }

    // The object is marked while its members are written. Meeting it again inside itself writes
    // null instead.
    void WriteObject(vyn_data_t *data, int depth)
    {
        if (data->visiting) {
            blog(LOG_WARNING, "vyn_data_get_json: an object contains itself; written as null");
            Put("null");
            return;
        }
        data->visiting = true;
        Put('{');
        bool first = true;
        for (auto &[name, item] : data->items) {
            // Keys with only a default or autoselect value are left out of the text.
            if (item.user.kind == Value::None)
                continue;
            if (!first)
                Put(',');
            first = false;
            NewLine(depth + 1);
            WriteString(name.View());
            if (pretty)
                Put(": ");
            else
                Put(':');
            WriteValue(item.user, depth + 1);
        }
        // An object with no user values is written as "{}", with no line break even when pretty.
        if (!first)
            NewLine(depth);
        Put('}');
        data->visiting = false;
    }

    // Room flushes first when the buffer is full.
    void Put(char c) { *Room(1) = c, len++; }

private:
    /* A file takes the text in writes this large. Each write to a file also
     * stamps its modification time through the volume's journal: in 64 KB
     * writes, a 5 MB collection spent 2 ms more on them than in a handful.
     * Only the pages a writer has filled are ever touched. */
    static constexpr size_t kBufferSize = 1024 * 1024;
    /* Text is escaped in pieces this long, so that one piece always fits. */
    static constexpr size_t kStringPiece = 8 * 1024;

    std::string *str = nullptr;
    FILE *file = nullptr;
    bool pretty;
    bool failed = false;
    // The buffer is taken from the thread's spare when there is one, otherwise freshly allocated.
    std::unique_ptr<char[]> buffer{TakeBuffer()};
    size_t len = 0;

    /* The buffer is kept for the thread's next writer: a block this large
     * taken and given back on every save costs the save its pages again, or
     * makes the allocator gather all its small free blocks each time, and
     * the many small blocks a save then takes come from the slow path. */
    static inline thread_local std::unique_ptr<char[]> spare;
    static std::unique_ptr<char[]> TakeBuffer()
    {
        return spare ? std::move(spare) : std::unique_ptr<char[]>(new char[kBufferSize]);
    }

    // A failed file write is remembered, and later flushes skip the file but still empty the
    // buffer. A string target just grows by the buffered text.
    void Flush()
    {
        if (str)
            str->append(buffer.get(), len);
        else if (!failed && fwrite(buffer.get(), 1, len, file) != len)
            failed = true;
        len = 0;
    }
    /* Room for n more bytes (at most the buffer's size); returns where they
     * go. */
    char *Room(size_t n)
    {
        // n must not exceed kBufferSize. After a flush, len is 0 and all the room is free.
        if (kBufferSize - len < n)
            Flush();
        return buffer.get() + len;
    }
    // N counts the literal's NUL, which is not written.
    template <size_t N> void Put(const char (&text)[N])
    {
        memcpy(Room(N - 1), text, N - 1);
        len += N - 1;
    }

    void NewLine(int depth)
    {
        if (!pretty)
            return;
        // At depth 2 this is a newline and 8 spaces, 9 bytes in all.
        size_t n = 1 + (size_t)depth * 4;
        char *p = Room(n);
        p[0] = '\n';
        memset(p + 1, ' ', n - 1);
        len += n;
    }

    // Arrays have no visiting mark. A cycle through an array is stopped by the object inside it.
    void WriteArray(const vyn_data_array_t *arr, int depth)
    {
        Put('[');
        bool first = true;
        for (const Value &v : arr->values) {
            if (!first)
                Put(',');
            first = false;
            NewLine(depth + 1);
            WriteValue(v, depth + 1);
        }
        if (!first)
            NewLine(depth);
        Put(']');
    }

    void WriteValue(const Value &v, int depth)
    {
        switch (v.kind) {
        case Value::None:
        case Value::Null:
            // Both an unset layer and a JSON null are written as null.
            Put("null");
            break;
        case Value::String:
            WriteString(v.Str());
            break;
        case Value::Int: {
            // A long long takes at most 20 characters, so 32 bytes always hold one. len is reset
            // from the end pointer to_chars returns.
            char *p = Room(32);
            len = (size_t)(std::to_chars(p, p + 32, v.u.i).ptr - buffer.get());
            break;
        }
        case Value::Double: {
            // JSON has no NaN or infinity, so these are written as null and read back as null.
            if (!std::isfinite(v.u.d)) {
                Put("null");
                break;
            }
            // to_chars writes the shortest text that reads back as the same double. 2.0 gives "2",
            // which becomes "2.0". 0.5 and 1e+20 already contain "." or "e".
            char *p = Room(64);
            char *end = std::to_chars(p, p + 64, v.u.d).ptr;
            len = (size_t)(end - buffer.get());
            if (std::string_view(p, (size_t)(end - p)).find_first_of(".e") == std::string_view::npos)
                Put(".0"); /* stays a floating-point number when read back */
            break;
        }
        case Value::Bool:
            if (v.u.b)
                Put("true");
            else
                Put("false");
            break;
        case Value::Object:
            WriteObject(v.u.obj, depth);
            break;
        case Value::Array:
            WriteArray(v.u.arr, depth);
            break;
        }
    }

    // Each piece needs at most 8 KB × 6 = 48 KB of room, well under the buffer size.
    void WriteString(std::string_view s)
    {
        Put('"');
        for (size_t at = 0; at < s.size(); at += kStringPiece)
            WriteStringPiece(s.substr(at, kStringPiece));
        Put('"');
    }

    static bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }
    /* Whether any of the eight bytes at p needs an escape, tested at once. */
    static bool WordNeedsEscape(const char *p)
    {
        // Testing eight bytes at a time only decides whether a word can be copied as is. A flagged
        // word ends the fast scan, and the byte loop below finds the exact byte.
        constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        uint64_t w;
        memcpy(&w, p, sizeof(w));
        auto has_zero_byte = [](uint64_t v) { return (v - ones) & ~v & highs; };
        // Flags a byte below 0x20. Bytes of 0x80 and up keep their high bit, which ~w clears, so
        // UTF-8 sequences are never flagged.
        uint64_t below_space = (w - ones * 0x20) & ~w & highs;
        return (below_space | has_zero_byte(w ^ (ones * '"')) | has_zero_byte(w ^ (ones * '\\'))) != 0;
    }

    void WriteStringPiece(std::string_view s)
    {
        static const char hex[] = "0123456789abcdef";
        /* Every byte takes at most six ("\u001f"). */
        char *const start = Room(s.size() * 6);
        char *p = start;
        /* Most text needs no escape: its bytes up to the first that does go
         * over in one copy. */
        size_t plain = 0;
        // Whole words first, then single bytes, up to the first byte that needs escaping.
        while (plain + 8 <= s.size() && !WordNeedsEscape(s.data() + plain))
            plain += 8;
        while (plain < s.size() && !NeedsEscape((unsigned char)s[plain]))
            plain++;
        memcpy(p, s.data(), plain);
        p += plain;
        // From there on, each byte is checked on its own.
        for (unsigned char c : s.substr(plain)) {
            if (!NeedsEscape(c)) {
                *p++ = (char)c;
                continue;
            }
            *p++ = '\\';
            switch (c) {
            case '"':
            case '\\':
                *p++ = (char)c;
                break;
            case '\n':
                *p++ = 'n';
                break;
            case '\r':
                *p++ = 'r';
                break;
            case '\t':
                *p++ = 't';
                break;
            case '\b':
                *p++ = 'b';
                break;
            case '\f':
                *p++ = 'f';
                break;
            default:
                p = std::copy_n("u00", 3, p);
                *p++ = hex[c >> 4];
                *p++ = hex[c & 15];
            }
        }
        len += (size_t)(p - start);
    }
};

// Catches what the writer throws (for example, failed allocation), so no exception crosses the C
// interface. out is then left empty.
bool Serialize(const char *func, vyn_data_t *data, bool pretty, std::string &out)
{
    try {
        JsonWriter writer(out, pretty);
        writer.WriteObject(data, 0);
        return writer.Finish();
    } catch (const std::exception &e) {
        blog(LOG_ERROR, "%s: could not write JSON: %s", func, e.what());
        out.clear();
        return false;
    }
}

/* Serialises into the text the object keeps for the getters; null when it
 * could not. */
const char *SerializeKept(const char *func, vyn_data_t *data, bool pretty)
{
    // Only data is checked here; there is no name.
    if (!CheckArgs(func, data, ""))
        return nullptr;
    if (!data->json)
        data->json = std::make_unique<std::string>();
    // has_json records whether json holds complete text. vyn_data_get_last_json relies on it.
    data->has_json = Serialize(func, data, pretty, *data->json);
    return data->has_json ? data->json->c_str() : nullptr;
}

/* Writes the indented text straight into the file being saved. */
bool WriteJsonFile(FILE *file, void *param)
{
    try {
        /* The writer hands over whole buffers: the stream needs none. */
        setvbuf(file, nullptr, _IONBF, 0);
        JsonWriter writer(file, true);
        writer.WriteObject(static_cast<vyn_data_t *>(param), 0);
        // The file ends with a newline after the closing brace.
        writer.Put('\n');
        return writer.Finish();
    } catch (const std::exception &e) {
        blog(LOG_ERROR, "vyn_data_save_json: could not write JSON: %s", e.what());
        return false;
    }
}

/* ------------------------------------------------------------------------ */
/* JSON in                                                                  */

/* Builds the tree straight from the parser's events, without an intermediate
 * document, and stops at VYN_DATA_MAX_DEPTH levels. */
class TreeBuilder
{
public:
    using json = nlohmann::json;

    // Whatever Take did not hand over is released here. On a parse error, that frees the partial
    // tree.
    ~TreeBuilder() { vyn_data_release(root); }

    vyn_data_t *Take()
    {
        vyn_data_t *r = root;
        root = nullptr;
        return r;
    }

    std::string error;
    /* The parser stopped at a number past the range of a double. */
    bool numberPastRange = false;

    // Each callback returns false to stop the parser. Values go to the innermost open object or
    // array.
    bool null() { return Place(Value::MakeNull()); }
    bool boolean(bool val) { return Place(Value::MakeBool(val)); }
    bool number_integer(json::number_integer_t val) { return Place(Value::MakeInt(val)); }
    // Values above LLONG_MAX become doubles. 18446744073709551615 reads as about
    // 1.8446744073709552e19.
    bool number_unsigned(json::number_unsigned_t val)
    {
        if (val <= (json::number_unsigned_t)LLONG_MAX)
            return Place(Value::MakeInt((long long)val));
        return Place(Value::MakeDouble((double)val));
    }
    bool number_float(json::number_float_t val, const json::string_t &) { return Place(Value::MakeDouble(val)); }
    bool string(json::string_t &val) { return Place(Value::CopyString(val)); }
    bool binary(json::binary_t &) { return Fail("binary values are not JSON"); }
    // The name is held until Place uses it for the next value.
    bool key(json::string_t &val)
    {
        key_.swap(val);
        return true;
    }

    bool start_object(std::size_t)
    {
        if (!DepthOk())
            return false;
        vyn_data_t *obj = vyn_data_create();
        // The first object becomes the root. Any later object becomes a value in the current
        // container.
        if (!root && stack.empty()) {
            root = obj;
        } else if (!Place(Value::AdoptObject(obj))) {
            return false;
        }
        // Opening a container makes it the target of the values that follow, until its end event.
        stack.push_back(Frame{obj, nullptr});
        return true;
    }
    bool end_object()
    {
        // The parser pairs start and end events, so the stack is never empty here.
        stack.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (!DepthOk())
            return false;
        vyn_data_array_t *arr = vyn_data_array_create();
        if (!Place(Value::AdoptArray(arr)))
            return false;
        stack.push_back(Frame{nullptr, arr});
        return true;
    }
    bool end_array()
    {
        stack.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex)
    {
        // This flag is what tells ParseJson a second read may succeed.
        numberPastRange = ex.id == kNumberOverflow;
        if (error.empty()) {
            /* The parser quotes the text it last read, which can be part of a
             * secret; the position and the reason are enough. */
            std::string what = ex.what();
            size_t quoted = what.find("; last read:");
            if (quoted != std::string::npos)
                what.erase(quoted);
            error = what;
        }
        return false;
    }

private:
    /* nlohmann's id for "number overflow". */
    static constexpr int kNumberOverflow = 406;

    // Exactly one of obj and arr is set.
    struct Frame {
        vyn_data_t *obj;
        vyn_data_array_t *arr;
    };
    vyn_data_t *root = nullptr;
    std::vector<Frame> stack;
    std::string key_;

    bool Fail(const char *why)
    {
        if (error.empty())
            error = why;
        return false;
    }

    bool DepthOk()
    {
        // The root object is one frame. With VYN_DATA_MAX_DEPTH frames already open, a further
        // object or array fails.
        if (stack.size() < VYN_DATA_MAX_DEPTH)
            return true;
        error = "nesting deeper than " + std::to_string(VYN_DATA_MAX_DEPTH) + " levels";
        return false;
    }

    // A value with no open container is a scalar or array at the top level, which fails.
    bool Place(Value &&v)
    {
        if (stack.empty())
            return Fail("the top level is not an object");
        Frame &top = stack.back();
        if (top.arr) {
            top.arr->values.push_back(std::move(v));
        } else {
            /* Keys come in the file's order; a repeated key keeps its last
             * value. */
            vyn_data_t *obj = top.obj;
            // Keys in sorted order are appended with no search. Other keys are searched for and
            // inserted, and a repeated key overwrites the earlier value.
            if (obj->items.empty() || KeyLess(obj->items.back().key.View(), key_))
                obj->Append(key_).user = std::move(v);
            else
                obj->Slot(key_).user = std::move(v);
            // key_ is cleared after each member, so a value that follows is never stored under a
            // stale name.
            key_.clear();
        }
        return true;
    }
};

// Returns a new object with one reference, or null after logging why. The log names what was read
// but not the offending text.
vyn_data_t *ParseJson(const char *func, const char *what, const char *text, size_t len)
{
    /* Read again with numbers past a double's range brought into it; the
     * first read pays nothing for them. */
    std::unique_ptr<char, decltype(&bfree)> inRange(nullptr, bfree);
    try {
        for (;;) {
            // At most two passes: the retry happens only once, because inRange is set after the
            // first.
            TreeBuilder builder;
            bool ok = nlohmann::json::sax_parse(text, text + len, &builder);
            vyn_data_t *data = builder.Take();
            if (ok && data)
                return data;
            vyn_data_release(data);
            // Only a number past a double's range leads to a retry. Any other error ends the read.
            if (builder.numberPastRange && !inRange) {
                inRange.reset(json_numbers_in_range(text, len, func, what));
                if (inRange) {
                    text = inRange.get();
                    // The rewritten text is NUL-terminated, so its length is measured again.
                    len = strlen(text);
                    continue;
                }
            }
            blog(LOG_WARNING, "%s: %s is not a valid settings object: %s", func, what,
                 builder.error.empty() ? "no object" : builder.error.c_str());
            break;
        }
    } catch (const std::exception &e) {
        blog(LOG_ERROR, "%s: could not read %s: %s", func, what, e.what());
    }
    return nullptr;
}

vyn_data_t *LoadFile(const char *func, const char *path)
{
    std::string text;
    // errno is saved before blog can change it. A missing file is logged only at debug level.
    if (!vyn_text::ReadFile(path, kMaxFileSize, text)) {
        int err = errno;
        blog(err == ENOENT ? LOG_DEBUG : LOG_WARNING, "%s: could not read '%s': %s", func, path, strerror(err));
        return nullptr;
    }
    std::string what = "'" + std::string(path) + "'";
    return ParseJson(func, what.c_str(), text.data(), text.size());
}

/* ------------------------------------------------------------------------ */
/* Frame rates: a rate is stored as {"denominator", "numerator"}, an option
 * as its name. */

bool ReadFps(const Value *v, media_frames_per_second *fps, const char **option)
{
    // Outputs are cleared first, so the caller sees zeros and no option when the read fails.
    if (fps)
        *fps = {0, 0};
    if (option)
        *option = nullptr;
    if (!v)
        return false;
    // A text value is an option name. The pointer stays valid only while that value is stored.
    if (v->kind == Value::String) {
        if (option)
            *option = v->CStr();
        return true;
    }
    if (v->kind != Value::Object)
        return false;
    vyn_data_t *obj = v->u.obj;
    Item *num = obj->Find("numerator");
    Item *den = obj->Find("denominator");
    // Both keys must have an effective value, or the rate is rejected.
    if (!num || !den || !num->Effective() || !den->Effective())
        return false;
    if (fps) {
        // AsInt's long long is cut to 32 bits.
        fps->numerator = (uint32_t)AsInt(num->Effective());
        fps->denominator = (uint32_t)AsInt(den->Effective());
    }
    return true;
}

// An option takes precedence over the rate, which is then ignored.
Value MakeFps(media_frames_per_second fps, const char *option)
{
    if (option)
        return Value::MakeString(option);
    vyn_data_t *obj = vyn_data_create();
    // "denominator" sorts before "numerator", so the second Slot inserts rather than appends.
    obj->Slot("numerator").user = Value::MakeInt(fps.numerator);
    obj->Slot("denominator").user = Value::MakeInt(fps.denominator);
    return Value::AdoptObject(obj);
}

// Slot adds the key again if it was erased after the handle was made.
Item *ItemSlot(const char *func, vyn_data_item_t *item)
{
    if (!item) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, "item");
        return nullptr;
    }
    return &item->data->Slot(item->name);
}

} // namespace

/* ------------------------------------------------------------------------ */
/* Objects, JSON and files                                                  */

vyn_data_t *vyn_data_create(void)
{
    // Starts empty with one reference, which the caller owns.
    return new vyn_data;
}

vyn_data_t *vyn_data_create_reserved(size_t keys)
{
    // Up to two keys already fit in place, so small counts reserve nothing.
    auto *data = new vyn_data;
    data->items.reserve(keys);
    return data;
}

void vyn_data_apply_if(vyn_data_t *target, vyn_data_t *apply_data, bool (*keep)(const char *name, void *param),
                       void *param)
{
    // Unlike vyn_data_apply, null arguments return without a log.
    if (!target || !apply_data || target == apply_data)
        return;
    for (auto &[name, item] : apply_data->items) {
        if (item.user.kind == Value::None)
            continue;
        // keep receives a NUL-terminated copy of the key, separate from the entry's own bytes.
        std::string key(name.View());
        if (keep(key.c_str(), param))
            target->Slot(name.View()).user = CopyValue(item.user);
    }
}

bool vyn_data_empty(vyn_data_t *data)
{
    // Defaults and autoselect values are ignored. An object holding only defaults counts as empty.
    if (!data)
        return true;
    for (auto &[name, item] : data->items)
        if (item.user.kind != Value::None)
            return false;
    return true;
}

vyn_data_t *vyn_data_create_from_json(const char *json)
{
    if (!json) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "json");
        return nullptr;
    }
    // The log refers to the input as "the text" instead of quoting it.
    return ParseJson(__func__, "the text", json, strlen(json));
}

vyn_data_t *vyn_data_create_from_json_file(const char *path)
{
    if (!path) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "path");
        return nullptr;
    }
    return LoadFile(__func__, path);
}

vyn_data_t *vyn_data_create_from_json_file_safe(const char *path, const char *backup_ext)
{
    if (!path) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "path");
        return nullptr;
    }
    // The backup is tried only when the main file fails, and only when a backup extension is
    // given.
    vyn_data_t *data = LoadFile(__func__, path);
    if (data || !backup_ext || !*backup_ext)
        return data;

    // For example, "scene.json" with "bak" gives "scene.json.bak".
    std::string backup = std::string(path) + "." + backup_ext;
    data = LoadFile(__func__, backup.c_str());
    if (data)
        blog(LOG_WARNING, "%s: '%s' could not be loaded; using the backup '%s'", __func__, path, backup.c_str());
    return data;
}

void vyn_data_addref(vyn_data_t *data)
{
    // Taking a reference needs no ordering. Release orders the final decrement against earlier
    // writes.
    if (data)
        data->refs.fetch_add(1, std::memory_order_relaxed);
}

void vyn_data_release(vyn_data_t *data)
{
    // Only the call that drops the count from 1 to 0 deletes, so exactly one thread frees the
    // object.
    if (data && data->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete data;
}

const char *vyn_data_get_json(vyn_data_t *data)
{
    // The text is written again on every call and replaces the previous text, so earlier pointers
    // become invalid.
    return SerializeKept(__func__, data, false);
}

const char *vyn_data_get_json_pretty(vyn_data_t *data)
{
    return SerializeKept(__func__, data, true);
}

const char *vyn_data_get_last_json(vyn_data_t *data)
{
    if (!CheckArgs(__func__, data, ""))
        return nullptr;
    // Returns the text from the last successful get_json call as it stands. Changes made since
    // then are not in it.
    return data->has_json ? data->json->c_str() : nullptr;
}

bool vyn_data_save_json(vyn_data_t *data, const char *file)
{
    return vyn_data_save_json_safe(data, file, "tmp", nullptr);
}

bool vyn_data_save_json_safe(vyn_data_t *data, const char *file, const char *temp_ext, const char *backup_ext)
{
    // An empty file name is treated as null.
    if (!CheckArgs(__func__, data, "") || !CheckArgs(__func__, file && *file ? file : nullptr, "", "file"))
        return false;
    // WriteJsonFile is the callback, with data as its parameter. A missing or empty temp extension
    // becomes "tmp".
    if (!os_write_file_safe(file, WriteJsonFile, data, temp_ext && *temp_ext ? temp_ext : "tmp", backup_ext)) {
        blog(LOG_ERROR, "%s: could not save '%s'", __func__, file);
        return false;
    }
    return true;
}

void vyn_data_apply(vyn_data_t *target, vyn_data_t *apply_data)
{
    if (!CheckArgs(__func__, target, "", "target") || !CheckArgs(__func__, apply_data, "", "apply_data"))
        return;
    // Applying an object to itself would change nothing, so it returns early.
    if (target == apply_data)
        return;
    // Only user values are applied. Each one is copied deeply and replaces the target's user
    // value, while the target's defaults stay.
    for (auto &[name, item] : apply_data->items)
        if (item.user.kind != Value::None)
            target->Slot(name.View()).user = CopyValue(item.user);
}

void vyn_data_clear(vyn_data_t *data)
{
    if (!CheckArgs(__func__, data, ""))
        return;
    // User values are cleared first. Entries that still hold a default or autoselect value are
    // kept.
    for (KeyedItem &e : data->items)
        e.item.user.Reset();
    // Entries left with no layer at all are removed.
    data->items.erase_if([](const KeyedItem &e) { return e.item.Empty(); });
}

void vyn_data_erase(vyn_data_t *data, const char *name)
{
    if (!CheckArgs(__func__, data, name))
        return;
    // Removes the whole entry, including its default and autoselect values.
    auto it = data->LowerBound(name);
    if (it != data->items.end() && it->key.View() == name)
        data->items.erase(it);
}

/* ------------------------------------------------------------------------ */
/* User values                                                              */

void vyn_data_set_string(vyn_data_t *data, const char *name, const char *val)
{
    // A null string is stored as "".
    Store(__func__, data, name, Layer::User, Value::MakeString(val ? val : ""));
}

void vyn_data_set_int(vyn_data_t *data, const char *name, long long val)
{
    Store(__func__, data, name, Layer::User, Value::MakeInt(val));
}

void vyn_data_set_double(vyn_data_t *data, const char *name, double val)
{
    Store(__func__, data, name, Layer::User, Value::MakeDouble(val));
}

void vyn_data_set_bool(vyn_data_t *data, const char *name, bool val)
{
    Store(__func__, data, name, Layer::User, Value::MakeBool(val));
}

void vyn_data_set_obj(vyn_data_t *data, const char *name, vyn_data_t *obj)
{
    // The object gains a reference and the caller keeps its own. A null obj stores JSON null.
    Store(__func__, data, name, Layer::User, Value::RefObject(obj));
}

void vyn_data_set_array(vyn_data_t *data, const char *name, vyn_data_array_t *array)
{
    Store(__func__, data, name, Layer::User, Value::RefArray(array));
}

const char *vyn_data_get_string(vyn_data_t *data, const char *name)
{
    // Falls back to the default when there is no user value.
    return AsString(EffectiveValue(__func__, data, name));
}

long long vyn_data_get_int(vyn_data_t *data, const char *name)
{
    return AsInt(EffectiveValue(__func__, data, name));
}

double vyn_data_get_double(vyn_data_t *data, const char *name)
{
    return AsDouble(EffectiveValue(__func__, data, name));
}

bool vyn_data_get_bool(vyn_data_t *data, const char *name)
{
    return AsBool(EffectiveValue(__func__, data, name));
}

vyn_data_t *vyn_data_get_obj(vyn_data_t *data, const char *name)
{
    // The caller must release the returned object.
    return AsObject(EffectiveValue(__func__, data, name));
}

vyn_data_array_t *vyn_data_get_array(vyn_data_t *data, const char *name)
{
    return AsArray(EffectiveValue(__func__, data, name));
}

bool vyn_data_has_user_value(vyn_data_t *data, const char *name)
{
    if (!CheckArgs(__func__, data, name))
        return false;
    // A user JSON null still counts as a user value.
    const Item *item = data->Find(name);
    return item && item->user.kind != Value::None;
}

enum vyn_data_user_kind vyn_data_get_user_kind(vyn_data_t *data, const char *name)
{
    if (!CheckArgs(__func__, data, name))
        return VYN_DATA_USER_NONE;
    const Item *item = data->Find(name);
    // A missing key reads as None, the same as an unset user layer.
    switch (item ? item->user.kind : Value::None) {
    case Value::Null:
        return VYN_DATA_USER_NULL;
    case Value::String:
        return VYN_DATA_USER_STRING;
    case Value::Int:
        return VYN_DATA_USER_INT;
    case Value::Double:
        return VYN_DATA_USER_DOUBLE;
    case Value::Bool:
        return VYN_DATA_USER_BOOL;
    case Value::Object:
        return VYN_DATA_USER_OBJECT;
    case Value::Array:
        return VYN_DATA_USER_ARRAY;
    case Value::None:
        break;
    }
    return VYN_DATA_USER_NONE;
}

bool vyn_data_has_default_value(vyn_data_t *data, const char *name)
{
    if (!CheckArgs(__func__, data, name))
        return false;
    const Item *item = data->Find(name);
    // Checks only the default layer, whatever the user value.
    return item && item->extra && item->extra->def.kind != Value::None;
}

bool vyn_data_has_autoselect_value(vyn_data_t *data, const char *name)
{
    return AutoselectValue(__func__, data, name) != nullptr;
}

/* ------------------------------------------------------------------------ */
/* Defaults                                                                 */

void vyn_data_set_default_string(vyn_data_t *data, const char *name, const char *val)
{
    // Stores into the default layer. The user value still takes precedence when the getters read.
    Store(__func__, data, name, Layer::Default, Value::MakeString(val ? val : ""));
}

void vyn_data_set_default_int(vyn_data_t *data, const char *name, long long val)
{
    Store(__func__, data, name, Layer::Default, Value::MakeInt(val));
}

void vyn_data_set_default_double(vyn_data_t *data, const char *name, double val)
{
    Store(__func__, data, name, Layer::Default, Value::MakeDouble(val));
}

void vyn_data_set_default_bool(vyn_data_t *data, const char *name, bool val)
{
    Store(__func__, data, name, Layer::Default, Value::MakeBool(val));
}

void vyn_data_set_default_obj(vyn_data_t *data, const char *name, vyn_data_t *obj)
{
    Store(__func__, data, name, Layer::Default, Value::RefObject(obj));
}

/* ------------------------------------------------------------------------ */
/* Autoselect values                                                        */

void vyn_data_set_autoselect_string(vyn_data_t *data, const char *name, const char *val)
{
    // Autoselect values are never read by the plain getters or written to JSON.
    Store(__func__, data, name, Layer::Autoselect, Value::MakeString(val ? val : ""));
}

void vyn_data_set_autoselect_int(vyn_data_t *data, const char *name, long long val)
{
    Store(__func__, data, name, Layer::Autoselect, Value::MakeInt(val));
}

void vyn_data_set_autoselect_double(vyn_data_t *data, const char *name, double val)
{
    Store(__func__, data, name, Layer::Autoselect, Value::MakeDouble(val));
}

void vyn_data_set_autoselect_bool(vyn_data_t *data, const char *name, bool val)
{
    Store(__func__, data, name, Layer::Autoselect, Value::MakeBool(val));
}

void vyn_data_set_autoselect_obj(vyn_data_t *data, const char *name, vyn_data_t *obj)
{
    Store(__func__, data, name, Layer::Autoselect, Value::RefObject(obj));
}

const char *vyn_data_get_autoselect_string(vyn_data_t *data, const char *name)
{
    // Reads only the autoselect layer, with no fallback.
    return AsString(AutoselectValue(__func__, data, name));
}

long long vyn_data_get_autoselect_int(vyn_data_t *data, const char *name)
{
    return AsInt(AutoselectValue(__func__, data, name));
}

double vyn_data_get_autoselect_double(vyn_data_t *data, const char *name)
{
    return AsDouble(AutoselectValue(__func__, data, name));
}

bool vyn_data_get_autoselect_bool(vyn_data_t *data, const char *name)
{
    return AsBool(AutoselectValue(__func__, data, name));
}

vyn_data_t *vyn_data_get_autoselect_obj(vyn_data_t *data, const char *name)
{
    return AsObject(AutoselectValue(__func__, data, name));
}

/* ------------------------------------------------------------------------ */
/* Arrays                                                                   */

vyn_data_array_t *vyn_data_array_create(void)
{
    // Starts empty with one reference, which the caller owns.
    return new vyn_data_array;
}

void vyn_data_array_addref(vyn_data_array_t *array)
{
    if (array)
        array->refs.fetch_add(1, std::memory_order_relaxed);
}

void vyn_data_array_release(vyn_data_array_t *array)
{
    if (array && array->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete array;
}

size_t vyn_data_array_count(vyn_data_array_t *array)
{
    // A null array counts as empty, after a warning.
    if (!CheckArgs(__func__, array, "", "array"))
        return 0;
    return array->values.size();
}

vyn_data_t *vyn_data_array_item(vyn_data_array_t *array, size_t idx)
{
    // An index past the end or a non-object element gives null. An object comes back with a new
    // reference.
    if (!CheckArgs(__func__, array, "", "array") || idx >= array->values.size())
        return nullptr;
    return AsObject(&array->values[idx]);
}

size_t vyn_data_array_push_back(vyn_data_array_t *array, vyn_data_t *obj)
{
    if (!CheckArgs(__func__, array, "", "array"))
        return 0;
    // A null obj adds nothing. The current size is returned instead of an index.
    if (!CheckArgs(__func__, obj, "", "obj"))
        return array->values.size();
    array->values.push_back(Value::RefObject(obj));
    return array->values.size() - 1;
}

void vyn_data_array_push_back_array(vyn_data_array_t *array, vyn_data_array_t *array2)
{
    if (!CheckArgs(__func__, array, "", "array") || !CheckArgs(__func__, array2, "", "array2"))
        return;
    /* by index: array2 may be array itself */
    size_t count = array2->values.size();
    // Reserving first means the pushes below never reallocate, so v stays valid even when array2
    // is array.
    array->values.reserve(array->values.size() + count);
    for (size_t i = 0; i < count; i++) {
        const Value &v = array2->values[i];
        // Objects and arrays are shared by reference, while scalars and text are copied.
        if (v.kind == Value::Object)
            array->values.push_back(Value::RefObject(v.u.obj));
        else if (v.kind == Value::Array)
            array->values.push_back(Value::RefArray(v.u.arr));
        else
            array->values.push_back(CopyValue(v));
    }
}

/* ------------------------------------------------------------------------ */
/* Items                                                                    */

vyn_data_item_t *vyn_data_item_byname(vyn_data_t *data, const char *name)
{
    // A key with no layer set gives null. The handle holds a reference on data until it is
    // released.
    if (!CheckArgs(__func__, data, name))
        return nullptr;
    const Item *found = data->Find(name);
    if (!found || found->Empty())
        return nullptr;
    vyn_data_addref(data);
    return new vyn_data_item{data, name};
}

void vyn_data_item_release(vyn_data_item_t **item)
{
    if (!item || !*item)
        return;
    // The reference is dropped and the caller's pointer is set to null, so releasing twice does
    // nothing.
    vyn_data_release((*item)->data);
    delete *item;
    *item = nullptr;
}

bool vyn_data_item_get_frames_per_second(vyn_data_item_t *item, struct media_frames_per_second *fps,
                                         const char **option)
{
    // The key is found again by name. An erased key reads as a missing rate.
    const Item *slot = item ? item->data->Find(item->name) : nullptr;
    if (!item)
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "item");
    return ReadFps(slot ? slot->Effective() : nullptr, fps, option);
}

void vyn_data_item_set_frames_per_second(vyn_data_item_t **item, struct media_frames_per_second fps, const char *option)
{
    // Writes the user layer, adding the key if it was erased.
    if (Item *slot = ItemSlot(__func__, item ? *item : nullptr))
        slot->user = MakeFps(fps, option);
}

bool vyn_data_item_get_autoselect_frames_per_second(vyn_data_item_t *item, struct media_frames_per_second *fps,
                                                    const char **option)
{
    const Item *slot = item ? item->data->Find(item->name) : nullptr;
    if (!item)
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "item");
    // Reads the autoselect layer only.
    return ReadFps(slot ? slot->Autoselect() : nullptr, fps, option);
}

void vyn_data_item_set_autoselect_frames_per_second(vyn_data_item_t **item, struct media_frames_per_second fps,
                                                    const char *option)
{
    // Writes the autoselect layer, creating the extra layers if needed.
    if (Item *slot = ItemSlot(__func__, item ? *item : nullptr))
        slot->Extra().autoselect = MakeFps(fps, option);
}
