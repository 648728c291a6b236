// Entry points of the browser module.

#include "browser-stand-in.hpp"

namespace
{
// Set by the engine through vyn_module_set_pointer and handed to every browser object the factory
// makes.
vyn_module_t *current_module = nullptr;
}

extern "C" {

EXPORT void vyn_module_set_pointer(vyn_module_t *module)
{
    current_module = module;
}

EXPORT const char *vyn_module_name(void)
{
    return "vyn-browser";
}

EXPORT const char *vyn_module_description(void)
{
    return "Browser panels (stand-in without a web engine)";
}

EXPORT bool vyn_module_load(void)
{
    return true;
}

// Returns a new object that the caller owns and deletes.
EXPORT QCef *vyn_browser_create_qcef(void)
{
    return new vyn_browser::StandInBrowser(current_module);
}

EXPORT int vyn_browser_qcef_version_export(void)
{
    return VYN_BROWSER_PANEL_VERSION;
}
}
