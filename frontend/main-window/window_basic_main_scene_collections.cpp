// The Scene Collection menu: listing the collection files and asking for the
// name of a new collection.
#include "main-window/window_basic_main.hpp"

#include <util/platform.h>
#include <util/util.hpp>

#include "scene-editing/name_dialog.hpp"
#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

void EnumSceneCollections(const std::function<bool(const char *, const char *)> &cb)
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), "Kelbo/basic/scenes/*.json") <= 0) {
        blog(LOG_WARNING, "Failed to get config path for scene collections");
        return;
    }

    os_glob_t *glob;
    if (os_glob(path, 0, &glob) != 0) {
        blog(LOG_WARNING, "Failed to glob scene collections");
        return;
    }

    for (size_t i = 0; i < glob->gl_pathc; i++) {
        const char *filePath = glob->gl_pathv[i].path;
        if (glob->gl_pathv[i].directory)
            continue;

        VYNDataAutoRelease data = vyn_data_create_from_json_file_safe(filePath, "bak");
        std::string name = vyn_data_get_string(data, "name");

        // A collection without a name is listed under its file name.
        if (name.empty()) {
            name = strrchr(filePath, '/') + 1;
            name.resize(name.size() - 5);
        }

        if (!cb(name.c_str(), filePath))
            break;
    }
    os_globfree(glob);
}

bool SceneCollectionExists(const char *findName)
{
    bool found = false;
    EnumSceneCollections([&](const char *name, const char *) {
        if (strcmp(name, findName) == 0) {
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

bool GetSceneCollectionName(QWidget *parent, std::string &name, std::string &file, const char *oldName)
{
    bool rename = oldName != nullptr;
    const char *title =
        rename ? Str("Basic.Main.RenameSceneCollection.Title") : Str("Basic.Main.AddSceneCollection.Title");
    const char *text = Str("Basic.Main.AddSceneCollection.Text");

    for (;;) {
        if (!NameDialog::AskForName(parent, QString::fromUtf8(title), QString::fromUtf8(text), name,
                                    QString::fromUtf8(oldName ? oldName : ""), 170))
            return false;

        if (name.empty()) {
            VYNMessageBox::warning(parent, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            continue;
        }
        if (SceneCollectionExists(name.c_str())) {
            VYNMessageBox::warning(parent, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
            continue;
        }
        break;
    }

    return GetUnusedSceneCollectionFile(name, file);
}
