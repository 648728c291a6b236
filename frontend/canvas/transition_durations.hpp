#pragma once

// The transition durations the program works with, in milliseconds. A
// duration read from a scene collection that lies outside them (a damaged or
// hand-edited file) is replaced by the default.

constexpr int MinTransitionDurationMs = 50;
constexpr int MaxTransitionDurationMs = 20000;
constexpr int DefaultTransitionDurationMs = 300;

inline int BoundedTransitionDuration(long long ms)
{
    if (ms < MinTransitionDurationMs || ms > MaxTransitionDurationMs)
        return DefaultTransitionDurationMs;
    return int(ms);
}
