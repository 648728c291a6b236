/*
 * Exercises the shell's custom widgets by sending them synthetic mouse, wheel, key, focus and
 * resize events and checking their values, signals, sizes and focus order. SendWheel and SendMouse
 * build the events at a widget-local position and deliver them directly, so most tests need no
 * shown window. Tests that do show one wait for it to be exposed or active before relying on
 * focus. Some tests initialise the application, its config or the engine first, and the
 * main-window test reruns itself in a child process that starts the whole window.
 */
#include <gtest/gtest.h>

#include <QtWidgets>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSignalSpy>
#include <QTest>
#include <QSpontaneKeyEvent>

#include <filesystem>
#include <fstream>
#include <thread>

#include <util/platform.h>

#include "child_process.hpp"
#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "shell/controls_split_button.hpp"
#include "shell/balance_slider.hpp"
#include "shell/clickable_label.hpp"
#include "shell/double_slider.hpp"
#include "shell/media_slider.hpp"
#include "shell/menu_button.hpp"
#include "shell/plain_text_edit.hpp"
#include "shell/scroll_areas.hpp"
#include "shell/silent_update.hpp"
#include "shell/slider_absolute_set_style.hpp"
#include "shell/source_label.hpp"
#include "shell/url_push_button.hpp"
#include "shell/vyn_app.hpp"
#include "shell/vyn_dock.hpp"

namespace
{

// A wheel turn as the window system delivers it: ignored turns travel on to
// the parent widgets.
void SendWheel(QWidget *widget)
{
    // The turn is aimed at the widget's centre, given in local and global coordinates. It is one
    // notch (angle delta -120, no pixel delta), which scrolls content downward.
    QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(widget, &event);
}

void SendMouse(QWidget *widget, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A release reports no buttons still held; a press or move reports the given button. Moves
    // pass NoButton, so they carry no buttons either.
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(Widgets, DoubleSliderMapsARealRangeOntoSteps)
{
    DoubleSlider slider;
    QSignalSpy changed(&slider, &DoubleSlider::doubleValChanged);

    // Range 0..1 in steps of 0.3: (1 - 0) / 0.3 ≈ 3.33 gives a maximum of 3 steps. The value 0.45
    // is 1.5 steps and lands on step 2.
    slider.setDoubleConstraints(0.0, 1.0, 0.3, 0.45);
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 3);
    EXPECT_EQ(slider.singleStep(), 1);
    EXPECT_EQ(slider.value(), 2); // 1.5 rounds away from zero

    slider.setValue(3);
    ASSERT_FALSE(changed.isEmpty());
    // The emitted real value is step * (min / step + position): 0.3 * (0 + 3) = 0.9.
    EXPECT_DOUBLE_EQ(changed.last().at(0).toDouble(), 0.3 * (0.0 / 0.3 + 3));
    EXPECT_NEAR(changed.last().at(0).toDouble(), 0.9, 1e-9);

    // Offset ranges: -1..1 in steps of 0.5.
    slider.setDoubleConstraints(-1.0, 1.0, 0.5, 0.0);
    // Range -1..1 in steps of 0.5 gives (1 - (-1)) / 0.5 = 4 steps, and the value 0 sits at (0 +
    // 1) / 0.5 = 2.
    EXPECT_EQ(slider.maximum(), 4);
    EXPECT_EQ(slider.value(), 2);
    slider.setDoubleVal(-0.8); // -0.4 steps from the minimum... 0.4 rounds to 0
    EXPECT_EQ(slider.value(), 0);
    slider.setValue(1);
    // Position 1 emits 0.5 * (-1 / 0.5 + 1) = -0.5.
    EXPECT_DOUBLE_EQ(changed.last().at(0).toDouble(), -0.5);
}

// A screen reader reads a DoubleSlider as the real value the spin box
// beside it shows, not as the number of its position, and sets it so.
TEST(Widgets, DoubleSliderReadsItsRealValueToScreenReaders)
{
    // The widgets' accessibility factory is installed only for this test. The slider lives in the
    // inner scope, so it is destroyed before the factory is removed.
    QAccessible::installFactory(accessibleFactory);
    {
        DoubleSlider slider;
        slider.setDoubleConstraints(-1.0, 3.0, 0.01, 0.5);
        // Range -1..3 in steps of 0.01 puts 0.5 at position (0.5 + 1) / 0.01 = 150.
        ASSERT_EQ(slider.value(), 150);
        QSignalSpy changed(&slider, &DoubleSlider::doubleValChanged);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&slider);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Slider);
        QAccessibleValueInterface *value = iface->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_NEAR(value->currentValue().toDouble(), 0.5, 1e-9);
        EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), -1.0);
        EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 3.0);
        EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 0.01);
        EXPECT_EQ(iface->text(QAccessible::Value), "0.5");

        value->setCurrentValue(1.25);
        // Setting 1.25 through the accessible interface moves the slider to (1.25 + 1) / 0.01 =
        // 225 and emits the real value.
        EXPECT_EQ(slider.value(), 225);
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_NEAR(changed.last().at(0).toDouble(), 1.25, 1e-9);
        EXPECT_NEAR(value->currentValue().toDouble(), 1.25, 1e-9);
    }
    QAccessible::removeFactory(accessibleFactory);
}

