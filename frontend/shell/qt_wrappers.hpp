#pragma once

// Helpers every window uses: message boxes with translated buttons, the
// start-up error box, file choosers, blocking calls on a worker thread,
// modifier translation, list and layout helpers and scene streaming.

#include <QDataStream>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <util/c99defs.h>
#include <vyn.hpp>

class QComboBox;
class QEvent;
class QKeyEvent;
class QLabel;
class QLayout;
class QListWidget;
class QListWidgetItem;
class QWindow;
struct gs_window;

Q_DECLARE_METATYPE(VYNSource)
Q_DECLARE_METATYPE(VYNScene)
Q_DECLARE_METATYPE(VYNSceneItem)

// Raised while a blocking helper runs its local event loop.
extern std::atomic<int64_t> insideEventLoop;

// Whether the GUI thread is inside a nested event loop: a blocking helper's,
// or that of a menu, message box or dialog run with exec() above the
// application's own loop. Code that called exec() goes on using its objects
// once the loop returns, so what would delete them waits until then.
bool NestedEventLoopRunning();

class VYNMessageBox
{
public:
    static QMessageBox::StandardButton
    question(QWidget *parent, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No),
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // The box question() shows, not yet shown: for a caller that answers it
    // itself while it is open.
    static std::unique_ptr<QMessageBox> MakeQuestion(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No),
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text, bool enableRichText = false);
    static void critical(QWidget *parent, const QString &title, const QString &text);
};

void VYNErrorBox(QWidget *parent, const char *msg, ...) PRINTFATTR(2, 3);

// A thread that runs one stored function.
class QuickThread : public QThread
{
public:
    explicit QuickThread(std::function<void()> func_) : func(std::move(func_)) {}

private:
    void run() override { func(); }

    std::function<void()> func;
};

QThread *CreateQThread(std::function<void()> func);
void ExecuteFuncSafeBlock(std::function<void()> func);
void ExecuteFuncSafeBlockMsgBox(std::function<void()> func, const QString &title, const QString &text);
void EnableThreadedMessageBoxes(bool enable);
void ExecThreadedWithoutBlocking(std::function<void()> func, const QString &title, const QString &text);

uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers mods);
// The engine key of a key event's native virtual key: a virtual key code of
// the keyboard, or on X11 and Wayland the key symbol the server reports.
vyn_key_t TranslateQtNativeVirtualKey(const QKeyEvent *event);
bool QTToGSWindow(QWindow *window, gs_window &gswindow);

bool LineEditCanceled(QEvent *event);
bool LineEditChanged(QEvent *event);

void SetComboItemEnabled(QComboBox *c, int idx, bool enabled);
void setThemeID(QWidget *widget, const QString &themeID);
// Shows a name in a label as plain text, cut after `length` characters with
// the whole name as tool tip.
void TruncateLabel(QLabel *label, QString newText, int length = 80);
// A tool tip that shows `text` as written, markup characters included (tool
// tips take text that looks like markup as rich text).
QString PlainToolTip(const QString &text);

QString SelectDirectory(QWidget *parent, QString title, QString path);
QString SaveFile(QWidget *parent, QString title, QString path, QString extensions);
QString OpenFile(QWidget *parent, QString title, QString path, QString extensions);
QStringList OpenFiles(QWidget *parent, QString title, QString path, QString extensions);

// A form's label names the control it is the buddy of, but a screen reader
// looks for that label only beside the control: where the form puts the
// control into a frame of its own, or the control is the text field of an
// editable combo box, the control takes the label's text as its name.
void NameControlsByTheirLabels(QWidget *form);

void DeleteLayout(QLayout *layout);
QListWidgetItem *TakeListItem(QListWidget *widget, int row);
void DeleteListItem(QListWidget *widget, QListWidgetItem *item);
void ClearListItems(QListWidget *widget);

// A scene travels in item data as its name; signal connections never travel.
QDataStream &operator<<(QDataStream &out, const VYNScene &scene);
QDataStream &operator>>(QDataStream &in, VYNScene &scene);
QDataStream &operator<<(QDataStream &out, const std::vector<std::shared_ptr<VYNSignal>> &connections);
QDataStream &operator>>(QDataStream &in, std::vector<std::shared_ptr<VYNSignal>> &connections);

// Drops the style change events of widgets not yet polished while it lives.
class UnpolishedStyleChangeFilter : public QObject
{
public:
    UnpolishedStyleChangeFilter();
    ~UnpolishedStyleChangeFilter() override;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Builds a Designer form (ui->setupUi(widget)) without the style changes Qt
// sends while it assembles the form. Under the application's style sheet each
// widget moved under a new parent hears of a style change, though its style
// stays the application's; the form builds its pages and scroll areas apart
// and then moves them in, so their widgets hear it once per level, and a combo
// box builds its popup list for each. A widget not shown yet has not been
// polished and takes its style when it first shows.
template <typename Form, typename Widget> void SetupUiQuietly(Form *ui, Widget *widget)
{
    UnpolishedStyleChangeFilter filter;
    ui->setupUi(widget);
}
