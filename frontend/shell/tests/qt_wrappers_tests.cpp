/*
 * Tests the Qt helper functions of the shell: message boxes, modifier and line-edit event
 * translation, label truncation, theme ids, quiet form setup, combo items, layout and list
 * deletion, and helpers that run work on another thread while an event loop keeps turning. Modal
 * boxes are driven by ModalWatcher, which records each box's title, text and format and presses
 * the button its callback returns. Scene streaming needs vyn_startup before scenes are made and
 * vyn_shutdown only after they are released.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <QTest>
#include <gl/main_queue.h>

#include "file_open_watch.hpp"
#include "modal_watcher.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

TEST(QtWrappers, QuestionLabelsButtonsAndHonoursTheDefault)
{
    App()->AppInit();
    QStringList labels;
    // The callback collects every button label before the box closes. Returning null leaves the
    // answer to the default, so the result is the No passed as the default.
    vyn_test::ModalWatcher watcher([&](QMessageBox *box) -> QAbstractButton * {
        for (QAbstractButton *button : box->buttons())
            labels << button->text();
        return nullptr; // press the default button, as Return would
    });

    auto result = VYNMessageBox::question(nullptr, "Title", "Text",
                                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Help, QMessageBox::No);
    EXPECT_EQ(result, QMessageBox::No);
    // Sorting makes the check independent of the order in which the box lays out its buttons.
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"No", "Yes"})); // Help is never shown
    EXPECT_EQ(watcher.Titles(), QStringList{"Title"});
}

TEST(QtWrappers, ErrorBoxUsesTheUntranslatedTitleAndCutsLongText)
{
    vyn_test::ModalWatcher watcher;
    std::string longText(5000, 'e');
    // The 5000-character text goes in as a "%s" argument; the box is expected to show 4094 of
    // those characters.
    VYNErrorBox(nullptr, "%s", longText.c_str());
    ASSERT_EQ(watcher.Texts().size(), 1);
    EXPECT_EQ(watcher.Titles()[0], "Error");
    EXPECT_EQ(watcher.Texts()[0].size(), 4094);
}

// Start-up failures quote paths and configuration values: markup in them is
// shown as written, and an image it names is never read.
TEST(QtWrappers, ErrorBoxShowsItsTextAsWritten)
{
    QTemporaryDir folder;
    const QString image = folder.path() + "/image.png";
    QImage pixels(8, 8, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    ASSERT_TRUE(pixels.save(image));
    // Unless the watch is active, Opened() being false at the end would prove nothing.
    vyn_test::FileOpenWatch watch(image.toStdString());
    ASSERT_TRUE(watch.Watching());

    // The value names a real image in an img tag and opens a bold tag that is never closed. As
    // rich text the label would render both and load the file.
    const std::string value = "<img src=" + image.toStdString() + "><b>x";
    QString shown;
    vyn_test::ModalWatcher watcher([&](QMessageBox *box) -> QAbstractButton * {
        // qt_msgbox_label is the object name QMessageBox gives its text label. The suffix puts a
        // non-plain format into the compared string, so a failure shows it.
        if (auto *label = box->findChild<QLabel *>("qt_msgbox_label"))
            shown = label->text() + (label->textFormat() == Qt::PlainText ? "" : " (not plain)");
        return nullptr;
    });
    VYNErrorBox(nullptr, "Failed to open '%s'", value.c_str());
    ASSERT_EQ(watcher.Formats().size(), 1);
    EXPECT_EQ(watcher.Formats()[0], Qt::PlainText);
    EXPECT_EQ(shown.toStdString(), "Failed to open '" + value + "'");
    EXPECT_FALSE(watch.Opened());
}

TEST(QtWrappers, ModifiersBecomeInteractionFlags)
{
    // Each modifier set is paired with its expected flag bits. Control plus Shift is 0x80 | 0x02 =
    // 0x82, and keypad and group switch add nothing.
    struct Case {
        Qt::KeyboardModifiers mods;
        uint32_t flags;
    } cases[] = {
        {Qt::NoModifier, 0},
        {Qt::ShiftModifier, 0x02},
        {Qt::MetaModifier, 0x04},
        {Qt::AltModifier, 0x08},
        {Qt::ControlModifier, 0x80},
        {Qt::ControlModifier | Qt::ShiftModifier, 0x82},
        {Qt::KeypadModifier | Qt::GroupSwitchModifier, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranslateQtKeyboardEventModifiers(c.mods), c.flags) << c.mods.toInt();
}

TEST(QtWrappers, LineEditEvents)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QKeyEvent escapeRelease(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QFocusEvent focusOut(QEvent::FocusOut);

    // Only a press of Escape cancels, not its release. Enter, even with the keypad modifier, and
    // losing focus count as a change; a letter or Escape do not.
    EXPECT_TRUE(LineEditCanceled(&escape));
    EXPECT_FALSE(LineEditCanceled(&escapeRelease));
    EXPECT_FALSE(LineEditCanceled(&enter));
    EXPECT_TRUE(LineEditChanged(&enter));
    EXPECT_TRUE(LineEditChanged(&focusOut));
    EXPECT_FALSE(LineEditChanged(&letter));
    EXPECT_FALSE(LineEditChanged(&escape));
}

TEST(QtWrappers, TruncateLabelAtEightyCharacters)
{
    QLabel label;
    struct Case {
        int length;
        int shown;
        bool tooltip;
    } cases[] = {{79, 79, false}, {80, 83, true}, {100, 83, true}};
    for (const Case &c : cases) {
        QString text(c.length, 'x');
        TruncateLabel(&label, text);
        EXPECT_EQ(label.text().size(), c.shown) << c.length;
        EXPECT_EQ(label.toolTip().isEmpty(), !c.tooltip) << c.length;
        if (c.tooltip) {
            EXPECT_TRUE(label.text().endsWith("..."));
            EXPECT_EQ(label.toolTip(), text);
        }
    }
}

TEST(QtWrappers, ThemeIdReappliesTheStyleSheetOnlyOnChange)
{
    QWidget widget;
    widget.setStyleSheet("QWidget[themeID=\"error\"] { color: red; }");
    setThemeID(&widget, "error");
    EXPECT_EQ(widget.property("themeID").toString(), "error");

    // Same id: the sheet is not touched, so a marker set meanwhile survives.
    widget.setStyleSheet("/* marker */");
    setThemeID(&widget, "error");
    EXPECT_EQ(widget.styleSheet(), "/* marker */");
}