TEST(Widgets, IgnoreScrollWidgetsLeaveTheWheelToTheirScrollArea)
{
    QScrollArea area;
    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    auto *slider = new SliderIgnoreScroll(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    auto *spin = new SpinBoxIgnoreScroll();
    spin->setRange(0, 100);
    spin->setValue(50);
    layout->addWidget(slider);
    layout->addWidget(spin);
    // The spacing makes the content taller than the 200-pixel area, so the area has room to
    // scroll.
    layout->addSpacing(2000);
    area.setWidget(content);
    area.resize(200, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // StrongFocus takes focus by click or tab only, so a wheel turn cannot give the widgets focus.
    EXPECT_EQ(slider->focusPolicy(), Qt::StrongFocus);
    area.setFocus();
    ASSERT_FALSE(slider->hasFocus());
    ASSERT_FALSE(spin->hasFocus());

    int scrolled = area.verticalScrollBar()->value();
    SendWheel(slider);
    SendWheel(spin);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(spin->value(), 50);
    // Without focus neither widget changes, and both turns scroll the area instead.
    EXPECT_GT(area.verticalScrollBar()->value(), scrolled);

    area.activateWindow();
    // The window must be active before setFocus gives the slider real focus. Once focused, the
    // widgets take the wheel themselves.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    slider->setFocus();
    ASSERT_TRUE(slider->hasFocus());
    SendWheel(slider);
    EXPECT_NE(slider->value(), 50);

    spin->setFocus();
    SendWheel(spin);
    EXPECT_NE(spin->value(), 50);
}

TEST(Widgets, MediaSliderReportsHoverJumpsOnClickAndIgnoresWheelAndArrows)
{
    MediaSlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 1000);
    slider.resize(200, 20);
    // The slider uses the absolute-set style, owned by the slider itself.
    EXPECT_NE(dynamic_cast<SliderAbsoluteSetStyle *>(slider.style()), nullptr);
    EXPECT_EQ(slider.style()->parent(), &slider);
    EXPECT_TRUE(slider.hasMouseTracking());

    QSignalSpy hovered(&slider, &MediaSlider::mediaSliderHovered);
    struct Case {
        double x;
        int value;
    } cases[] = {{100.0, 500}, {0.0, 0}, {49.6, 250}, {250.0, 1000}, {-20.0, 0}};
    for (const Case &c : cases) {
        SendMouse(&slider, QEvent::MouseMove, QPointF(c.x, 10), Qt::NoButton);
        ASSERT_FALSE(hovered.isEmpty());
        EXPECT_EQ(hovered.takeLast().at(0).toInt(), c.value) << c.x;
    }

    slider.setRange(100, 200);
    // With no width to map onto, a hover reports the range's minimum, 100.
    slider.resize(0, 20);
    SendMouse(&slider, QEvent::MouseMove, QPointF(5, 10), Qt::NoButton);
    EXPECT_EQ(hovered.takeLast().at(0).toInt(), 100);

    slider.setRange(0, 1000);
    slider.resize(200, 20);
    slider.setValue(0);
    // A click at x 150 of 200 sets the value directly near that point, somewhere between 600 and
    // 900, rather than stepping by a page.
    SendMouse(&slider, QEvent::MouseButtonPress, QPointF(150, 10));
    SendMouse(&slider, QEvent::MouseButtonRelease, QPointF(150, 10));
    EXPECT_GT(slider.value(), 600);
    EXPECT_LT(slider.value(), 900);

    int value = slider.value();
    slider.setFocus();
    SendWheel(&slider);
    // The wheel and the Up and Down keys leave the value alone, while Right still moves it.
    QTest::keyClick(&slider, Qt::Key_Up);
    QTest::keyClick(&slider, Qt::Key_Down);
    EXPECT_EQ(slider.value(), value);
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_NE(slider.value(), value);
}

TEST(Widgets, MenuButtonSplitsClicksFromTheMenu)
{
    MenuButton button;
    button.setText("Quick");
    auto *menu = new QMenu(&button);
    menu->addAction("Entry");
    button.setMenu(menu);
    button.resize(100, 30);

    int menusShown = 0;
    // The menu closes itself on the next turn of the event loop, so a shown menu does not stay
    // open. Each showing is counted.
    QObject::connect(menu, &QMenu::aboutToShow, [&] {
        menusShown++;
        QTimer::singleShot(0, menu, &QMenu::close);
    });
    QSignalSpy clicked(&button, &QPushButton::clicked);

    // On a 100-wide button, x 69 is still the plain-click part: a press pushes the button down
    // without opening the menu, and the release clicks.
    SendMouse(&button, QEvent::MouseButtonPress, QPointF(69, 15));
    EXPECT_TRUE(button.isDown());
    EXPECT_EQ(menusShown, 0);
    SendMouse(&button, QEvent::MouseButtonRelease, QPointF(69, 15));
    EXPECT_EQ(clicked.count(), 1);

    // x 70 is the menu part: the press opens the menu and does not click.
    SendMouse(&button, QEvent::MouseButtonPress, QPointF(70, 15));
    EXPECT_EQ(menusShown, 1);
    EXPECT_EQ(clicked.count(), 1);

    // Return and Enter each click (3 clicks in all). Space and Down each open the menu (3 showings
    // in all).
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Enter);
    EXPECT_EQ(clicked.count(), 3);
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Down);
    EXPECT_EQ(menusShown, 3);

    // Without a menu it is a plain button.
    MenuButton plain;
    plain.resize(100, 30);
    QSignalSpy plainClicked(&plain, &QPushButton::clicked);
    SendMouse(&plain, QEvent::MouseButtonPress, QPointF(90, 15));
    SendMouse(&plain, QEvent::MouseButtonRelease, QPointF(90, 15));
    EXPECT_EQ(plainClicked.count(), 1);
}

