#pragma once

// The engine stand-in's sources open their files on threads of their own:
// a test that looks at what a file gave (a picture, its size, a duration)
// first waits for the open through the source's "wait_for_file" procedure.

#include <vyn.h>

namespace vyn_test
{

// Long enough for an open that is not stuck to end on a busy machine.
constexpr int kFileWaitMs = 30000;

// Whether the source's latest open finished within `timeoutMs`.
inline bool WaitForSourceFile(vyn_source_t *source, int timeoutMs = kFileWaitMs)
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_int(&cd, "timeout_ms", timeoutMs);
    bool done =
        proc_handler_call(vyn_source_get_proc_handler(source), "wait_for_file", &cd) && calldata_bool(&cd, "done");
    calldata_free(&cd);
    return done;
}

// A media source's network input is read on a thread of its own, which a
// test that renders frames faster than that thread gets its turn would
// outrun: a test that counts the frames each picture of an input shows for
// first waits until the input has been read to its end.
inline bool WaitForInputRead(vyn_source_t *source, int timeoutMs = kFileWaitMs)
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_int(&cd, "timeout_ms", timeoutMs);
    bool done = proc_handler_call(vyn_source_get_proc_handler(source), "wait_for_input_read", &cd) &&
                calldata_bool(&cd, "done");
    calldata_free(&cd);
    return done;
}

} // namespace vyn_test
