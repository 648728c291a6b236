#pragma once

/* The threads on which a module opens and looks up its sources' files: at
 * most kFileThreads at once, however many sources there are and however
 * many of their files block, so that files on a hung mount cannot use up
 * the program's threads or descriptors; and at most kThreadsPerMount of
 * them on the files of one mount, or on the network inputs of one host, so
 * that the files of the other mounts and the other hosts' inputs still open
 * meanwhile. A thread starts when work waits and none is free,
 * and ends after a while without work. Lookups go before opens: they are
 * quick, and a missing-files check waits for them. */

#include <cstddef>
#include <functional>
#include <string>

namespace synthetic
{

constexpr size_t kFileThreads = 16;
constexpr size_t kThreadsPerMount = kFileThreads / 2;

enum class FileWork {
    Lookup,
    Open,
};

/* Queues `work` on the file `path`, or with a `host` on that network host,
 * for a file thread. False, with `work` dropped, when no thread could be
 * started for it and none runs: nothing would ever run it. */
bool QueueFileWork(FileWork kind, const std::string &path, const std::string &host, std::function<void()> work);

/* At the module's unload: threads without work end now; a thread still in
 * a file ends when it is out of it. Work queued later starts threads again. */
void StopFileThreads();

} // namespace synthetic
