/*
 * Thin wrappers over Qt used across the interface: message boxes whose standard buttons carry
 * translated texts, blocking work moved to a worker thread while the GUI thread keeps running a
 * local event loop, key and modifier translation, line-edit event tests, and helpers that delete
 * layouts and list items together with their widgets. The blocking helpers share the counter
 * insideEventLoop with NestedEventLoopRunning, and whether a busy box is shown is set once through
 * EnableThreadedMessageBoxes. Scene streaming lets a scene sit in item data by name.
 */
#include "qt_wrappers.hpp"

#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QWindow>

#include <cstdarg>

#include <core/vyn-defs.h>
#include <graphics/graphics.h>

#include "shell/vyn_app.hpp"

// Incremented on entry to and decremented on exit from each RunOnWorker call, so it counts the
// blocking helpers currently inside their local loop; atomic because NestedEventLoopRunning may
// read it from other threads.
std::atomic<int64_t> insideEventLoop = 0;

namespace
{

// Read by ExecThreadedWithoutBlocking on each call; false until EnableThreadedMessageBoxes(true),
// so blocking work then runs behind an invisible QEventLoop.
bool enable_message_boxes = false;

// Pairs a standard button with the translation key of the text it shows.
struct ButtonText {
    QMessageBox::StandardButton button;
    const char *key;
};

// MakeQuestion walks this in order, so buttons are added in this order; a standard button not
// listed here is never added, even when requested.
const ButtonText buttonTexts[] = {
    {QMessageBox::Ok, "OK"},         {QMessageBox::Open, "Open"},   {QMessageBox::Save, "Save"},
    {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Close, "Close"}, {QMessageBox::Discard, "Discard"},
    {QMessageBox::Apply, "Apply"},   {QMessageBox::Reset, "Reset"}, {QMessageBox::Yes, "Yes"},
    {QMessageBox::No, "No"},         {QMessageBox::Abort, "Abort"}, {QMessageBox::Retry, "Retry"},
    {QMessageBox::Ignore, "Ignore"},
};

// Message texts carry names the user chose, shown as written: only a caller
// that builds markup itself asks for rich text.
void ShowOkBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
               Qt::TextFormat format = Qt::PlainText)
{
    // NoButton keeps Qt's own untranslated OK out; the single translated OK is added below.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(format);
    box.addButton(QTStr("OK"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace

// Builds the box only; the caller owns it and decides when to exec() or show() it.
std::unique_ptr<QMessageBox> VYNMessageBox::MakeQuestion(QWidget *parent, const QString &title, const QString &text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton defaultButton)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    // Example: buttons Yes|No adds the Yes entry and then the No entry, each relabelled with
    // QTStr("Yes") and QTStr("No").
    for (const ButtonText &entry : buttonTexts) {
        if (buttons & entry.button) {
            QAbstractButton *button = box->addButton(entry.button);
            button->setText(QTStr(entry.key));
        }
    }
    // A defaultButton of NoButton, or one not requested, leaves Qt to pick the default.
    box->setDefaultButton(defaultButton);
    return box;
}

QMessageBox::StandardButton VYNMessageBox::question(QWidget *parent, const QString &title, const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    std::unique_ptr<QMessageBox> box = MakeQuestion(parent, title, text, buttons, defaultButton);
    // exec() returns the StandardButton clicked, since every button was added as a standard
    // button.
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

void VYNMessageBox::information(QWidget *parent, const QString &title, const QString &text)
{
    ShowOkBox(parent, QMessageBox::Information, title, text);
}

void VYNMessageBox::warning(QWidget *parent, const QString &title, const QString &text, bool enableRichText)
{
    // Only here can a caller ask for rich text; every other box stays plain.
    ShowOkBox(parent, QMessageBox::Warning, title, text, enableRichText ? Qt::RichText : Qt::PlainText);
}

void VYNMessageBox::critical(QWidget *parent, const QString &title, const QString &text)
{
    ShowOkBox(parent, QMessageBox::Critical, title, text);
}

// Shown at start-up failures; the message is formatted printf-style and cut to fit the buffer.
void VYNErrorBox(QWidget *parent, const char *msg, ...)
{
    char full_message[4096];
    va_list args;

    va_start(args, msg);
    // vsnprintf always terminates the buffer, so a message longer than about 4 KB is truncated,
    // not overrun.
    vsnprintf(full_message, sizeof(full_message) - 1, msg, args);
    va_end(args);

    // Start-up failures quote paths and configuration values, which are
    // shown as written.
    QMessageBox box(QMessageBox::Critical, "Error", QString::fromUtf8(full_message), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The caller owns the returned thread and must start() it and delete it after it finishes.
QThread *CreateQThread(std::function<void()> func)
{
    return new QuickThread(std::move(func));
}

namespace
{

// Runs func on a worker while runLoop keeps the GUI thread alive; the worker
// ends the loop through a queued call of finishSlot on loopObject.
void RunOnWorker(std::function<void()> func, QObject *loopObject, const char *finishSlot,
                 const std::function<void()> &runLoop)
{
    // Counted before the worker starts so NestedEventLoopRunning already reports true while func
    // runs.
    insideEventLoop++;
    // Capturing func and loopObject by reference holds because thread->wait() below returns only
    // after the lambda ends.
    std::unique_ptr<QThread> thread(CreateQThread([&] {
        func();
        // Queued, so the finish call is posted to loopObject's thread and handled by runLoop's
        // loop; if func ends before the loop starts, the posted call waits and ends the loop as
        // soon as it runs.
        QMetaObject::invokeMethod(loopObject, finishSlot, Qt::QueuedConnection);
    }));
    thread->start();
    runLoop();
    // Joins the worker, which may still be returning from invokeMethod when the loop has already
    // ended.
    thread->wait();
    insideEventLoop--;
}

} // namespace

// Either source suffices: the counter covers blocking helpers even from another thread, loopLevel
// covers menus and dialogs on the calling thread.
bool NestedEventLoopRunning()
{
    // The application's loop is the first; every exec() inside it adds one.
    return insideEventLoop.load(std::memory_order_acquire) != 0 || QThread::currentThread()->loopLevel() > 1;
}

// Blocks the caller until func finishes on a worker, while the calling thread keeps processing
// events.
void ExecuteFuncSafeBlock(std::function<void()> func)
{
    QEventLoop eventLoop;
    // QEventLoop::quit ends the local loop once func is done.
    RunOnWorker(std::move(func), &eventLoop, "quit", [&] { eventLoop.exec(); });
}

// Like ExecuteFuncSafeBlock, but the local loop is a modal box showing title and text while func
// runs.
void ExecuteFuncSafeBlockMsgBox(std::function<void()> func, const QString &title, const QString &text)
{
    QMessageBox dlg;
    // Without a close button and, below, without any button, the user cannot dismiss the box; only
    // the worker's queued accept ends it.
    dlg.setWindowFlags(dlg.windowFlags() & ~Qt::WindowCloseButtonHint);
    dlg.setWindowTitle(title);
    dlg.setTextFormat(Qt::PlainText);
    dlg.setText(text);
    dlg.setStandardButtons(QMessageBox::NoButton);
    RunOnWorker(std::move(func), &dlg, "accept", [&] { dlg.exec(); });
}

void EnableThreadedMessageBoxes(bool enable)
{
    enable_message_boxes = enable;
}

// The same blocking call either way; the flag only decides whether a modal box is shown meanwhile.
void ExecThreadedWithoutBlocking(std::function<void()> func, const QString &title, const QString &text)
{
    if (enable_message_boxes)
        ExecuteFuncSafeBlockMsgBox(std::move(func), title, text);
    else
        ExecuteFuncSafeBlock(std::move(func));
}

// Builds the engine's modifier bit set from Qt's; modifiers with no branch here are dropped, and
// no modifiers gives 0.
uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers mods)
{
    uint32_t flags = 0;
    if (mods & Qt::ShiftModifier)
        flags |= INTERACT_SHIFT_KEY;
    if (mods & Qt::MetaModifier)
        flags |= INTERACT_CONTROL_KEY;
    if (mods & Qt::AltModifier)
        flags |= INTERACT_ALT_KEY;
    if (mods & Qt::ControlModifier)
        flags |= INTERACT_COMMAND_KEY;
    return flags;
}

vyn_key_t TranslateQtNativeVirtualKey(const QKeyEvent *event)
{
    // X11 and Wayland report the key symbol of the layout in place of a code
    // of the key's place on the keyboard.
    static const bool keysyms =
        QGuiApplication::platformName() == "xcb" || QGuiApplication::platformName().startsWith("wayland");
    // The platform test runs once, at the first call, through the static above.
    if (keysyms)
        return vyn_key_from_x_keysym(event->nativeVirtualKey());
    return vyn_key_from_virtual_key(int(event->nativeVirtualKey()));
}

// The engine's window handle is the native window id; always true, and calling winId() creates the
// native window if it has none yet.
bool QTToGSWindow(QWindow *window, gs_window &gswindow)
{
    gswindow.view = reinterpret_cast<void *>(window->winId());
    return true;
}

// True only for a key press of Escape; other events, including releases, are false.
bool LineEditCanceled(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    return static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

// True when editing should be committed: focus lost, or a key press of Tab, Backtab, Enter or
// Return.
bool LineEditChanged(QEvent *event)
{
    if (event->type() == QEvent::FocusOut)
        return true;
    if (event->type() != QEvent::KeyPress)
        return false;

    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return true;
    default:
        return false;
    }
}

// Works only when the combo's model is a QStandardItemModel; any other model, or an idx with no
// item, leaves the combo unchanged.
void SetComboItemEnabled(QComboBox *c, int idx, bool enabled)
{
    auto *model = qobject_cast<QStandardItemModel *>(c->model());
    QStandardItem *item = model ? model->item(idx) : nullptr;
    if (!item)
        return;
    // A disabled item gets no flags at all, so it can be neither chosen nor selected.
    item->setFlags(enabled ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
}

// The filter is application-wide and lives only as long as this object, so a QCoreApplication must
// already exist.
UnpolishedStyleChangeFilter::UnpolishedStyleChangeFilter()
{
    QCoreApplication::instance()->installEventFilter(this);
}

UnpolishedStyleChangeFilter::~UnpolishedStyleChangeFilter()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool UnpolishedStyleChangeFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the event; every other event, and style changes of polished widgets
    // or of non-widgets, pass through.
    return event->type() == QEvent::StyleChange && watched->isWidgetType() &&
           !static_cast<QWidget *>(watched)->testAttribute(Qt::WA_WState_Polished);
}

// Stores themeID as a dynamic property that style sheet rules can select on, then restyles the
// widget.
void setThemeID(QWidget *widget, const QString &themeID)
{
    // An unchanged id returns early and spares the restyle below.
    if (widget->property("themeID").toString() == themeID)
        return;

    widget->setProperty("themeID", themeID);

    // Setting the sheet anew makes rules that select on the property apply.
    QString qss = widget->styleSheet();
    // The placeholder sheet makes the following call set the widget's sheet back from a different
    // value.
    widget->setStyleSheet("/* */");
    widget->setStyleSheet(qss);
}

QString PlainToolTip(const QString &text)
{
    // Text Qt might take as markup is escaped into rich text that shows it literally; other text
    // is returned unchanged.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

namespace
{
// A label's text as it is read: without the marks of its keyboard mnemonic.
QString WithoutMnemonic(const QString &text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); i++) {
        // A '&' is dropped and the character after it kept, so "Save &As" gives "Save As" and "A
        // && B" gives "A & B"; a trailing '&' is kept.
        if (text[i] == '&' && i + 1 < text.size())
            i++;
        plain += text[i];
    }
    return plain;
}
} // namespace

// Applies to every label in form that has a buddy; labels without one are skipped.
void NameControlsByTheirLabels(QWidget *form)
{
    for (QLabel *label : form->findChildren<QLabel *>()) {
        QWidget *buddy = label->buddy();
        if (!buddy)
            continue;
        // An accessible name already set is never overwritten, and a buddy sharing its label's
        // parent is left to the label.
        if (buddy->accessibleName().isEmpty() && buddy->parentWidget() != label->parentWidget())
            buddy->setAccessibleName(WithoutMnemonic(label->text()));
        auto *combo = qobject_cast<QComboBox *>(buddy);
        QLineEdit *text = combo ? combo->lineEdit() : nullptr;
        // The combo's line edit takes the combo's name when it has one, else the label's text.
        if (text && text->accessibleName().isEmpty())
            text->setAccessibleName(buddy->accessibleName().isEmpty() ? WithoutMnemonic(label->text())
                                                                      : buddy->accessibleName());
    }
}

void TruncateLabel(QLabel *label, QString newText, int length)
{
    // The texts shown here are names: never markup.
    label->setTextFormat(Qt::PlainText);
    // Example with length 80: a 79-character name shows whole with no tool tip; an 80-character
    // one keeps its 80 characters and gains "...", 83 in all.
    if (newText.length() < length) {
        label->setToolTip(QString());
    } else {
        label->setToolTip(PlainToolTip(newText));
        newText.truncate(length);
        newText += "...";
    }

    // Skipping an unchanged text avoids a needless relayout of the label.
    if (label->text() != newText)
        label->setText(newText);
}

// Returns an empty string when the user cancels, as do the choosers below (an empty list for
// OpenFiles).
QString SelectDirectory(QWidget *parent, QString title, QString path)
{
    return QFileDialog::getExistingDirectory(parent, title, path,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QString SaveFile(QWidget *parent, QString title, QString path, QString extensions)
{
    return QFileDialog::getSaveFileName(parent, title, path, extensions);
}

QString OpenFile(QWidget *parent, QString title, QString path, QString extensions)
{
    return QFileDialog::getOpenFileName(parent, title, path, extensions);
}

QStringList OpenFiles(QWidget *parent, QString title, QString path, QString extensions)
{
    return QFileDialog::getOpenFileNames(parent, title, path, extensions);
}

// Deletes the layout, every nested layout and every widget placed in them; a null layout is
// ignored.
void DeleteLayout(QLayout *layout)
{
    if (!layout)
        return;

    // Taken only while items are left: a form layout warns of an invalid
    // index when it is asked for one it does not have.
    while (layout->count() > 0) {
        QLayoutItem *item = layout->takeAt(0);
        if (!item)
            break;
        // The recursive call deletes the child layout, which is itself this item, so the loop must
        // not delete item again.
        if (QLayout *child = item->layout()) {
            DeleteLayout(child);
            continue;
        }
        // A spacer item has no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    delete layout;
}

// Deletes the row's item widget and hands the detached item to the caller, who then owns it; a row
// out of range gives null.
QListWidgetItem *TakeListItem(QListWidget *widget, int row)
{
    QListWidgetItem *item = widget->item(row);
    if (item)
        delete widget->itemWidget(item);
    return widget->takeItem(row);
}

// Deletes the item's widget and then the item, which removes it from widget; null is ignored.
void DeleteListItem(QListWidget *widget, QListWidgetItem *item)
{
    if (!item)
        return;
    delete widget->itemWidget(item);
    delete item;
}

void ClearListItems(QListWidget *widget)
{
    // The "clearing" property is true only for the span of this call, so handlers of the signals
    // it causes can tell.
    widget->setProperty("clearing", true);
    // Clearing the current item first means selection signals fire while the items and their
    // widgets still exist.
    widget->setCurrentItem(nullptr, QItemSelectionModel::Clear);

    // Item widgets are deleted before clear() deletes the items they belong to.
    for (int i = 0; i < widget->count(); i++)
        delete widget->itemWidget(widget->item(i));

    widget->clear();
    widget->setProperty("clearing", false);
}

// Writes only the name of the scene's source as a QString.
QDataStream &operator<<(QDataStream &out, const VYNScene &scene)
{
    vyn_source_t *source = vyn_scene_get_source(scene);
    return out << QString::fromUtf8(vyn_source_get_name(source));
}

QDataStream &operator>>(QDataStream &in, VYNScene &scene)
{
    QString name;
    in >> name;

    // The lookup's reference is released on return; the scene keeps one of its own.
    VYNSourceAutoRelease source = vyn_get_source_by_name(name.toUtf8().constData());
    vyn_scene_t *found = vyn_scene_from_source(source);
    scene = found; // takes its own reference; an unknown name leaves it empty
    return in;
}

// Signal connections write nothing and read nothing, so a vector read back keeps whatever it held.
QDataStream &operator<<(QDataStream &out, const std::vector<std::shared_ptr<VYNSignal>> &)
{
    return out;
}

QDataStream &operator>>(QDataStream &in, std::vector<std::shared_ptr<VYNSignal>> &)
{
    return in;
}