TEST(Widgets, SmallSignalWidgets)
{
    BalanceSlider balance(Qt::Horizontal);
    balance.setRange(0, 100);
    balance.setValue(30);
    balance.resize(100, 20);
    QSignalSpy doubleClicked(&balance, &BalanceSlider::doubleClicked);
    // A double click emits doubleClicked without moving the value, which stays at 30 though the
    // click is at x 80.
    SendMouse(&balance, QEvent::MouseButtonDblClick, QPointF(80, 10));
    EXPECT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(balance.value(), 30);

    ClickableLabel label("00:00");
    QSignalSpy labelClicked(&label, &ClickableLabel::clicked);
    SendMouse(&label, QEvent::MouseButtonPress, QPointF(2, 2));
    EXPECT_EQ(labelClicked.count(), 1);

    FocusList list;
    QSignalSpy gotFocus(&list, &FocusList::GotFocus);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&list, &focusIn);
    EXPECT_EQ(gotFocus.count(), 1);

    SilentUpdateSpinBox spin;
    spin.setRange(0, 100);
    QSignalSpy spinChanged(&spin, &QSpinBox::valueChanged);
    // Setting silently emits no valueChanged. The blocked state is put back as it was, false
    // staying false and true staying true.
    spin.setValueSilently(42);
    EXPECT_EQ(spin.value(), 42);
    EXPECT_EQ(spinChanged.count(), 0);
    EXPECT_FALSE(spin.signalsBlocked());
    spin.blockSignals(true);
    spin.setValueSilently(43);
    EXPECT_TRUE(spin.signalsBlocked());
    spin.blockSignals(false);

    SilentUpdateCheckBox check;
    QSignalSpy toggled(&check, &QCheckBox::toggled);
    // The check box changes without emitting toggled, and signals end up unblocked.
    check.setCheckedSilently(true);
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_FALSE(check.signalsBlocked());
}

