// Saving the scene collection: every edit asks for a save, and the requests
// of one burst are folded into one write on the next event-loop turn. A
// counter holds saving back while a collection loads or is cleared, during
// shutdown, and while a plug-in groups changes between its deferral calls.

#include "main-window/window_basic_main.hpp"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include <util/config-file.h>

#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{
// A write that failed is tried again after this long.
constexpr int SaveRetryMs = 5000;
} // namespace

void VYNBasic::SaveProject()
{
    // A request while saving is held back is remembered, not written: the
    // next save that runs, or the close, writes it.
    projectChanged = true;
    if (disableSaving.load() != 0)
        return;

    QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
}

void VYNBasic::SaveProjectNow()
{
    projectChanged = true;
    if (disableSaving.load() != 0)
        return;

    SaveProjectDeferred();
}

bool VYNBasic::GetCollectionPath(char *path, size_t size) const
{
    const char *fileName = config_get_string(App()->GlobalConfigFile(), "Basic", "SceneCollectionFile");
    if (!fileName)
        return false;
    // The name comes from global.ini: one file inside the scene collection
    // folder and nothing else.
    if (!IsPlainEntryName(fileName)) {
        blog(LOG_WARNING, "Scene collection file name '%s' is not a plain file name", fileName);
        return false;
    }

    char relative[1024];
    int len = snprintf(relative, sizeof(relative), "Kelbo/basic/scenes/%s.json", fileName);
    if (len < 1 || size_t(len) >= sizeof(relative))
        return false;

    return GetConfigPath(path, size, relative) > 0;
}

void VYNBasic::SaveProjectDeferred()
{
    if (disableSaving.load() != 0)
        return;

    if (!projectChanged.exchange(false))
        return;

    if (!WriteCurrentCollection())
        SaveFailed();
}

bool VYNBasic::WriteCurrentCollection()
{
    char savePath[1024];
    if (!GetCollectionPath(savePath, sizeof(savePath)))
        return true;

    if (!Save(savePath))
        return false;

    saveFailureShown = false;
    return true;
}

void VYNBasic::SaveFailed()
{
    // The edits are still unsaved: keep asking until a write succeeds.
    projectChanged = true;
    if (!saveRetryPending) {
        saveRetryPending = true;
        QTimer::singleShot(SaveRetryMs, this, [this]() {
            saveRetryPending = false;
            if (projectChanged.load())
                QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
        });
    }

    // One message per run of failures; it is not modal, so saving goes on
    // while it is open.
    if (!saveFailureShown) {
        saveFailureShown = true;
        auto *box = new QMessageBox(QMessageBox::Warning, QTStr("Basic.SaveFailed.Title"),
                                    QTStr("Basic.SaveFailed.Text"), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    }
}

void VYNBasic::DeferSaveBegin()
{
    disableSaving++;
}

void VYNBasic::DeferSaveEnd()
{
    int64_t previous = disableSaving.load();
    // An end without its begin would leave saving suppressed for good.
    while (previous > 0 && !disableSaving.compare_exchange_weak(previous, previous - 1)) {
    }
    if (previous <= 0) {
        blog(LOG_WARNING, "DeferSaveEnd: no deferral to end; saving stays as it is");
        return;
    }

    if (previous == 1 && disableSaving.load() == 0) {
        projectChanged = true;
        QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
    }
}
