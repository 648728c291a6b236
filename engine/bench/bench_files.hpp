#pragma once

/* Files of the engine benchmarks: a temporary folder per run, whole-file
 * reads, and the baselines' safe write, which does the durable work the
 * engine's safe writes do (the temporary file synced before it is renamed
 * over the target, the old file kept as the backup when one is asked for). */

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace bench_files
{

/* A temporary folder for the run's files, removed at exit. */
struct TempFolder {
    std::string path;
    TempFolder()
    {
        path = (std::filesystem::temp_directory_path() / "vyn-engine-bench-XXXXXX").string();
        if (!mkdtemp(path.data()))
            abort();
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline std::string BenchFolder()
{
    static TempFolder folder;
    return folder.path;
}

inline std::string ReadAll(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, got);
    fclose(f);
    return text;
}

/* False when any step failed: the benchmark then reports an error instead
 * of a time for work it did not do. */
inline bool WriteSafely(const std::string &path, const std::string &text, const char *backup_ext = nullptr)
{
    std::string temp = path + ".tmp";
    FILE *f = fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (ok && backup_ext && std::filesystem::exists(path)) {
        std::string backup = path + "." + backup_ext;
        std::string link_path = backup + ".new";
        ok = link(path.c_str(), link_path.c_str()) == 0 && rename(link_path.c_str(), backup.c_str()) == 0;
    }
    return ok && rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace bench_files
