/* Lists of files that sources need but cannot find. */

#include <core/vyn-internal.h>

// Reference-counted entry: refs starts at 1 for the creator, and the entry is deleted when
// vyn_missing_file_release drops the count from 1 to 0.
struct vyn_missing_file {
    VYN_BMEM_ALLOCATED
    std::atomic<long> refs{1};
    std::string path;
    vyn_missing_file_cb callback = nullptr;
    int src_type = VYN_MISSING_FILE_SOURCE;
    void *src = nullptr;
    void *data = nullptr;
    // Set only for a VYN_MISSING_FILE_SOURCE entry with a non-null src. When present,
    // vyn_missing_file_issue_callback reaches the source through it instead of through src.
    vyn_weak_source_t *weak_source = nullptr;
    // Captured once at creation, so it stays readable after the source is gone.
    std::string source_name;
};

struct vyn_missing_files {
    VYN_BMEM_ALLOCATED
    std::mutex mutex;
    // Each pointer holds one reference. vyn_missing_files_add_file hands it over and
    // vyn_missing_files_destroy drops it.
    std::vector<vyn_missing_file_t *> files;
};

vyn_missing_files_t *vyn_missing_files_create(void)
{
    return new vyn_missing_files();
}

void vyn_missing_files_destroy(vyn_missing_files_t *files)
{
    if (!files)
        return;
    for (vyn_missing_file_t *file : files->files)
        vyn_missing_file_release(file);
    delete files;
}

// On true the list takes over the caller's reference. On false (a null argument, or the same entry
// already listed) the caller keeps that reference and must release it.
bool vyn_missing_files_add_file(vyn_missing_files_t *files, vyn_missing_file_t *file)
{
    VYN_CHECK_PTR(files, "files", false);
    VYN_CHECK_PTR(file, "file", false);
    std::lock_guard lock(files->mutex);
    for (vyn_missing_file_t *existing : files->files)
        if (existing == file)
            return false;
    files->files.push_back(file);
    return true;
}

size_t vyn_missing_files_count(vyn_missing_files_t *files)
{
    if (!files)
        return 0;
    std::lock_guard lock(files->mutex);
    return files->files.size();
}

// Returns a borrowed pointer without adding a reference, or null when idx is past the end.
vyn_missing_file_t *vyn_missing_files_get_file(vyn_missing_files_t *files, size_t idx)
{
    if (!files)
        return nullptr;
    std::lock_guard lock(files->mutex);
    return idx < files->files.size() ? files->files[idx] : nullptr;
}

void vyn_missing_files_append(vyn_missing_files_t *dst, vyn_missing_files_t *src)
{
    VYN_CHECK_PTR(dst, "dst", );
    if (!src || src == dst)
        return;
    // The entries are copied under src's lock and added afterwards, so the two lists' mutexes are
    // never held at once.
    std::vector<vyn_missing_file_t *> entries;
    {
        std::lock_guard lock(src->mutex);
        entries = src->files;
    }
    for (vyn_missing_file_t *file : entries) {
        // Each entry gets its own reference for dst. When dst already lists it, that reference is
        // dropped again, so the count stays balanced.
        vyn_missing_file_addref(file);
        if (!vyn_missing_files_add_file(dst, file))
            vyn_missing_file_release(file);
    }
}

vyn_missing_file_t *vyn_missing_file_create(const char *path, vyn_missing_file_cb callback, int src_type, void *src,
                                            void *data)
{
    vyn_missing_file_t *file = new vyn_missing_file();
    file->path = path ? path : "";
    file->callback = callback;
    file->src_type = src_type;
    file->src = src;
    file->data = data;
    if (src_type == VYN_MISSING_FILE_SOURCE && src) {
        vyn_source_t *source = static_cast<vyn_source_t *>(src);
        const char *name = vyn_source_get_name(source);
        file->source_name = name ? name : "";
        file->weak_source = vyn_source_get_weak_source(source);
    }
    return file;
}

void vyn_missing_file_addref(vyn_missing_file_t *file)
{
    if (file)
        file->refs.fetch_add(1);
}

void vyn_missing_file_release(vyn_missing_file_t *file)
{
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference.
    if (file && file->refs.fetch_sub(1) == 1) {
        vyn_weak_source_release(file->weak_source);
        delete file;
    }
}

void vyn_missing_file_issue_callback(vyn_missing_file_t *file, const char *new_path)
{
    VYN_CHECK_PTR(file, "file", );
    if (!file->callback)
        return;
    // An entry with a weak source hands the callback the live source; any other entry hands it src
    // unchanged. A null new_path is passed as an empty string in both cases.
    if (file->weak_source) {
        /* The source may be gone by now: the callback runs only while it
         * still lives. */
        vyn_source_t *source = vyn_weak_source_get_source(file->weak_source);
        if (source)
            file->callback(source, new_path ? new_path : "", file->data);
        vyn_source_release(source);
    } else {
        file->callback(file->src, new_path ? new_path : "", file->data);
    }
}

const char *vyn_missing_file_get_path(const vyn_missing_file_t *file)
{
    return file ? file->path.c_str() : nullptr;
}

const char *vyn_missing_file_get_source_name(const vyn_missing_file_t *file)
{
    return file ? file->source_name.c_str() : nullptr;
}
