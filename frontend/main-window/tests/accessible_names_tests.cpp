// Every control a screen reader finds has a name, and every control on
// screen can be found: the accessibility tree of the main window (sources
// list, context bar with the media controls, mixer, docks, and in studio mode
// the pane between preview and program with its buttons and T-bar) and of the
// windows a user opens from it (filters, properties with an editable list,
// advanced audio, import, every settings page, the wizard's pages) is walked
// as a screen reader walks it; every interactive control without a name, and
// every one on screen that the walk does not reach, is reported. Every slider,
// spin box and progress bar a screen reader finds by a name reports the value
// the user sees: the number the control or the label beside it shows.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextEdit>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <util/config-file.h>

#include "autoconfig/window_autoconfig.hpp"
#include "importers/window_importer.hpp"
#include "main-window/window_basic_main.hpp"
#include "mixer/volume_control.hpp"
#include "mixer/window_basic_adv_audio.hpp"
#include "modal_watcher.hpp"
#include "process_until.hpp"
#include "properties/window_basic_filters.hpp"
#include "properties/window_basic_properties.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/media_slider.hpp"
#include "shell/vyn_app.hpp"
#include "x_server_run.hpp"

namespace
{

bool Interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::EditableText:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::HotkeyField:
        return true;
    default:
        return false;
    }
}

// Where a control is, for the report: its class and the object names up to
// the window.
QString Describe(QAccessibleInterface *iface)
{
    QString where;
    for (QObject *object = iface->object(); object; object = object->parent()) {
        QString part = object->metaObject()->className();
        if (!object->objectName().isEmpty())
            part += "#" + object->objectName();
        where = where.isEmpty() ? part : part + " < " + where;
        if (object->isWidgetType() && static_cast<QWidget *>(object)->isWindow())
            break;
    }
    return QString("role %1 at %2").arg(int(iface->role())).arg(where);
}

// What a screen reader says a control is. A combo box is named as on the
// program's own platform: by its accessible name or its label (the buddy of
// a form row, the title of its group box), never by the item it shows.
QString ScreenReaderName(QAccessibleInterface *iface)
{
    auto *combo = qobject_cast<QComboBox *>(iface->object());
    if (!combo)
        return iface->text(QAccessible::Name).trimmed();
    if (!combo->accessibleName().isEmpty())
        return combo->accessibleName();
    QWidget *parent = combo->parentWidget();
    for (QLabel *label : parent ? parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly) : QList<QLabel *>()) {
        if (label->buddy() == combo)
            return label->text();
    }
    auto *group = qobject_cast<QGroupBox *>(parent);
    return group ? group->title() : QString();
}

void Walk(QAccessibleInterface *iface, QStringList &unnamed, QSet<QObject *> &found, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 60)
        return;
    if (iface->state().invisible)
        return;
    found.insert(iface->object());
    if (Interactive(iface->role()) && ScreenReaderName(iface).isEmpty())
        unnamed << Describe(iface);
    for (int i = 0; i < iface->childCount(); i++)
        Walk(iface->child(i), unnamed, found, depth + 1);
}

bool InteractiveWidget(QWidget *widget)
{
    // A spin box's own text field is the spin box to a screen reader.
    if (widget->objectName() == "qt_spinbox_lineedit")
        return false;
    return qobject_cast<QAbstractButton *>(widget) || qobject_cast<QAbstractSlider *>(widget) ||
           qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QComboBox *>(widget) ||
           qobject_cast<QLineEdit *>(widget) || qobject_cast<QTextEdit *>(widget) ||
           qobject_cast<QPlainTextEdit *>(widget);
}

// Whether the widget belongs to the editor an item view keeps open on its
// current cell while the view presents itself as cells (as Qt's item views
// do): such an editor is not one of the cells a screen reader lists, it is
// found through the keyboard focus it takes when the user moves into the
// view. Widgets a view shows on its rows are no such editor.
bool InCellEditor(QWidget *widget)
{
    for (QWidget *w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        auto *view = qobject_cast<QAbstractItemView *>(w->parentWidget()->parentWidget());
        if (!view || view->viewport() != w->parentWidget())
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view);
        return iface && iface->tableInterface() && view->indexWidget(view->currentIndex()) == w;
    }
    return false;
}

