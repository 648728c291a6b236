// The main window's remux entry: one remux window, opened without blocking
// and brought to the front when it already exists.

#include "main-window/window_basic_main.hpp"

#include <util/config-file.h>

#include "outputs/window_remux.hpp"
#include "shell/output_file_names.hpp"

void VYNBasic::on_actionRemux_triggered()
{
    if (remuxWindow) {
        remuxWindow->show();
        remuxWindow->raise();
        return;
    }

    config_t *profile = Config();
    const char *path = nullptr;
    if (profile) {
        path = AdvancedOutputMode(profile) ? config_get_string(profile, "AdvOut", "RecFilePath")
                                           : config_get_string(profile, "SimpleOutput", "FilePath");
    }

    remuxWindow = new VYNRemux(path, this, false);
    remuxWindow->show();
}
