/* Engine plug-in modules.
 *
 * Modules are found through search path pairs (binary folder, data folder).
 * A path holding "%module%" names one folder per module, the way bundles
 * are laid out: "<PlugIns>/%module%.plugin/Contents/MacOS" with the data in
 * "<PlugIns>/%module%.plugin/Contents/Resources". The binary in that folder
 * is "<name>.so" (or "<name>"). A path without "%module%" holds the ".so"
 * files of several modules directly. The bundle's own "Contents/PlugIns" is
 * always searched first. */

#include <core/vyn-internal.h>

#include <util/platform.h>
#include <util/text-lookup.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

// One loaded library. vyn_open_module fills lib, load, unload and post_load through os_dlopen and
// os_dlsym, and loaded turns true only after load has returned true in vyn_init_module.
struct vyn_module {
    VYN_BMEM_ALLOCATED
    std::string name;
    std::string file;
    std::string bin_path;
    std::string data_path;
    std::string description;
    void *lib = nullptr;
    // free_module calls unload only when this is set, so a module whose load failed is never
    // unloaded.
    bool loaded = false;
    text_lookup_t *locale = nullptr;

    bool (*load)(void) = nullptr;
    void (*unload)(void) = nullptr;
    void (*post_load)(void) = nullptr;
};

namespace
{

struct ModulePath {
    std::string bin;
    std::string data;
};

std::recursive_mutex modules_mutex;
std::vector<vyn_module_t *> modules;
std::vector<ModulePath> module_paths;
// Kept per thread, so module code loading on one thread sees only its own module through
// vyn_current_module.
thread_local vyn_module_t *loading_module = nullptr;

// Replaces every "%module%" (8 characters). For example, "P/%module%.plugin" with "foo" gives
// "P/foo.plugin".
std::string replace_module(const std::string &pattern, const std::string &name)
{
    std::string out = pattern;
    size_t pos;
    while ((pos = out.find("%module%")) != std::string::npos)
        out.replace(pos, 8, name);
    return out;
}

/* Contents/PlugIns beside the Frameworks folder that holds this library. */
ModulePath bundle_path(void)
{
    Dl_info info{};
    // dladdr on a function of this library gives the file the library was loaded from. If that
    // fails, an empty pair is returned and its empty bin makes the caller skip it.
    if (!dladdr((void *)&vyn_add_module_path, &info) || !info.dli_fname)
        return {};
    fs::path frameworks = fs::path(info.dli_fname).parent_path();
    // For example, "/App/Contents/Frameworks/libvyn" gives "/App/Contents/PlugIns".
    fs::path plugins = frameworks.parent_path() / "PlugIns";
    return {(plugins / "%module%.plugin/Contents/MacOS").string(),
            (plugins / "%module%.plugin/Contents/Resources").string()};
}

// The en-US file is required: without it the module gets no lookup at all, and its texts come back
// untranslated. A file for the engine's locale is then added to the same lookup when that file
// exists.
void load_locale(vyn_module_t *module)
{
    if (module->data_path.empty())
        return;
    std::string base = module->data_path + "/locale/en-US.ini";
    if (!os_file_exists(base.c_str()))
        return;
    module->locale = text_lookup_create(base.c_str());
    const char *locale = vyn_get_locale();
    if (module->locale && locale && strcmp(locale, "en-US") != 0) {
        std::string translated = module->data_path + "/locale/" + locale + ".ini";
        if (os_file_exists(translated.c_str()))
            text_lookup_add(module->locale, translated.c_str());
    }
}

// Shutdown passes close_lib false, which leaves the library mapped after unload. The failure path
// in vyn_load_all_modules2 passes true.
void free_module(vyn_module_t *module, bool close_lib)
{
    if (module->loaded && module->unload)
        module->unload();
    if (module->locale)
        text_lookup_destroy(module->locale);
    if (close_lib && module->lib)
        os_dlclose(module->lib);
    delete module;
}

struct Candidate {
    std::string name;
    std::string binary;
    std::string data;
};

// Directory errors go into ec instead of throwing, so a folder that cannot be opened yields no
// candidates.
std::vector<Candidate> find_candidates(const ModulePath &path)
{
    std::vector<Candidate> found;
    std::error_code ec;
    size_t mark = path.bin.find("%module%");
    // Flat folder: every ".so" file is a module named by its stem, so "foo.so" gives "foo".
    if (mark == std::string::npos) {
        for (const fs::directory_entry &entry : fs::directory_iterator(path.bin, ec)) {
            fs::path file = entry.path();
            if (file.extension() != ".so")
                continue;
            std::string name = file.stem().string();
            found.push_back({name, file.string(), replace_module(path.data, name)});
        }
    } else {
        /* "<dir>/%module%<suffix>/...": every entry of <dir> ending in
         * <suffix> names a module. */
        size_t slash = path.bin.rfind('/', mark);
        // For example, "/P/%module%.plugin/Contents/MacOS" gives dir "/P", head "" and tail
        // ".plugin" (the text up to the next slash), so the entry "foo.plugin" names module "foo".
        std::string dir = slash == std::string::npos ? "." : path.bin.substr(0, slash);
        std::string head = path.bin.substr(slash == std::string::npos ? 0 : slash + 1, mark - slash - 1);
        size_t end = path.bin.find('/', mark);
        std::string tail = path.bin.substr(mark + 8, end == std::string::npos ? std::string::npos : end - mark - 8);
        for (const fs::directory_entry &entry : fs::directory_iterator(dir, ec)) {
            std::string base = entry.path().filename().string();
            // The size test keeps names non-empty: an entry called just ".plugin" is skipped.
            if (base.size() <= head.size() + tail.size() || base.compare(0, head.size(), head) != 0 ||
                base.compare(base.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            std::string name = base.substr(head.size(), base.size() - head.size() - tail.size());
            std::string bin = replace_module(path.bin, name);
            std::string binary;
            // The substituted bin path may be the binary itself, or else a folder holding
            // "<name>.so" or "<name>". An entry with none of these is skipped.
            if (fs::is_regular_file(bin, ec))
                binary = bin;
            else if (fs::exists(bin + "/" + name + ".so", ec))
                binary = bin + "/" + name + ".so";
            else if (fs::exists(bin + "/" + name, ec))
                binary = bin + "/" + name;
            else
                continue;
            found.push_back({name, binary, replace_module(path.data, name)});
        }
    }
    // Sorting by name gives a fixed load order within one search path.
    std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) { return a.name < b.name; });
    return found;
}

} // namespace

