/*
 * Times a scope as a profiler section: the constructor starts it by name, and Stop or the
 * destructor ends it once.
 */
#pragma once

// Measures the enclosing scope as one profiler section.

#include "profiler.h"

class ScopeProfiler
{
public:
    explicit ScopeProfiler(const char *name_) : name(name_) { profile_start(name); }
    ~ScopeProfiler() { Stop(); }

    ScopeProfiler(const ScopeProfiler &) = delete;
    ScopeProfiler &operator=(const ScopeProfiler &) = delete;

    void Stop()
    {
        if (name) {
            profile_end(name);
            name = nullptr;
        }
    }

private:
    const char *name;
};

#define VYN_PROFILE_SCOPE_CONCAT_(a, b) a##b
#define VYN_PROFILE_SCOPE_CONCAT(a, b) VYN_PROFILE_SCOPE_CONCAT_(a, b)
// Two macro levels expand __LINE__ before pasting, which gives each use its own variable, such as
// scopeProfiler42.
#define ProfileScope(name) ScopeProfiler VYN_PROFILE_SCOPE_CONCAT(scopeProfiler, __LINE__)(name)
