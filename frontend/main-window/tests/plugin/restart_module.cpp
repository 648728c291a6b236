/* An engine module for the program's restart test. In the program's first
 * run it switches, once loading has finished, to the profile "Restarted",
 * whose audio needs a restart, and answers the restart question Yes as the
 * user would. The run that the restart starts is on that profile: there it
 * logs its process and closes the main window. */

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <cstring>
#include <unistd.h>

#include <util/base.h>
#include <util/bmem.h>
#include <vyn-frontend-api.h>

namespace
{

bool handled = false;

bool OnRestartedProfile()
{
    char *profile = vyn_frontend_get_current_profile();
    bool restarted = profile && strcmp(profile, "Restarted") == 0;
    bfree(profile);
    return restarted;
}

void AnswerRestartQuestionYes(QMainWindow *main)
{
    auto *answer = new QTimer(main);
    QObject::connect(answer, &QTimer::timeout, answer, [answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
            answer->stop();
            yes->click();
        }
    });
    answer->start(10);
}

void OnEvent(enum vyn_frontend_event event, void *)
{
    if (event != VYN_FE_FINISHED_LOADING || handled)
        return;
    handled = true;

    auto *main = static_cast<QMainWindow *>(vyn_frontend_get_main_window());
    if (OnRestartedProfile()) {
        blog(LOG_INFO, "vyn-test-restart: restarted as process %d", static_cast<int>(getpid()));
        QTimer::singleShot(0, main, [main] { main->close(); });
        return;
    }
    AnswerRestartQuestionYes(main);
    QTimer::singleShot(0, main, [] { vyn_frontend_set_current_profile("Restarted"); });
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool vyn_module_load(void)
{
    vyn_frontend_add_event_callback(OnEvent, nullptr);
    return true;
}

extern "C" __attribute__((visibility("default"))) void vyn_module_unload(void)
{
    vyn_frontend_remove_event_callback(OnEvent, nullptr);
}