// The interactive controls of a window that a screen reader finds without a
// name, and those it cannot find at all although they are on screen.
QStringList UnnamedControls(QWidget *window)
{
    QStringList unnamed;
    QSet<QObject *> found;
    Walk(QAccessible::queryAccessibleInterface(window), unnamed, found);
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!InteractiveWidget(widget) || !widget->isVisibleTo(window) || found.contains(widget))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        if (!InCellEditor(widget))
            unnamed << "not exposed: " + Describe(iface);
        else if (ScreenReaderName(iface).isEmpty())
            unnamed << Describe(iface);
    }
    return unnamed;
}

// The first number in a text ("-19.0 dB", "-inf dB", "45%", "2.50 px"), and
// the digits after its point; nothing when it holds none.
std::optional<double> NumberIn(const QString &text, int *decimals = nullptr)
{
    static const QRegularExpression number(R"(([-+]?)(inf|\d+(?:\.(\d+))?))",
                                           QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    if (decimals)
        *decimals = int(match.captured(3).size());
    double value = match.captured(2).compare("inf", Qt::CaseInsensitive) == 0 ? INFINITY : match.captured(2).toDouble();
    return match.captured(1) == "-" ? -value : value;
}

// The spin box in the same row of a layout as the widget (a properties
// row's spin box beside its slider).
QAbstractSpinBox *SpinBoxBeside(QWidget *widget)
{
    std::function<QAbstractSpinBox *(QLayout *)> search = [&](QLayout *layout) -> QAbstractSpinBox * {
        bool here = false;
        QAbstractSpinBox *spin = nullptr;
        for (int i = 0; layout && i < layout->count(); i++) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget() == widget)
                here = true;
            else if (auto *box = qobject_cast<QAbstractSpinBox *>(item->widget()))
                spin = box;
            else if (QAbstractSpinBox *found = search(item->layout()))
                return found;
        }
        return here ? spin : nullptr;
    };
    QWidget *parent = widget->parentWidget();
    return parent ? search(parent->layout()) : nullptr;
}

// What a control shows the user as a number, with the digits it shows
// after the point: a spin box's text (a special text such as "-inf dB"
// included), the level a mixer strip's label shows beside its fader, the
// number a properties row's spin box shows beside its slider, the seconds
// of the time the media controls show beside their seek bar. Nothing for a
// control that shows no number of its own (a slider alone shows where it
// stands among its positions, and that is what it reports).
std::optional<double> ShownNumber(QWidget *widget, int &decimals)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
        return NumberIn(spin->text(), &decimals);
    if (qobject_cast<VolumeSlider *>(widget)) {
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            if (auto *strip = qobject_cast<VolControl *>(w)) {
                for (QLabel *label : strip->findChildren<QLabel *>()) {
                    if (label->text().endsWith(" dB"))
                        return NumberIn(label->text(), &decimals);
                }
            }
        }
        return std::nullopt;
    }
    if (qobject_cast<MediaSlider *>(widget)) {
        auto *timer = widget->parentWidget() ? widget->parentWidget()->findChild<QLabel *>("timerLabel") : nullptr;
        QRegularExpressionMatch time = QRegularExpression(R"((\d+):(\d\d):(\d\d))").match(timer ? timer->text() : "");
        decimals = 0;
        if (!time.hasMatch())
            return std::nullopt;
        return time.captured(1).toDouble() * 3600 + time.captured(2).toDouble() * 60 + time.captured(3).toDouble();
    }
    if (qobject_cast<QAbstractSlider *>(widget)) {
        if (QAbstractSpinBox *spin = SpinBoxBeside(widget))
            return NumberIn(spin->text(), &decimals);
    }
    return std::nullopt;
}