TEST(Widgets, ScrollAreasScrollInOneDirectionOnly)
{
    VScrollArea vertical;
    vertical.setWidget(new QWidget());
    vertical.resize(150, 100);
    vertical.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&vertical));
    // The viewport's resizes reach the area's handler too: the content is
    // held to the width it can be shown in.
    EXPECT_EQ(vertical.widget()->maximumWidth(), vertical.viewport()->width());
    vertical.resize(180, 100);
    // The resize reaches the area's handler only when events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(vertical.widget()->maximumWidth(), vertical.viewport()->width());
    EXPECT_GT(vertical.viewport()->width(), 150);
    EXPECT_EQ(vertical.widget()->maximumHeight(), QWIDGETSIZE_MAX);

    HScrollArea horizontal;
    horizontal.setWidget(new QWidget());
    horizontal.resize(150, 90);
    horizontal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&horizontal));
    EXPECT_EQ(horizontal.widget()->maximumHeight(), horizontal.viewport()->height());
    EXPECT_EQ(horizontal.widget()->maximumWidth(), QWIDGETSIZE_MAX);
}

// Catches the URLs the desktop would be asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // URLs received, in the order they were opened.
    QList<QUrl> opened;

public slots:
    // Desktop services call this handler by name for the registered scheme, so it has to be a
    // slot. The moc include at the end of the file builds it.
    void open(const QUrl &url) { opened << url; }
};

TEST(Widgets, UrlPushButtonOpensItsAddress)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("vyntest", &catcher, "open");

    UrlPushButton button;
    button.resize(80, 30);
    // Before a target URL is set, a press opens nothing.
    SendMouse(&button, QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_TRUE(catcher.opened.isEmpty());

    QUrl url("vyntest://help/page");
    button.setTargetUrl(url);
    EXPECT_EQ(button.targetUrl(), url);
    EXPECT_EQ(button.property("targetUrl").toUrl(), url);
    EXPECT_EQ(button.toolTip(), url.toString());
    QSignalSpy pressed(&button, &QPushButton::pressed);
    // A press opens the target URL through desktop services at once, on the press and not on the
    // release.
    SendMouse(&button, QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_EQ(catcher.opened, QList<QUrl>{url});
    EXPECT_EQ(pressed.count(), 0); // the button's own press handling does not run

    QDesktopServices::unsetUrlHandler("vyntest");
}

TEST(Widgets, PlainTextEditKeepsSpacesAndCanUseTheFixedFont)
{
    // With false, the edit sets no widget style sheet. Both kinds keep spaces through the
    // document's default style sheet.
    VYNPlainTextEdit plain(nullptr, false);
    EXPECT_EQ(plain.document()->defaultStyleSheet(), "font { white-space: pre; }");
    EXPECT_TRUE(plain.styleSheet().isEmpty());

    VYNPlainTextEdit mono;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // By default the edit uses the system fixed font, with its family and point size.
    EXPECT_EQ(mono.styleSheet(),
              QString("font-family: %1; font-size: %2pt;").arg(fixed.family()).arg(fixed.pointSize()));
}

TEST(Widgets, LineEditAutoResizeHoldsItsMaximumLength)
{
    LineEditAutoResize edit;
    edit.setMaxLength(10);
    edit.resize(200, 60);
    QSignalSpy returned(&edit, &LineEditAutoResize::returnPressed);

    // The edit holds at most 10 characters, so a typed eleventh character is dropped.
    QTest::keyClicks(&edit, "abcdefghij");
    EXPECT_EQ(edit.text(), "abcdefghij");
    QTest::keyClick(&edit, Qt::Key_K);
    EXPECT_EQ(edit.text(), "abcdefghij");

    // Shift-typed text goes in and is then cut back.
    QTest::keyClick(&edit, Qt::Key_L, Qt::ShiftModifier);
    EXPECT_EQ(edit.text(), "abcdefghij");
    // The cursor stays at the end after the cut-back.
    EXPECT_EQ(edit.textCursor().position(), 10);

    // Return emits returnPressed and inserts no line break.
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(edit.text(), "abcdefghij");

    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "abcdefghi");
    QTest::keyClick(&edit, Qt::Key_Z);
    EXPECT_EQ(edit.text(), "abcdefghiz");

    // Pasted text is cut as well.
    edit.insertPlainText("0123456789");
    EXPECT_EQ(edit.text().size(), 10);

    // setText shows from the next turn of the event loop.
    edit.setText("new");
    EXPECT_EQ(edit.text().size(), 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), "new");

    // The height follows the document.
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    edit.setMaxLength(100);
    edit.setText("one two three four five six seven eight nine ten eleven twelve");
    QCoreApplication::processEvents();
    QMargins margins = edit.contentsMargins();
    // The maximum height is the document layout's height plus the top and bottom content margins.
    EXPECT_EQ(edit.maximumHeight(),
              int(edit.document()->documentLayout()->documentSize().height() + margins.top() + margins.bottom()));
}