// This and vyn_current_module read the same thread-local slot.
vyn_module_t *vyn_loading_module(void)
{
    return loading_module;
}

vyn_module_t *vyn_current_module(void)
{
    return loading_module;
}

// A null data becomes an empty pattern, which gives each module an empty data path and therefore
// no locale.
void vyn_add_module_path(const char *bin, const char *data)
{
    VYN_CHECK_PTR(bin, "bin", );
    std::lock_guard lock(modules_mutex);
    module_paths.push_back({bin, data ? data : ""});
}

// On success the module owns lib but is not registered yet; the caller runs vyn_init_module next.
// A file named "foo.so" gets file "foo.so" and name "foo", unless vyn_module_name answers with a
// non-null name.
bool vyn_open_module(vyn_module_t **module_out, const char *path, const char *data_path)
{
    VYN_CHECK_PTR(module_out, "module", false);
    VYN_CHECK_PTR(path, "path", false);
    *module_out = nullptr;

    void *lib = os_dlopen(path);
    if (!lib) {
        blog(LOG_WARNING, "Module '%s' not loaded: not a shared library", path);
        return false;
    }
    auto load = (bool (*)(void))os_dlsym(lib, "vyn_module_load");
    if (!load) {
        blog(LOG_WARNING, "Module '%s' not loaded: it exports no 'vyn_module_load'", path);
        os_dlclose(lib);
        return false;
    }

    vyn_module_t *module = new vyn_module();
    module->lib = lib;
    module->file = fs::path(path).filename().string();
    module->name = fs::path(path).stem().string();
    module->bin_path = path;
    module->data_path = data_path ? data_path : "";
    module->load = load;
    module->unload = (void (*)(void))os_dlsym(lib, "vyn_module_unload");
    module->post_load = (void (*)(void))os_dlsym(lib, "vyn_module_post_load");
    auto set_pointer = (void (*)(vyn_module_t *))os_dlsym(lib, "vyn_module_set_pointer");
    auto get_name = (const char *(*)(void))os_dlsym(lib, "vyn_module_name");
    auto get_description = (const char *(*)(void))os_dlsym(lib, "vyn_module_description");
    if (get_name && get_name())
        module->name = get_name();
    if (get_description && get_description())
        module->description = get_description();
    // Name, description and locale are filled in before set_pointer, so the module receives a
    // complete object.
    load_locale(module);
    if (set_pointer)
        set_pointer(module);
    *module_out = module;
    return true;
}

bool vyn_init_module(vyn_module_t *module)
{
    VYN_CHECK_PTR(module, "module", false);
    if (module->loaded)
        return true;
    // The previous value is restored afterwards. A load that initializes another module on the
    // same thread therefore leaves vyn_current_module correct.
    vyn_module_t *previous = loading_module;
    loading_module = module;
    bool ok = module->load();
    loading_module = previous;
    if (!ok) {
        blog(LOG_WARNING, "Module '%s' failed to load", module->file.c_str());
        return false;
    }
    module->loaded = true;
    // Only modules whose load succeeded are registered, and only those are seen by vyn_get_module,
    // post-loading and shutdown.
    std::lock_guard lock(modules_mutex);
    modules.push_back(module);
    return true;
}