// The value a control reports on its own, where it shows no number.
std::optional<double> OwnValue(QWidget *widget)
{
    if (auto *slider = qobject_cast<QAbstractSlider *>(widget))
        return slider->value();
    if (auto *bar = qobject_cast<QProgressBar *>(widget))
        return bar->value();
    return std::nullopt;
}

// The named sliders, spin boxes and progress bars of a window whose value,
// as a screen reader reads it, is not the one the user sees.
QStringList WrongValues(QAccessibleInterface *iface, int depth = 0)
{
    QStringList wrong;
    if (!iface || !iface->isValid() || depth > 60 || iface->state().invisible)
        return wrong;
    const QAccessible::Role role = iface->role();
    const bool valued = role == QAccessible::Slider || role == QAccessible::SpinBox ||
                        role == QAccessible::ProgressBar || role == QAccessible::Dial;
    auto *widget = qobject_cast<QWidget *>(iface->object());
    if (valued && widget && !ScreenReaderName(iface).isEmpty()) {
        QAccessibleValueInterface *value = iface->valueInterface();
        const QVariant current = value ? value->currentValue() : QVariant();
        bool isNumber = false;
        const double reported = current.toDouble(&isNumber);
        int decimals = 0;
        std::optional<double> expected = ShownNumber(widget, decimals);
        QString shown = expected ? QString::number(*expected) : QString("its own value");
        if (!expected)
            expected = OwnValue(widget);
        const double tolerance = 0.5 * std::pow(10.0, -decimals) + 1e-9;
        const bool same =
            expected && isNumber && (reported == *expected || std::fabs(reported - *expected) <= tolerance);
        if (expected && !same)
            wrong << QString("%1 '%2' reports %3 (%4), shows %5")
                         .arg(Describe(iface), ScreenReaderName(iface), current.toString(),
                              isNumber ? "a number" : "no number", shown);
    }
    for (int i = 0; i < iface->childCount(); i++)
        wrong << WrongValues(iface->child(i), depth + 1);
    return wrong;
}

// What the window's problems for a screen reader are: unnamed controls and
// wrong values.
QStringList ScreenReaderProblems(QWidget *window)
{
    return UnnamedControls(window) + WrongValues(QAccessible::queryAccessibleInterface(window));
}

VYNSource NewNamedSource(const char *type, const char *name)
{
    VYNSourceAutoRelease source = vyn_source_create(type, name, nullptr, nullptr);
    return VYNSource(source.Get());
}

} // namespace

