/*
 * Shows a warning when a dock is closed unless the global config's General/WarnedAboutClosingDocks
 * flag is set. Ticking the message's check box sets and saves that flag, and the dock closes in
 * either case.
 */
#include "shell/vyn_dock.hpp"

#include <QCheckBox>
#include <QMessageBox>

#include "shell/vyn_app.hpp"

void VYNDock::closeEvent(QCloseEvent *event)
{
    auto msgBox = []() {
        QMessageBox msgbox(App()->GetMainWindow());
        msgbox.setWindowTitle(QTStr("DockCloseWarning.Title"));
        msgbox.setText(QTStr("DockCloseWarning.Text"));
        msgbox.setIcon(QMessageBox::Information);
        msgbox.addButton(QMessageBox::Ok);

        QCheckBox *cb = new QCheckBox(QTStr("DoNotShowAgain"));
        msgbox.setCheckBox(cb);

        msgbox.exec();

        if (cb->isChecked()) {
            config_set_bool(App()->GlobalConfigFile(), "General", "WarnedAboutClosingDocks", true);
            config_save_safe(App()->GlobalConfigFile(), "tmp", nullptr);
        }
    };

    bool warned = config_get_bool(App()->GlobalConfigFile(), "General", "WarnedAboutClosingDocks");
    // Queued, so the modal message runs from the event loop after this close event has finished
    // rather than inside it.
    if (!warned)
        QMetaObject::invokeMethod(App(), "Exec", Qt::QueuedConnection, Q_ARG(VoidFunc, msgBox));

    QDockWidget::closeEvent(event);
}