namespace
{

// Counts the style changes that reach a widget.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;

private:
    // Counts StyleChange events and returns false, so every event still reaches the widget.
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::StyleChange;
        return false;
    }
};

// Builds its page apart and then moves it into a stacked widget, as a
// Designer form does.
struct StackedPageForm {
    QLabel *label = nullptr;
    QWidget *shown = nullptr;
    StyleChangeCounter *pageCounter = nullptr;

    // The page is made without a parent and only added to the stack afterwards. The final
    // StyleChange goes to a widget already shown, so the test can tell dropped events from
    // delivered ones. pageCounter and shown must be set before this runs.
    void setupUi(QWidget *window)
    {
        auto *stack = new QStackedWidget(window);
        auto *page = new QWidget();
        page->installEventFilter(pageCounter);
        label = new QLabel("text", page);
        new QComboBox(page);
        stack->addWidget(page);
        (new QVBoxLayout(window))->addWidget(stack);
        // A widget already on screen still hears of a change of its style.
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(shown, &change);
    }
};

} // namespace

TEST(QtWrappers, QuietFormSetupDropsOnlyTheStyleChangesOfWidgetsNotShownYet)
{
    qApp->setStyleSheet("QLabel { color: rgb(10, 20, 30); }");
    StyleChangeCounter pageCounter, shownCounter;
    QWidget shown;
    shown.installEventFilter(&shownCounter);
    shown.show();

    QWidget window;
    StackedPageForm form;
    form.shown = &shown;
    form.pageCounter = &pageCounter;
    // SetupUiQuietly runs form.setupUi(&window). The unshown page must see no style change, and
    // the shown widget must see its one.
    SetupUiQuietly(&form, &window);
    EXPECT_EQ(pageCounter.count, 0);
    EXPECT_EQ(shownCounter.count, 1);

    // The form takes the sheet's style when it shows.
    window.show();
    // After showing, the label still takes its colour from the application sheet, so the dropped
    // events did not leave the form unstyled.
    EXPECT_EQ(form.label->palette().color(QPalette::WindowText), QColor(10, 20, 30));

    // Once the form is built, style changes reach its widgets again.
    QEvent change(QEvent::StyleChange);
    // The label's parent is the page, whose filter counts again now that setup is over.
    QCoreApplication::sendEvent(form.label->parentWidget(), &change);
    EXPECT_EQ(pageCounter.count, 1);
    // The application sheet is cleared so later tests do not inherit it.
    qApp->setStyleSheet("");
}