// Run by the test below in a process of its own on the X server, with the
// program's windows as the user gets them.
TEST(AccessibleNames, DISABLED_EveryControlAScreenReaderFindsHasAName)
{
    vyn_test::ModalWatcher watcher([](QMessageBox *box) { return box->button(QMessageBox::No); });
    // As the program's entry does.
    QAccessible::installFactory(accessibleFactory);

    App()->AppInit();
    config_set_bool(App()->GlobalConfigFile(), "General", "AutoSearchPrompt", true);
    ASSERT_TRUE(App()->VYNInit());
    QPointer<VYNBasic> main = qobject_cast<VYNBasic *>(App()->GetMainWindow());
    ASSERT_TRUE(main);
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return main->isVisible(); }));

    VYNScene scene = main->GetCurrentScene();
    ASSERT_TRUE(scene);
    VYNSource slides = NewNamedSource("slideshow", "Slides");
    VYNSource hidden = NewNamedSource("color_source", "Hidden colour");
    VYNSource media = NewNamedSource("ffmpeg_source", "Clip");
    VYNSourceAutoRelease filter = vyn_source_create("color_filter", "Grade", nullptr, nullptr);
    vyn_source_filter_add(media, filter);
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Group");
    vyn_scene_add(vyn_sceneitem_group_get_scene(group), hidden);
    vyn_sceneitem_set_visible(vyn_scene_add(scene, hidden), false);
    vyn_sceneitem_t *slideItem = vyn_scene_add(scene, slides);
    vyn_sceneitem_t *clipItem = vyn_scene_add(scene, media);
    // Levels the mixer and the advanced audio dialog show as numbers:
    // -19.0 dB, and "-inf dB" for a source turned all the way down.
    vyn_source_set_volume(media, vyn_db_to_mul(-19.0f));
    VYNSource silent = NewNamedSource("coreaudio_input_capture", "Silent mic");
    vyn_source_set_volume(silent, 0.0f);
    vyn_scene_add(scene, silent);
    QCoreApplication::sendPostedEvents();

    // The context bar shows the media controls of the selected source: a
    // media file's, then a slide show's.
    for (vyn_sceneitem_t *selected : {clipItem, slideItem}) {
        SCOPED_TRACE(vyn_source_get_name(vyn_sceneitem_get_source(selected)));
        vyn_sceneitem_select(clipItem, selected == clipItem);
        vyn_sceneitem_select(slideItem, selected == slideItem);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(ScreenReaderProblems(main).join('\n').toStdString(), "") << "main window";
    }

    // Studio mode, as its button turns it on and off.
    auto *modeSwitch = main->findChild<QAbstractButton *>("modeSwitch");
    ASSERT_TRUE(modeSwitch);
    modeSwitch->click();
    ASSERT_TRUE(main->IsPreviewProgramMode());
    QCoreApplication::processEvents();
    EXPECT_EQ(ScreenReaderProblems(main).join('\n').toStdString(), "") << "studio mode";
    modeSwitch->click();
    EXPECT_FALSE(main->IsPreviewProgramMode());

    using Factory = std::function<QWidget *()>;
    const std::vector<std::pair<const char *, Factory>> windows = {
        {"filters", [&] { return new VYNBasicFilters(main, media); }},
        {"slide show properties", [&] { return new VYNBasicProperties(main, slides); }},
        {"media properties", [&] { return new VYNBasicProperties(main, media); }},
        {"advanced audio", [&] { return new VYNBasicAdvAudio(main); }},
        {"import", [&] { return new VYNImporter(main); }},
        {"settings", [&] { return new VYNBasicSettings(main); }},
        {"auto-configuration", [&] { return new AutoConfig(main); }},
    };
    for (const auto &[name, make] : windows) {
        SCOPED_TRACE(name);
        QPointer<QWidget> window = make();
        ASSERT_TRUE(window);
        window->show();
        EXPECT_TRUE(vyn_test::ProcessUntil([&] { return window->isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(ScreenReaderProblems(window).join('\n').toStdString(), "");
        // Every page, as the user turns to it: each page of the settings, and
        // the wizard's pages up to the one that runs the tests.
        if (auto *pages = window->findChild<QListWidget *>("listWidget")) {
            for (int page = 1; page < pages->count(); page++) {
                SCOPED_TRACE(pages->item(page)->text().toStdString());
                pages->setCurrentRow(page);
                QCoreApplication::processEvents();
                EXPECT_EQ(ScreenReaderProblems(window).join('\n').toStdString(), "");
            }
        }
        if (auto *wizard = qobject_cast<AutoConfig *>(window.data())) {
            for (wizard->next(); wizard->currentId() != AutoConfig::TestPage; wizard->next()) {
                SCOPED_TRACE(wizard->currentId());
                QCoreApplication::processEvents();
                EXPECT_EQ(ScreenReaderProblems(window).join('\n').toStdString(), "");
            }
        }
        delete window;
        QCoreApplication::processEvents();
    }

    main->close();
    EXPECT_TRUE(vyn_test::ProcessUntil([&] { return main.isNull(); }, 30000));
}

TEST(AccessibleNames, EveryControlAScreenReaderFindsHasAName)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";

    vyn_test::RunOnXServer("AccessibleNames.DISABLED_EveryControlAScreenReaderFindsHasAName");
}