void vyn_load_all_modules2(struct vyn_module_failure_info *mfi)
{
    std::vector<std::string> failed;
    std::vector<ModulePath> paths;
    {
        std::lock_guard lock(modules_mutex);
        ModulePath bundle = bundle_path();
        if (!bundle.bin.empty())
            paths.push_back(bundle);
        paths.insert(paths.end(), module_paths.begin(), module_paths.end());
    }

    for (const ModulePath &path : paths) {
        for (const Candidate &candidate : find_candidates(path)) {
            // The first module registered under a name wins. Later binaries with that name, from
            // any path, are skipped and are not reported as failures.
            if (vyn_get_module(candidate.name.c_str())) {
                blog(LOG_INFO, "Module '%s' is already loaded; '%s' skipped", candidate.name.c_str(),
                     candidate.binary.c_str());
                continue;
            }
            vyn_module_t *module = nullptr;
            if (!vyn_open_module(&module, candidate.binary.c_str(), candidate.data.c_str())) {
                failed.push_back(candidate.name);
                continue;
            }
            if (!vyn_init_module(module)) {
                failed.push_back(candidate.name);
                free_module(module, true);
            }
        }
    }

    if (mfi) {
        mfi->count = failed.size();
        // Each failed name is copied with bstrdup and released by vyn_module_failure_info_free.
        // With no failures the array stays null and count is 0.
        mfi->failed_modules = failed.empty() ? nullptr : (char **)bzalloc(sizeof(char *) * (failed.size() + 1));
        for (size_t i = 0; i < failed.size(); i++)
            mfi->failed_modules[i] = bstrdup(failed[i].c_str());
    }
}

void vyn_load_all_modules(void)
{
    vyn_load_all_modules2(nullptr);
}

void vyn_module_failure_info_free(struct vyn_module_failure_info *mfi)
{
    if (!mfi)
        return;
    // The fields are reset, so freeing the same info twice does nothing more.
    for (size_t i = 0; mfi->failed_modules && i < mfi->count; i++)
        bfree(mfi->failed_modules[i]);
    bfree(mfi->failed_modules);
    mfi->failed_modules = nullptr;
    mfi->count = 0;
}

void vyn_post_load_modules(void)
{
    // The list is copied, so the post_load callbacks run without the lock and see a fixed list
    // even if modules are registered meanwhile.
    std::vector<vyn_module_t *> list;
    {
        std::lock_guard lock(modules_mutex);
        list = modules;
    }
    for (vyn_module_t *module : list)
        if (module->post_load)
            module->post_load();
}

void vyn_log_loaded_modules(void)
{
    std::lock_guard lock(modules_mutex);
    blog(LOG_INFO, "  Loaded Modules:");
    for (vyn_module_t *module : modules)
        blog(LOG_INFO, "    %s", module->file.c_str());
}

// Linear search by the module's name (its vyn_module_name answer or its file stem), not by its
// file name.
vyn_module_t *vyn_get_module(const char *name)
{
    VYN_CHECK_PTR(name, "name", nullptr);
    std::lock_guard lock(modules_mutex);
    for (vyn_module_t *module : modules)
        if (module->name == name)
            return module;
    return nullptr;
}

void *vyn_get_module_lib(vyn_module_t *module)
{
    return module ? module->lib : nullptr;
}

const char *vyn_get_module_name(vyn_module_t *module)
{
    return module ? module->name.c_str() : nullptr;
}

const char *vyn_get_module_file_name(vyn_module_t *module)
{
    return module ? module->file.c_str() : nullptr;
}

const char *vyn_get_module_data_path(vyn_module_t *module)
{
    return module ? module->data_path.c_str() : nullptr;
}

const char *vyn_get_module_description(vyn_module_t *module)
{
    return module ? module->description.c_str() : nullptr;
}

// Returns text itself when there is no module, no locale lookup, or no entry for that text.
const char *vyn_module_get_locale_text(const vyn_module_t *module, const char *text)
{
    if (!module || !text)
        return text;
    const char *out = text;
    if (module->locale && text_lookup_getstr(module->locale, text, &out))
        return out;
    return text;
}

// For example, config root "/cfg", module "foo" and file "a.ini" give "/cfg/foo/a.ini". The result
// is null when the root is null or empty.
char *vyn_module_get_config_path(vyn_module_t *module, const char *file)
{
    VYN_CHECK_PTR(module, "module", nullptr);
    const char *root = vyn_get_module_config_path();
    if (!root || !*root)
        return nullptr;
    std::string path = std::string(root) + "/" + module->name;
    if (file)
        path += std::string("/") + file;
    return bstrdup(path.c_str());
}

void vyn_enum_modules(vyn_enum_module_callback_t callback, void *param)
{
    VYN_CHECK_PTR(callback, "callback", );
    std::vector<vyn_module_t *> list;
    {
        std::lock_guard lock(modules_mutex);
        list = modules;
    }
    for (vyn_module_t *module : list)
        callback(param, module);
}

// Modules are freed in reverse order of registration, so later modules unload before earlier ones.
// The added search paths are cleared as well.
void vyn_modules_free(void)
{
    std::vector<vyn_module_t *> list;
    {
        std::lock_guard lock(modules_mutex);
        list.swap(modules);
        module_paths.clear();
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        free_module(*it, false);
}