TEST(QtWrappers, ComboItemsCanBeGreyedOut)
{
    QComboBox combo;
    combo.addItems({"a", "b"});
    SetComboItemEnabled(&combo, 1, false);
    // QComboBox's default model is a QStandardItemModel, so the cast yields the item flags set by
    // SetComboItemEnabled.
    auto *model = qobject_cast<QStandardItemModel *>(combo.model());
    EXPECT_EQ(model->item(1)->flags(), Qt::NoItemFlags);
    SetComboItemEnabled(&combo, 1, true);
    EXPECT_EQ(model->item(1)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

TEST(QtWrappers, DeleteLayoutDeletesNestedLayoutsAndWidgets)
{
    QWidget parent;
    auto *outer = new QVBoxLayout;
    auto *inner = new QHBoxLayout;
    // The labels are owned by parent, yet DeleteLayout must delete them. A QPointer becomes null
    // when its object is deleted, which is what the checks read.
    QPointer<QLabel> a = new QLabel("a", &parent);
    QPointer<QLabel> b = new QLabel("b", &parent);
    inner->addWidget(b);
    outer->addWidget(a);
    outer->addLayout(inner);
    QPointer<QLayout> innerGuard = inner;
    QPointer<QLayout> outerGuard = outer;

    DeleteLayout(outer);
    // A null layout is accepted and does nothing.
    DeleteLayout(nullptr);
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(innerGuard.isNull());
    EXPECT_TRUE(outerGuard.isNull());
}

TEST(QtWrappers, ListHelpersDeleteRowWidgets)
{
    QListWidget list;
    for (int i = 0; i < 3; i++) {
        auto *item = new QListWidgetItem(QString::number(i), &list);
        list.setItemWidget(item, new QLabel(QString::number(i)));
    }
    QPointer<QWidget> first = list.itemWidget(list.item(0));
    // TakeListItem hands the item to the caller, held here by unique_ptr, and deletes its row
    // widget.
    std::unique_ptr<QListWidgetItem> taken(TakeListItem(&list, 0));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(list.count(), 2);

    QPointer<QWidget> second = list.itemWidget(list.item(0));
    DeleteListItem(&list, list.item(0));
    DeleteListItem(&list, nullptr);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(list.count(), 1);

    QList<bool> clearing;
    // Records the list's clearing property at each current-item change. Selecting row 0 gives one
    // entry; ClearListItems gives the second, with the property true while it runs and reset
    // afterwards.
    QObject::connect(&list, &QListWidget::currentItemChanged, [&] { clearing << list.property("clearing").toBool(); });
    list.setCurrentRow(0);
    ClearListItems(&list);
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.property("clearing").toBool());
    ASSERT_EQ(clearing.size(), 2);
    EXPECT_TRUE(clearing.last());

    QListWidget empty;
    ClearListItems(&empty);
    EXPECT_FALSE(empty.property("clearing").toBool());
}

TEST(QtWrappers, SafeBlockRunsOnAWorkerAndKeepsTheLoopAlive)
{
    // ranElsewhere is atomic because the worker writes it. during is only read after
    // ExecuteFuncSafeBlock has returned.
    std::atomic<bool> ranElsewhere = false;
    int64_t during = -1;
    auto mainThread = std::this_thread::get_id();

    ExecuteFuncSafeBlock([&] {
        ranElsewhere = std::this_thread::get_id() != mainThread;
        // insideEventLoop is 1 while the function runs and back to 0 once the call returns.
        during = insideEventLoop;
    });
    EXPECT_TRUE(ranElsewhere);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(insideEventLoop, 0);

    // A function that returns at once still ends the loop.
    ExecuteFuncSafeBlock([] {});
    EXPECT_EQ(insideEventLoop, 0);
}

TEST(QtWrappers, ThreadedBoxShowsOnlyWhenEnabled)
{
    // The box has no buttons: it is watched, never closed from outside, and
    // closes itself when the work ends.
    QStringList seen;
    // The timer sets release on the GUI thread and the worker reads it, hence the atomic.
    std::atomic<bool> release = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (box && !seen.contains(box->windowTitle())) {
                seen << box->windowTitle();
                EXPECT_TRUE(box->buttons().isEmpty());
                // The text may name a service from a file.
                EXPECT_EQ(box->textFormat(), Qt::PlainText);
                EXPECT_FALSE(box->windowFlags() & Qt::WindowCloseButtonHint);
            }
        }
        if (!seen.isEmpty())
            release = true;
    });
    // Every 5 ms while the helper turns its loop, the timer looks for the active modal box.
    watch.start(5);

    // Before EnableThreadedMessageBoxes(true) no box appears.
    ExecThreadedWithoutBlocking([] {}, "Hidden", "Not shown");
    EXPECT_TRUE(seen.isEmpty());

    EnableThreadedMessageBoxes(true);
    ExecThreadedWithoutBlocking(
        [&] {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The worker keeps running, for at most 10 seconds, until the timer has seen a box, so
            // the box has time to appear.
            while (!release && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        },
        "Working", "Please wait");
    // Boxes are switched off again so other tests do not show them.
    EnableThreadedMessageBoxes(false);

    EXPECT_EQ(seen, QStringList{"Working"});
    EXPECT_EQ(insideEventLoop, 0);
}

