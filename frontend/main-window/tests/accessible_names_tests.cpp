// Every control a screen reader finds has a name, and every control on
// screen can be found: the accessibility tree of the main window (sources
// list, context bar with the media controls, mixer, docks, and in studio mode
// the pane between preview and program with its buttons and T-bar) and of the
// windows a user opens from it (filters, properties with an editable list,
// advanced audio, import, every settings page, the wizard's pages) is walked
// as a screen reader walks it; every interactive control without a name, and
// every one on screen that the walk does not reach, is reported.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTextEdit>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <util/config-file.h>

#include "autoconfig/window_autoconfig.hpp"
#include "importers/window_importer.hpp"
#include "main-window/window_basic_main.hpp"
#include "mixer/window_basic_adv_audio.hpp"
#include "modal_watcher.hpp"
#include "process_until.hpp"
#include "properties/window_basic_filters.hpp"
#include "properties/window_basic_properties.hpp"
#include "settings/window_basic_settings.hpp"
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
    QCoreApplication::sendPostedEvents();

    // The context bar shows the media controls of the selected source: a
    // media file's, then a slide show's.
    for (vyn_sceneitem_t *selected : {clipItem, slideItem}) {
        SCOPED_TRACE(vyn_source_get_name(vyn_sceneitem_get_source(selected)));
        vyn_sceneitem_select(clipItem, selected == clipItem);
        vyn_sceneitem_select(slideItem, selected == slideItem);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(UnnamedControls(main).join('\n').toStdString(), "") << "main window";
    }

    // Studio mode, as its button turns it on and off.
    auto *modeSwitch = main->findChild<QAbstractButton *>("modeSwitch");
    ASSERT_TRUE(modeSwitch);
    modeSwitch->click();
    ASSERT_TRUE(main->IsPreviewProgramMode());
    QCoreApplication::processEvents();
    EXPECT_EQ(UnnamedControls(main).join('\n').toStdString(), "") << "studio mode";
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
        EXPECT_EQ(UnnamedControls(window).join('\n').toStdString(), "");
        // Every page, as the user turns to it: each page of the settings, and
        // the wizard's pages up to the one that runs the tests.
        if (auto *pages = window->findChild<QListWidget *>("listWidget")) {
            for (int page = 1; page < pages->count(); page++) {
                SCOPED_TRACE(pages->item(page)->text().toStdString());
                pages->setCurrentRow(page);
                QCoreApplication::processEvents();
                EXPECT_EQ(UnnamedControls(window).join('\n').toStdString(), "");
            }
        }
        if (auto *wizard = qobject_cast<AutoConfig *>(window.data())) {
            for (wizard->next(); wizard->currentId() != AutoConfig::TestPage; wizard->next()) {
                SCOPED_TRACE(wizard->currentId());
                QCoreApplication::processEvents();
                EXPECT_EQ(UnnamedControls(window).join('\n').toStdString(), "");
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
