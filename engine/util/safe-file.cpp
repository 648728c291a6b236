#include "safe-file.h"

#include "base.h"
#include "bmem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::mutex hook_mutex;
safe_file_fault_hook_t fault_hook = nullptr;
void *fault_param = nullptr;
std::atomic<bool> hook_installed{false};

bool write_all(int fd, const char *data, size_t size)
{
    while (size) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

/* Writes a complete new file; removes it again when anything fails. */
bool write_new_file(const std::string &path, const void *data, size_t size)
{
    if (safe_file_should_fail(SAFE_FILE_WRITE, path.c_str())) {
        errno = EIO;
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, static_cast<const char *>(data), size);
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(path.c_str());
        errno = saved;
    }
    return ok;
}

bool checked_rename(const std::string &from, const std::string &to)
{
    if (safe_file_should_fail(SAFE_FILE_RENAME, to.c_str())) {
        errno = EIO;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

/* Keeps the current file as the backup. A hard link keeps the file at path in
 * place until the final rename replaces it; where links are not possible the
 * contents are copied. */
bool keep_backup(const std::string &path, const std::string &backup)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT; /* nothing to keep yet */

    if (safe_file_should_fail(SAFE_FILE_RENAME, backup.c_str())) {
        errno = EIO;
        return false;
    }
    if (unlink(backup.c_str()) != 0 && errno != ENOENT)
        return false;
    if (link(path.c_str(), backup.c_str()) == 0)
        return true;

    size_t size = 0;
    char *old = safe_file_read(path.c_str(), 0, &size);
    if (!old)
        return false;
    std::string backup_tmp = backup + ".tmp";
    bool ok = write_new_file(backup_tmp, old, size) && checked_rename(backup_tmp, backup);
    bfree(old);
    if (!ok)
        unlink(backup_tmp.c_str());
    return ok;
}

} // namespace

void safe_file_set_fault_hook(safe_file_fault_hook_t hook, void *param)
{
    std::lock_guard lock(hook_mutex);
    fault_hook = hook;
    fault_param = hook ? param : nullptr;
    hook_installed = hook != nullptr;
}

bool safe_file_should_fail(enum safe_file_op op, const char *path)
{
    if (!hook_installed)
        return false;
    safe_file_fault_hook_t hook;
    void *param;
    {
        std::lock_guard lock(hook_mutex);
        hook = fault_hook;
        param = fault_param;
    }
    return hook && hook(op, path ? path : "", param);
}

char *safe_file_read(const char *path, size_t max_size, size_t *size)
{
    if (size)
        *size = 0;
    if (!path || !*path) {
        errno = EINVAL;
        return nullptr;
    }
    if (safe_file_should_fail(SAFE_FILE_READ, path)) {
        errno = EIO;
        return nullptr;
    }

    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int saved = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    if (max_size && (uint64_t)st.st_size > max_size) {
        close(fd);
        errno = EFBIG;
        return nullptr;
    }

    /* The size is a hint: the file may change while it is read. */
    size_t capacity = (size_t)st.st_size + 1;
    size_t used = 0;
    char *buf = static_cast<char *>(bmalloc(capacity + 1));
    for (;;) {
        if (used == capacity) {
            if (max_size && used > max_size)
                break;
            capacity *= 2;
            buf = static_cast<char *>(brealloc(buf, capacity + 1));
        }
        ssize_t n = read(fd, buf + used, capacity - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int saved = errno;
            close(fd);
            bfree(buf);
            errno = saved;
            return nullptr;
        }
        if (n == 0)
            break;
        used += (size_t)n;
    }
    close(fd);
    if (max_size && used > max_size) {
        bfree(buf);
        errno = EFBIG;
        return nullptr;
    }
    buf[used] = 0;
    if (size)
        *size = used;
    return buf;
}

bool safe_file_write(const char *path, const void *data, size_t size, const char *temp_ext, const char *backup_ext)
{
    if (!path || !*path || (!data && size)) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, !path || !*path ? "path" : "data");
        return false;
    }

    std::string target(path);
    std::string temp = target + "." + (temp_ext && *temp_ext ? temp_ext : "tmp");

    if (!write_new_file(temp, data, size)) {
        blog(LOG_ERROR, "%s: could not write '%s': %s", __func__, temp.c_str(), strerror(errno));
        return false;
    }
    if (backup_ext && *backup_ext) {
        std::string backup = target + "." + backup_ext;
        if (!keep_backup(target, backup)) {
            blog(LOG_ERROR, "%s: could not keep a backup of '%s' as '%s': %s", __func__, path, backup.c_str(),
                 strerror(errno));
            unlink(temp.c_str());
            return false;
        }
    }
    if (!checked_rename(temp, target)) {
        blog(LOG_ERROR, "%s: could not rename '%s' to '%s': %s", __func__, temp.c_str(), path, strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool safe_file_utf8_valid(const char *text, size_t len, size_t *bad_offset)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < len) {
        /* Runs of ASCII, eight bytes at a time. */
        while (i + 8 <= len) {
            uint64_t chunk;
            memcpy(&chunk, s + i, 8);
            if (chunk & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= len)
            break;
        unsigned char c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }

        size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                lo = 0xA0; /* overlong */
            else if (c == 0xED)
                hi = 0x9F; /* surrogates */
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                lo = 0x90; /* overlong */
            else if (c == 0xF4)
                hi = 0x8F; /* past U+10FFFF */
        } else {
            if (bad_offset)
                *bad_offset = i;
            return false;
        }
        for (size_t k = 1; k <= need; k++) {
            if (i + k >= len) {
                if (bad_offset)
                    *bad_offset = i;
                return false;
            }
            unsigned char cc = s[i + k];
            unsigned char l = k == 1 ? lo : 0x80;
            unsigned char h = k == 1 ? hi : 0xBF;
            if (cc < l || cc > h) {
                if (bad_offset)
                    *bad_offset = i;
                return false;
            }
        }
        i += need + 1;
    }
    return true;
}