TEST(Widgets, ClosingADockWarnsUntilTheUserOptsOut)
{
    App()->AppInit();
    config_t *global = App()->GlobalConfigFile();
    // The flag is cleared so that closing the dock warns.
    config_set_bool(global, "General", "WarnedAboutClosingDocks", false);

    VYNDock dock("Scenes");
    dock.show();
    int boxes = 0;
    QStringList titles;
    bool tick = false;
    // The watcher handles each message box that appears: it counts it, notes its title, ticks or
    // unticks its check box as tick says and returns no button.
    vyn_test::ModalWatcher watcher([&](QMessageBox *box) -> QAbstractButton * {
        boxes++;
        titles << box->windowTitle();
        if (box->checkBox())
            box->checkBox()->setChecked(tick);
        return nullptr;
    });

    auto closeAndWait = [&](int expectedBoxes) {
        dock.show();
        dock.close();
        EXPECT_FALSE(dock.isVisible());
        // The warning is posted; running the posted calls shows it (the
        // watcher closes it).
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(boxes, expectedBoxes);
    };

    // With the box unticked, each close warns again and the flag stays false.
    closeAndWait(1);
    closeAndWait(2);
    EXPECT_EQ(titles.first(), QTStr("DockCloseWarning.Title"));
    EXPECT_FALSE(config_get_bool(global, "General", "WarnedAboutClosingDocks"));

    // Ticking the box on the third warning sets the flag.
    tick = true;
    closeAndWait(3);
    EXPECT_TRUE(config_get_bool(global, "General", "WarnedAboutClosingDocks"));

    // Saved at once: the file on disk says so too.
    char path[512];
    // The global config file is read back from the config path to show the flag reached the disk.
    ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo/global.ini"), 0);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("WarnedAboutClosingDocks=true"), std::string::npos);

    // Once the user has opted out, closing the dock shows no box, so the count stays 3.
    closeAndWait(3);
}

TEST(Widgets, SourceLabelFollowsItsSource)
{
    bool started = false;
    // The engine is started only if nothing started it already, and shut down only if it was
    // started here.
    if (!vyn_initialized()) {
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        started = true;
    }
    {
        vyn_scene_t *scene = vyn_scene_create("Camera");
        vyn_source_t *source = vyn_scene_get_source(scene);
        VYNSourceLabel label(source);
        EXPECT_EQ(label.text(), "Camera");
        QSignalSpy renamed(&label, &VYNSourceLabel::Renamed);
        QSignalSpy removed(&label, &VYNSourceLabel::Removed);
        QSignalSpy destroyed(&label, &VYNSourceLabel::Destroyed);

        vyn_source_set_name(source, "Webcam");
        EXPECT_EQ(label.text(), "Webcam");
        EXPECT_EQ(renamed.count(), 1);

        // A rename on another thread reaches the label through the GUI thread.
        std::thread engineThread([&] { vyn_source_set_name(source, "Desk"); });
        engineThread.join();
        // The label is updated through the GUI thread's event loop, so the test waits up to 5 s
        // for the new text.
        QTRY_COMPARE_WITH_TIMEOUT(label.text(), QString("Desk"), 5000);

        // Removing the source emits Removed. Releasing the scene, which owns the source, emits
        // Destroyed.
        vyn_source_remove(source);
        EXPECT_EQ(removed.count(), 1);
        vyn_scene_release(scene);
        EXPECT_EQ(destroyed.count(), 1);
        EXPECT_EQ(label.text(), "Desk"); // the last name stays
    }
    if (started)
        vyn_shutdown();
}