TEST(QtWrappers, ScenesTravelByNameThroughDataStreams)
{
    ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
    {
        // The holder releases the scene at the end of the block, before vyn_shutdown.
        VYNSceneAutoRelease scene = vyn_scene_create("Intro");

        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << VYNScene(scene.Get());
            std::vector<std::shared_ptr<VYNSignal>> connections(1);
            // A vector holding one null pointer is written. It reads back empty, and the stream
            // ends right after it.
            out << connections;
        }

        QDataStream in(bytes);
        VYNScene read;
        in >> read;
        EXPECT_EQ(read.Get(), scene.Get());
        std::vector<std::shared_ptr<VYNSignal>> connections;
        in >> connections;
        EXPECT_TRUE(connections.empty());
        EXPECT_TRUE(in.atEnd());

        // A name that is no scene leaves the holder empty.
        QByteArray unknown;
        {
            QDataStream out(&unknown, QIODevice::WriteOnly);
            out << QString("Nowhere");
        }
        // other starts out holding the scene, so a null result proves the unknown name cleared it.
        VYNScene other = scene.Get();
        QDataStream unknownIn(unknown);
        unknownIn >> other;
        EXPECT_EQ(other.Get(), nullptr);

        // The meta type streams through QVariant as item data does.
        QVariant variant = QVariant::fromValue(VYNScene(scene.Get()));
        QByteArray viaVariant;
        {
            QDataStream out(&viaVariant, QIODevice::WriteOnly);
            out << variant;
        }
        QVariant back;
        QDataStream variantIn(viaVariant);
        variantIn >> back;
        EXPECT_EQ(back.value<VYNScene>().Get(), scene.Get());
    }
    vyn_shutdown();
}

TEST(MainQueue, TasksPostedFromAnyThreadRunInTheEventLoop)
{
    // These are static so the capture-less lambdas, passed as plain function pointers, can reach
    // them.
    static std::atomic<bool> ranOnGuiThread = false;
    static std::thread::id guiThread = std::this_thread::get_id();
    std::thread poster([] {
        // The task is posted from another thread, and it only runs once the GUI thread's loop
        // turns, which qWaitFor does.
        vyn_main_queue_async([](void *) { ranOnGuiThread = std::this_thread::get_id() == guiThread; }, nullptr);
    });
    poster.join();
    EXPECT_TRUE(QTest::qWaitFor([] { return ranOnGuiThread.load(); }, 5000));
    // Once the task has run, nothing is left in the queue.
    EXPECT_EQ(vyn_main_queue_pending(), 0u);
}
