/*
 * RAII wrappers own a bmem block, a config_t or a text_lookup_t, and release it with bfree,
 * config_close or text_lookup_destroy on destruction or replacement. Each forbids copying. BPtr
 * and ConfigFile move by taking the other object's pointer and leaving it null.
 */
#pragma once

// Owning holders for the engine's utility handles.

#include <utility>

#include "bmem.h"
#include "config-file.h"
#include "text-lookup.h"

// Frees a bmalloc block when it goes out of scope.
template <typename T> class BPtr
{
    T *ptr = nullptr;

public:
    BPtr() = default;
    BPtr(T *p) : ptr(p) {}
    BPtr(const BPtr &) = delete;
    BPtr &operator=(const BPtr &) = delete;
    BPtr(BPtr &&other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    BPtr &operator=(BPtr &&other) noexcept
    {
        if (this != &other) {
            bfree(ptr);
            ptr = std::exchange(other.ptr, nullptr);
        }
        return *this;
    }
    ~BPtr() { bfree(ptr); }

    BPtr &operator=(T *p)
    {
        // Assigning the pointer already held is a no-op, so it is not freed while still in use.
        if (p != ptr) {
            bfree(ptr);
            ptr = p;
        }
        return *this;
    }

    operator T *() const { return ptr; }
    T *Get() const { return ptr; }
    // Taking the address frees the held block first, so a function that fills the pointer as an
    // out-parameter cannot leak the old block.
    T **operator&()
    {
        bfree(ptr);
        ptr = nullptr;
        return &ptr;
    }
    bool operator!() const { return ptr == nullptr; }
};

// Holds one config_t; closing never saves.
class ConfigFile
{
    config_t *config = nullptr;

public:
    ConfigFile() = default;
    ConfigFile(const ConfigFile &) = delete;
    ConfigFile &operator=(const ConfigFile &) = delete;
    ConfigFile(ConfigFile &&other) noexcept : config(std::exchange(other.config, nullptr)) {}
    ConfigFile &operator=(ConfigFile &&other) noexcept
    {
        if (this != &other) {
            config_close(config);
            config = std::exchange(other.config, nullptr);
        }
        return *this;
    }
    ~ConfigFile() { config_close(config); }

    int Open(const char *file, config_open_type openType)
    {
        // The previous config is closed before opening, whether or not the open then succeeds.
        Close();
        return config_open(&config, file, openType);
    }

    int Save() { return config_save(config); }

    int SaveSafe(const char *tempExt, const char *backupExt = nullptr)
    {
        return config_save_safe(config, tempExt, backupExt);
    }

    void Close()
    {
        config_close(config);
        config = nullptr;
    }

    // Moves other's file and values into this object, which stays the same
    // config_t: pointers to it and the texts it handed out remain valid.
    void Take(ConfigFile &other)
    {
        // When nothing is held, the other object's config_t is simply taken over.
        if (!config) {
            config = std::exchange(other.config, nullptr);
            return;
        }
        config_take(config, other.config);
        // After config_take the other object still holds its config_t, which is closed here.
        other.Close();
    }

    operator config_t *() const { return config; }
};

// Holds one text_lookup_t.
class TextLookup
{
    text_lookup_t *lookup = nullptr;

public:
    TextLookup() = default;
    TextLookup(text_lookup_t *l) : lookup(l) {}
    TextLookup(const TextLookup &) = delete;
    TextLookup &operator=(const TextLookup &) = delete;
    ~TextLookup() { text_lookup_destroy(lookup); }

    // Takes ownership of l; the old table is destroyed unless l is the same one.
    TextLookup &operator=(text_lookup_t *l)
    {
        if (l != lookup) {
            text_lookup_destroy(lookup);
            lookup = l;
        }
        return *this;
    }

    operator text_lookup_t *() const { return lookup; }
};
