/* Entry points of one synthetic module; VYN_MODULE_NAME picks which types
 * it registers. */

#include "synthetic.hpp"

#include <cstring>

#ifndef VYN_MODULE_NAME
#error "VYN_MODULE_NAME names the module being built"
#endif

namespace synthetic
{
// Set by vyn_module_set_pointer and cleared by vyn_module_unload; Text and DataFile pass it to the
// host, so they depend on it being set first.
vyn_module_t *current_module = nullptr;

const char *Text(const char *key)
{
    return vyn_module_get_locale_text(current_module, key);
}

std::string DataFile(const char *name)
{
    const char *folder = vyn_get_module_data_path(current_module);
    // A null data folder yields an empty string; otherwise folder "/data" and name "a.png" give
    // "/data/a.png".
    return folder ? std::string(folder) + "/" + name : std::string();
}
} // namespace synthetic

using namespace synthetic;

extern "C" {

EXPORT void vyn_module_set_pointer(vyn_module_t *module)
{
    current_module = module;
}

EXPORT const char *vyn_module_name(void)
{
    return VYN_MODULE_NAME;
}

EXPORT const char *vyn_module_description(void)
{
    return "Synthetic test sources";
}

EXPORT bool vyn_module_load(void)
{
    /* "brask-omel" registers no type on this platform; the front end reads
     * its texts. */
    struct Entry {
        const char *name;
        void (*reg)();
    } entries[] = {
        {"tamble-rusk", RegisterImageMediaTypes},
        {"orvik-telm", RegisterMacCaptureTypes},
        {"brask-omel", nullptr},
        {"quin-fodar", RegisterCameraTypes},
        {"murd-vaspel", RegisterSyphonTypes},
        {"vyn-text", RegisterTextTypes},
        {"vyn-transitions", RegisterTransitionTypes},
        {"vyn-filters", RegisterFilterTypes},
        {"vyn-web-sources", RegisterWebTypes},
    };
    // Compares the build-time name with each entry in order and acts on the first match.
    for (const Entry &entry : entries) {
        if (strcmp(entry.name, VYN_MODULE_NAME) == 0) {
            // A null reg still counts as a successful load, so "brask-omel" loads without
            // registering anything.
            if (entry.reg)
                entry.reg();
            return true;
        }
    }
    // A name not in the table makes the load fail.
    return false;
}

EXPORT void vyn_module_unload(void)
{
    // File work is stopped before the module pointer is cleared.
    StopFileWork();
    current_module = nullptr;
}
}