// The record button and the split buttons work on the main window, so this
// runs in a child process that starts the engine and the window.
TEST(Widgets, MainWindowButtonsKeepTheirSideButtonsSquareAndInTabOrder)
{
    // In the parent process this test only reruns itself in a child with the variable set, so the
    // window's start-up stays out of the test process.
    if (!vyn_test::InChildProcess("VYN_MAIN_WINDOW_CHILD")) {
        vyn_test::RunInChildProcess("Widgets.MainWindowButtonsKeepTheirSideButtonsSquareAndInTabOrder",
                                    "VYN_MAIN_WINDOW_CHILD");
        return;
    }

    vyn_test::ModalWatcher watcher; // start-up questions of the window, if any
    App()->AppInit();
    ASSERT_TRUE(App()->VYNInit());
    auto *main = qobject_cast<VYNBasic *>(App()->GetMainWindow());
    ASSERT_NE(main, nullptr);

    // The controls dock of the window's form.
    auto *buttons = main->findChild<QBoxLayout *>("buttonsVLayout");
    auto *record = main->findChild<RecordButton *>("recordButton");
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_GE(buttons->count(), 3);
    // The event is sent directly, so the buttons' resize handlers run without the window being
    // shown.
    auto sendResize = [](QWidget *widget, QSize size) {
        QSize old = widget->size();
        widget->resize(size);
        QResizeEvent event(size, old);
        QApplication::sendEvent(widget, &event);
    };

    // Without a pause button a resize does nothing; with one, it is kept
    // square at the record button's height.
    sendResize(record, QSize(120, 26));
    main->pauseButton = new QPushButton(main);
    sendResize(record, QSize(120, 28));
    EXPECT_EQ(main->pauseButton->minimumSize(), QSize(28, 28));
    EXPECT_EQ(main->pauseButton->maximumSize(), QSize(28, 28));
    sendResize(record, QSize(120, 40));
    EXPECT_EQ(main->pauseButton->maximumSize(), QSize(40, 40));

    // A split button inserted after the first row of the dock joins the tab
    // order there, its side button right after it.
    QLayoutItem *before = buttons->itemAt(0);
    QWidget *previous = before->widget();
    if (!previous && before->layout() && before->layout()->count())
        previous = before->layout()->itemAt(before->layout()->count() - 1)->widget();
    QLayoutItem *after = buttons->itemAt(1);
    QWidget *next = after->widget();
    if (!next && after->layout() && after->layout()->count())
        next = after->layout()->itemAt(0)->widget();
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(next, nullptr);

    auto *split = new ControlsSplitButton("Replay Buffer", "replayBufferButton", nullptr);
    QPushButton *primary = split->first();
    EXPECT_TRUE(primary->isCheckable());
    EXPECT_EQ(primary->property("themeID").toString(), "replayBufferButton");
    // Inserting at 1 puts the split's layout in row 1 and links primary into the focus chain
    // between previous and next.
    split->insert(1);
    ASSERT_EQ(buttons->itemAt(1)->layout(), split);
    EXPECT_EQ(previous->nextInFocusChain(), primary);
    EXPECT_EQ(primary->nextInFocusChain(), next);

    // The side button takes the text as its tooltip and accessible name and joins the focus chain
    // right after the primary.
    split->addIcon("Save Replay", "replayIconSmall", nullptr);
    QPushButton *side = split->second();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->toolTip(), "Save Replay");
    EXPECT_EQ(side->accessibleName(), "Save Replay");
    EXPECT_EQ(primary->nextInFocusChain(), side);
    EXPECT_EQ(side->nextInFocusChain(), next);

    // The side button is kept square at the primary button's height, 32×32.
    sendResize(primary, QSize(150, 32));
    EXPECT_EQ(side->minimumSize(), QSize(32, 32));
    EXPECT_EQ(side->maximumSize(), QSize(32, 32));

    // The guarded pointer turns null when removeIcon deletes the side button.
    QPointer<QPushButton> removed = side;
    split->removeIcon();
    EXPECT_TRUE(removed.isNull());
    EXPECT_EQ(split->second(), nullptr);

    // Indices past the end append.
    auto *virtualCam = new ControlsSplitButton("Virtual Camera", "vcamButton", nullptr);
    // An index past the last row appends the split at the end of the dock.
    virtualCam->insert(99);
    EXPECT_EQ(buttons->itemAt(buttons->count() - 1)->layout(), virtualCam);

    main->close();
}

#include "widgets_tests.moc"
