// The properties view built over real property lists and edited through its
// widgets.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include <vyn.hpp>

#include "log_capture.hpp"
#include "modal_watcher.hpp"
#include "process_until.hpp"
#include "return_key.hpp"
#include "properties/frame_rate_property.hpp"
#include "properties/properties_view.hpp"
#include "shell/slider_ignore_scroll.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// The field builder used by Fetch. It is a global because Fetch is handed to the view as a plain
// function pointer; Build sets it and TearDown clears it, so a later Fetch returns an empty list.
std::function<void(vyn_properties_t *)> g_build;
int g_fetches = 0;

// Builds a new property list on each call, filled by g_build when one is set.
vyn_properties_t *Fetch(void *)
{
    g_fetches++;
    vyn_properties_t *props = vyn_properties_create();
    if (g_build)
        g_build(props);
    return props;
}

// Records what the Update and Preview callbacks saw. The old settings are kept as JSON text so a
// test can read them after the callback returns.
struct CallbackLog {
    int updates = 0;
    int previews = 0;
    std::string lastOldJson;
    bool lastOldNull = false;
    void *lastObj = nullptr;
};
CallbackLog g_log;

void Update(void *obj, vyn_data_t *old_settings, vyn_data_t *)
{
    g_log.updates++;
    g_log.lastObj = obj;
    g_log.lastOldNull = old_settings == nullptr;
    g_log.lastOldJson = old_settings ? vyn_data_get_json(old_settings) : "";
}

void Preview(void *, vyn_data_t *)
{
    g_log.previews++;
}

// Runs vyn_test::ProcessUntil with a default limit of 5000, returning whether done became true.
bool WaitFor(const std::function<bool()> &done, int ms = 5000)
{
    return vyn_test::ProcessUntil(done, ms);
}

class PropertiesViewTest : public testing::Test
{
protected:
    // The text lookup is initialised only once per process. Every test starts with an empty log
    // and its own empty settings.
    void SetUp() override
    {
        if (!App()->GetTextLookup())
            App()->AppInit();
        g_log = CallbackLog();
        g_fetches = 0;
        settings = VYNData::Adopt(vyn_data_create());
    }

    void TearDown() override
    {
        // The view goes before the deferred deletions are flushed, so its widgets are gone before
        // the next test builds.
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_build = nullptr;
    }

    // Builds a view over a raw object and waits for its first form.
    void Build(std::function<void(vyn_properties_t *)> build, bool callbacks = true)
    {
        // callbacks = false passes null update and preview callbacks, so the view has nothing to
        // call when a value changes.
        g_build = std::move(build);
        view = std::make_unique<VYNPropertiesView>(settings, static_cast<void *>(&object), Fetch,
                                                   callbacks ? Update : nullptr, callbacks ? Preview : nullptr);
        // The counter is reset and connected before waiting, so refreshed counts only this view's
        // refreshes and the first one ends the wait.
        refreshed = 0;
        QObject::connect(view.get(), &VYNPropertiesView::PropertiesRefreshed, [this]() { refreshed++; });
        view->resize(500, 400);
        ASSERT_TRUE(WaitFor([this]() { return refreshed > 0; }));
    }

    // The inner container holds the form whose rows the tests inspect.
    QWidget *Container() const { return view->widget(); }
    QFormLayout *Form() const { return qobject_cast<QFormLayout *>(Container()->layout()); }

    // Returns the first child of type T, or the one with the given object name.
    template <typename T> T *Find(const QString &name = QString()) const { return Container()->findChild<T *>(name); }

    // Matches on a substring, so a label whose text holds markup or a colour name is still found;
    // the first match is returned.
    QLabel *LabelWithText(const QString &text) const
    {
        for (QLabel *label : Container()->findChildren<QLabel *>()) {
            if (label->text().contains(text))
                return label;
        }
        return nullptr;
    }

    // Its address is the object handed to the view, which Update must receive back as obj.
    int object = 0;
    VYNData settings;
    std::unique_ptr<VYNPropertiesView> view;
    int refreshed = 0;
};

// An empty list still emits PropertiesRefreshed exactly once, and the container shows the "no
// properties" label.
TEST_F(PropertiesViewTest, EmptyListShowsTheNoPropertiesLabelAndStillReportsTheRefresh)
{
    Build([](vyn_properties_t *) {});
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(Container()->objectName(), "PropertiesContainer");
    EXPECT_NE(LabelWithText(QTStr("Basic.PropertiesWindow.NoProperties")), nullptr);
}

// The hidden text and the button group get no row, so only the off field and the check box remain:
// two rows.
TEST_F(PropertiesViewTest, InvisibleAndButtonGroupPropertiesGetNoRowAndDisabledRowsAreDisabled)
{
    Build([](vyn_properties_t *props) {
        vyn_property_set_visible(vyn_properties_add_text(props, "hidden", "Hidden", VYN_TEXT_DEFAULT), false);
        vyn_properties_add_button_group(props, "bg", "Group of buttons");
        vyn_property_t *off = vyn_properties_add_text(props, "off", "Off field", VYN_TEXT_DEFAULT);
        vyn_property_set_enabled(off, false);
        vyn_properties_add_bool(props, "on", "On box");
    });

    EXPECT_EQ(LabelWithText("Hidden"), nullptr);
    EXPECT_EQ(LabelWithText("Group of buttons"), nullptr);
    EXPECT_EQ(Form()->rowCount(), 2);

    QLabel *label = LabelWithText("Off field");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isEnabled());
    QLineEdit *edit = Find<QLineEdit>();
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>()->isEnabled());
}

// "ab" is stored first, so the old settings of the single update must still hold "ab" after five
// keystrokes.
TEST_F(PropertiesViewTest, ABurstOfTypingCallsTheUpdateCallbackOnceWithTheSettingsBeforeTheBurst)
{
    vyn_data_set_string(settings, "name", "ab");
    Build([](vyn_properties_t *props) { vyn_properties_add_text(props, "name", "Name", VYN_TEXT_DEFAULT); });

    int changed = 0;
    QObject::connect(view.get(), &VYNPropertiesView::Changed, [&]() { changed++; });

    QLineEdit *edit = Find<QLineEdit>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Moving the cursor to the end makes the typed characters append, giving "abcdefg".
    edit->end(false);
    QTest::keyClicks(edit, "cdefg");

    // Each keystroke writes the setting, fires a preview and emits Changed at once. The update
    // callback waits until typing stops.
    EXPECT_STREQ(vyn_data_get_string(settings, "name"), "abcdefg");
    EXPECT_EQ(g_log.previews, 5);
    EXPECT_EQ(changed, 5);
    EXPECT_EQ(g_log.updates, 0);

    ASSERT_TRUE(WaitFor([]() { return g_log.updates > 0; }));
    EXPECT_EQ(g_log.updates, 1);
    EXPECT_EQ(g_log.lastObj, &object);
    VYNDataAutoRelease old = vyn_data_create_from_json(g_log.lastOldJson.c_str());
    EXPECT_STREQ(vyn_data_get_string(old, "name"), "ab");
}

// Text a screen reader writes through the edit's accessibility interface
// (no key is typed) is stored as typed text is, in plain and password edits.
TEST_F(PropertiesViewTest, TextsTakeWhatAScreenReaderWrites)
{
    // Each pass replaces the view through Build. It waits for that pass's update, so the update
    // cannot land in the next pass's fresh log.
    for (enum vyn_text_type type : {VYN_TEXT_DEFAULT, VYN_TEXT_PASSWORD}) {
        SCOPED_TRACE(type == VYN_TEXT_PASSWORD ? "password" : "plain");
        g_log = CallbackLog();
        vyn_data_set_string(settings, "text", "before");
        Build([type](vyn_properties_t *props) { vyn_properties_add_text(props, "text", "Text", type); });
        QLineEdit *edit = Find<QLineEdit>();
        ASSERT_NE(edit, nullptr);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(edit);
        // Setting the accessible value replaces the whole text. Inserting at position 0 then
        // prefixes it, and both writes reach the settings without any key event.
        accessible->setText(QAccessible::Value, "spoken");
        EXPECT_STREQ(vyn_data_get_string(settings, "text"), "spoken");
        accessible->editableTextInterface()->insertText(0, "un");
        EXPECT_STREQ(vyn_data_get_string(settings, "text"), "unspoken");
        ASSERT_TRUE(WaitFor([]() { return g_log.updates > 0; }));
    }
}

// Hides "extra" while toggle is on. Returning true makes the view rebuild, which the test sees as
// a second refresh.
bool RemoveOther(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    vyn_property_set_visible(vyn_properties_get(props, "extra"), !vyn_data_get_bool(settings, "toggle"));
    return true;
}

TEST_F(PropertiesViewTest, AModifyingChangeRebuildsTheFormFlushesThePendingUpdateAndFocusesTheControl)
{
    Build([](vyn_properties_t *props) {
        vyn_property_t *toggle = vyn_properties_add_bool(props, "toggle", "Toggle");
        vyn_property_set_modified_callback(toggle, RemoveOther);
        vyn_properties_add_text(props, "extra", "Extra", VYN_TEXT_DEFAULT);
    });
    ASSERT_NE(LabelWithText("Extra"), nullptr);

    QCheckBox *box = Find<QCheckBox>();
    ASSERT_NE(box, nullptr);
    // The view is shown so that the rebuilt check box can take focus, which Qt gives only to
    // visible widgets.
    view->show();
    box->click();
    EXPECT_TRUE(vyn_data_get_bool(settings, "toggle"));

    // The pending update is flushed during the rebuild, so exactly one update has run by the
    // second refresh.
    ASSERT_TRUE(WaitFor([this]() { return refreshed == 2; }));
    EXPECT_EQ(g_log.updates, 1) << "the pending update runs during the rebuild";
    EXPECT_EQ(LabelWithText("Extra"), nullptr);
    QCheckBox *rebuilt = Find<QCheckBox>();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->isChecked());
    EXPECT_TRUE(rebuilt->hasFocus());
}

TEST_F(PropertiesViewTest, DeferredListsCallNoCallbackUntilTheOwnerAsks)
{
    // Flag 1 makes the list defer its updates, as UpdatesDeferred confirms.
    Build([](vyn_properties_t *props) {
        vyn_properties_set_flags(props, 1);
        vyn_properties_add_int(props, "n", "Number", 0, 100, 1);
    });
    ASSERT_TRUE(view->UpdatesDeferred());

    QSpinBox *spin = Find<QSpinBox>();
    // The value is written to the settings, but no preview is called for a deferred list.
    spin->setValue(42);
    EXPECT_EQ(vyn_data_get_int(settings, "n"), 42);
    EXPECT_EQ(g_log.previews, 0);

    // Destroying the view calls no update for a deferred list.
    view.reset();
    EXPECT_EQ(g_log.updates, 0) << "deferred lists flush without calling the owner";

    // With a normal list, UpdateSettings calls the update once and passes null old settings.
    Build([](vyn_properties_t *props) { vyn_properties_add_int(props, "n", "Number", 0, 100, 1); });
    view->UpdateSettings();
    EXPECT_EQ(g_log.updates, 1);
    EXPECT_TRUE(g_log.lastOldNull);
}

// Each case stores a value and optionally an autoselect value, then builds a two-item list. "zzz"
// is unknown, so the first item "a" is stored. A stored item that is disabled shows in red. An
// autoselect value shows the AutoSelectFormat text with the stored and the autoselected names.
TEST_F(PropertiesViewTest, ListsStoreTheFirstItemWhenTheValueIsUnknownAndMarkDisabledOrAutoselectedItems)
{
    struct Case {
        const char *stored;
        const char *autoselect;
        bool disable_b;
        const char *expectStored;
        const char *expectText;
        bool red;
    } cases[] = {
        {"zzz", nullptr, false, "a", "Alpha", false},
        {"b", nullptr, true, "b", "Beta", true},
        {"a", "b", false, "a", nullptr, false},
    };

    for (const Case &c : cases) {
        // Settings are replaced per case, so no stored value leaks into the next list.
        settings = VYNData::Adopt(vyn_data_create());
        vyn_data_set_string(settings, "pick", c.stored);
        if (c.autoselect)
            vyn_data_set_autoselect_string(settings, "pick", c.autoselect);
        bool disable_b = c.disable_b;
        Build([disable_b](vyn_properties_t *props) {
            vyn_property_t *list =
                vyn_properties_add_list(props, "pick", "Pick", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
            vyn_property_list_add_string(list, "Alpha", "a");
            vyn_property_list_add_string(list, "Beta", "b");
            // Index 1 is "Beta", the item the second case stores.
            vyn_property_list_item_disable(list, 1, disable_b);
        });

        QComboBox *combo = Find<QComboBox>();
        ASSERT_NE(combo, nullptr);
        EXPECT_STREQ(vyn_data_get_string(settings, "pick"), c.expectStored) << c.stored;
        QString expectText = c.expectText ? QString(c.expectText)
                                          : QTStr("Basic.PropertiesWindow.AutoSelectFormat").arg("Alpha", "Beta");
        EXPECT_EQ(combo->currentText(), expectText);
        QLabel *label = LabelWithText("Pick");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->styleSheet().contains("red"), c.red) << c.stored;
    }
}

TEST_F(PropertiesViewTest, ColoursShowTheirNameWithAlphaOnlyWhereThePropertyHasIt)
{
    // The same stored integer is shown as "#ff0000" for a plain colour and as "#80ff0000" for one
    // with alpha, the top byte 0x80 appearing as the leading pair.
    vyn_data_set_int(settings, "c", 0x800000ff);
    vyn_data_set_int(settings, "ca", 0x800000ff);
    Build([](vyn_properties_t *props) {
        vyn_properties_add_color(props, "c", "Plain");
        vyn_properties_add_color_alpha(props, "ca", "Alpha");
    });
    EXPECT_NE(LabelWithText("#ff0000"), nullptr);
    EXPECT_NE(LabelWithText("#80ff0000"), nullptr);
}

TEST_F(PropertiesViewTest, FloatDecimalsFollowTheStep)
{
    struct Case {
        double step;
        int decimals;
    } cases[] = {{0.001, 3}, {0.0000000001, 8}, {0.5, 2}, {5.0, 2}};
    for (const Case &c : cases) {
        double step = c.step;
        Build([step](vyn_properties_t *props) { vyn_properties_add_float(props, "f", "F", 0.0, 10.0, step); });
        QDoubleSpinBox *spin = Find<QDoubleSpinBox>();
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->decimals(), c.decimals) << c.step;
    }
}

TEST_F(PropertiesViewTest, IntegerSlidersPageByTheStepAndWriteThroughTheSpinBox)
{
    Build([](vyn_properties_t *props) { vyn_properties_add_int_slider(props, "i", "I", 0, 100, 5); });
    QSlider *slider = Find<QSlider>();
    QSpinBox *spin = Find<QSpinBox>();
    ASSERT_NE(slider, nullptr);
    // The page step equals the property's step of 5. Moving the slider writes through the paired
    // spin box into the settings.
    EXPECT_EQ(slider->pageStep(), 5);
    slider->setValue(35);
    EXPECT_EQ(spin->value(), 35);
    EXPECT_EQ(vyn_data_get_int(settings, "i"), 35);
}

TEST_F(PropertiesViewTest, GroupsWriteTheirCheckedStateOrTrue)
{
    vyn_data_set_bool(settings, "chk", false);
    Build([](vyn_properties_t *props) {
        vyn_properties_t *inner = vyn_properties_create();
        vyn_properties_add_bool(inner, "child", "Child");
        vyn_properties_add_group(props, "chk", "Checkable", VYN_GROUP_CHECKABLE, inner);
        vyn_properties_t *inner2 = vyn_properties_create();
        vyn_properties_add_bool(inner2, "child2", "Child 2");
        vyn_properties_add_group(props, "plain", "Plain", VYN_GROUP_NORMAL, inner2);
    });
    QList<QGroupBox *> boxes = Container()->findChildren<QGroupBox *>();
    ASSERT_EQ(boxes.size(), 2);
    // The two boxes are told apart by isCheckable, since findChildren's order is not relied on.
    QGroupBox *chk = boxes[0]->isCheckable() ? boxes[0] : boxes[1];
    QGroupBox *plain = chk == boxes[0] ? boxes[1] : boxes[0];
    EXPECT_FALSE(chk->isChecked());
    chk->setChecked(true);
    EXPECT_TRUE(vyn_data_get_bool(settings, "chk"));
    // A plain group writes true even when toggled off; only a checkable group stores its checked
    // state.
    emit plain->toggled(false);
    EXPECT_TRUE(vyn_data_get_bool(settings, "plain"));
    EXPECT_NE(chk->findChild<QCheckBox *>(), nullptr) << "child rows live inside the box";
}

TEST_F(PropertiesViewTest, PasswordsStartMaskedAndShowOnRequest)
{
    vyn_data_set_string(settings, "pw", "secret");
    Build([](vyn_properties_t *props) { vyn_properties_add_text(props, "pw", "Password", VYN_TEXT_PASSWORD); });
    QLineEdit *edit = Find<QLineEdit>();
    QPushButton *show = Find<QPushButton>();
    ASSERT_TRUE(edit && show);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Show unmasks the edit and its text becomes "Hide".
    show->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(show->text(), QTStr("Hide"));
}

TEST_F(PropertiesViewTest, EditableListsMoveSelectedBlocksAndKeepHiddenEntries)
{
    VYNDataArrayAutoRelease array = vyn_data_array_create();
    // Items 1, 2 and 4 are selected and item 5 is hidden.
    for (int i = 1; i <= 5; i++) {
        VYNDataAutoRelease item = vyn_data_create();
        vyn_data_set_string(item, "value", std::to_string(i).c_str());
        vyn_data_set_bool(item, "selected", i == 1 || i == 2 || i == 4);
        vyn_data_set_bool(item, "hidden", i == 5);
        vyn_data_array_push_back(array, item);
    }
    vyn_data_set_array(settings, "list", array);
    Build([](vyn_properties_t *props) {
        vyn_properties_add_editable_list(props, "list", "List", VYN_EDITABLE_LIST_TYPE_STRINGS, nullptr, nullptr);
    });

    QListWidget *list = Find<QListWidget>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 5);
    EXPECT_TRUE(list->item(4)->isHidden());

    // Moving up keeps the block 1, 2 at the top and lifts 4 above 3, giving 1, 2, 4, 3, 5. The
    // hidden item 5 stays hidden in the last place.
    for (QPushButton *button : Container()->findChildren<QPushButton *>()) {
        if (button->property("themeID").toString() == "upArrowIconSmall")
            button->click();
    }

    VYNDataArrayAutoRelease written = vyn_data_get_array(settings, "list");
    ASSERT_EQ(vyn_data_array_count(written), 5u);
    std::vector<std::string> values;
    std::vector<bool> selected, hidden;
    for (size_t i = 0; i < 5; i++) {
        VYNDataAutoRelease item = vyn_data_array_item(written, i);
        values.push_back(vyn_data_get_string(item, "value"));
        selected.push_back(vyn_data_get_bool(item, "selected"));
        hidden.push_back(vyn_data_get_bool(item, "hidden"));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "4", "3", "5"}));
    EXPECT_EQ(selected, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(hidden, (std::vector<bool>{false, false, false, false, true}));

    // Removing with no selection still rewrites the same array.
    list->clearSelection();
    // An empty array is stored first, so the count of 5 afterwards shows the click rewrote the
    // list from the widget's items.
    VYNDataArrayAutoRelease empty = vyn_data_array_create();
    vyn_data_set_array(settings, "list", empty);
    for (QPushButton *button : Container()->findChildren<QPushButton *>()) {
        if (button->property("themeID").toString() == "removeIconSmall")
            button->click();
    }
    VYNDataArrayAutoRelease rewritten = vyn_data_get_array(settings, "list");
    EXPECT_EQ(vyn_data_array_count(rewritten), 5u);
}

// A new source has no list stored yet (an image slide show just added): the
// row shows an empty list without a warning, and the first entry added
// writes the list.
TEST_F(PropertiesViewTest, AnEditableListWithNothingStoredStartsEmptyWithoutAWarning)
{
    // Every line logged while building must have a level number above LOG_WARNING.
    vyn_test::LogCapture log;
    Build([](vyn_properties_t *props) {
        vyn_properties_add_editable_list(props, "list", "List", VYN_EDITABLE_LIST_TYPE_STRINGS, nullptr, nullptr);
    });
    for (const auto &[level, line] : log.Lines())
        EXPECT_GT(level, LOG_WARNING) << line;

    QListWidget *list = Find<QListWidget>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 0);
    // The item is added to the widget only. Clicking Down on a one-item list writes it to the
    // settings as the first entry.
    list->addItem("first");
    for (QPushButton *button : Container()->findChildren<QPushButton *>()) {
        if (button->property("themeID").toString() == "downArrowIconSmall")
            button->click();
    }
    VYNDataArrayAutoRelease written = vyn_data_get_array(settings, "list");
    ASSERT_EQ(vyn_data_array_count(written), 1u);
    VYNDataAutoRelease item = vyn_data_array_item(written, 0);
    EXPECT_STREQ(vyn_data_get_string(item, "value"), "first");
}

// Adds a frame rate property with the given numerator/denominator ranges and a "match" option.
void AddRates(vyn_properties_t *props, std::vector<std::pair<media_frames_per_second, media_frames_per_second>> ranges)
{
    vyn_property_t *p = vyn_properties_add_frame_rate(props, "fps", "Rate");
    for (auto &r : ranges)
        vyn_property_frame_rate_fps_range_add(p, r.first, r.second);
    vyn_property_frame_rate_option_add(p, "match", "Match Output");
}

TEST_F(PropertiesViewTest, FrameRatesOfferCommonRatesInsideTheRangesAndTheRangeEnds)
{
    // The ranges 10–30 and 50–60 give an empty first entry, then the common rates inside them in
    // descending order. 60, 50, 30 and 10 are also the range ends.
    Build([](vyn_properties_t *props) { AddRates(props, {{{10, 1}, {30, 1}}, {{50, 1}, {60, 1}}}); });
    auto *w = Find<VYNFrameRatePropertyWidget>();
    ASSERT_NE(w, nullptr);
    QStringList texts;
    for (int i = 0; i < w->simpleFPS->count(); i++)
        texts << w->simpleFPS->itemText(i);
    EXPECT_EQ(texts, (QStringList{"", "60", "59.94", "50", "30", "29.97", "25", "24", "23.976", "10"}));
    EXPECT_TRUE(w->warningLabel->styleSheet().contains("red")) << "nothing stored yet";

    // Picking a simple rate stores it and fills the fraction.
    w->modeSelect->setCurrentIndex(0);
    w->simpleFPS->setCurrentIndex(1);
    vyn_data_item_t *item = vyn_data_item_byname(settings, "fps");
    media_frames_per_second fps{};
    const char *option = nullptr;
    ASSERT_TRUE(vyn_data_item_get_frames_per_second(item, &fps, &option));
    vyn_data_item_release(&item);
    EXPECT_EQ(fps.numerator, 60u);
    EXPECT_EQ(fps.denominator, 1u);
    EXPECT_EQ(w->numEdit->value(), 60);
    EXPECT_EQ(w->denEdit->value(), 1);
    // Once a rate is stored, the warning's style sheet is empty.
    EXPECT_TRUE(w->warningLabel->styleSheet().isEmpty());
}

// With one range 30–60: 45/1 lies inside it but is not in the common list, so page 1 (fraction)
// shows without warning. 100/1 lies outside and is also shown on page 1, in red. 30/1 is common,
// so page 0. The "match" option selects page 2.
TEST_F(PropertiesViewTest, StoredFrameRatesChooseTheirMode)
{
    struct Case {
        media_frames_per_second stored;
        const char *option;
        int page;
        bool red;
    } cases[] = {
        {{45, 1}, nullptr, 1, false},
        {{100, 1}, nullptr, 1, true},
        {{30, 1}, nullptr, 0, false},
        {{0, 0}, "match", 2, false},
    };

    for (const Case &c : cases) {
        settings = VYNData::Adopt(vyn_data_create());
        // Creates the "fps" item first, so vyn_data_item_byname returns an item to write the rate
        // into.
        vyn_data_set_obj(settings, "fps", nullptr);
        vyn_data_item_t *item = vyn_data_item_byname(settings, "fps");
        vyn_data_item_set_frames_per_second(&item, c.stored, c.option);
        vyn_data_item_release(&item);

        Build([](vyn_properties_t *props) { AddRates(props, {{{30, 1}, {60, 1}}}); });
        auto *w = Find<VYNFrameRatePropertyWidget>();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->modeDisplay->currentIndex(), c.page) << c.stored.numerator;
        EXPECT_EQ(w->warningLabel->styleSheet().contains("red"), c.red) << c.stored.numerator;
        if (c.page == 1) {
            EXPECT_EQ(w->numEdit->value(), (int)c.stored.numerator);
            EXPECT_EQ(w->denEdit->value(), 1);
        }
    }
}

TEST_F(PropertiesViewTest, ButtonsRunTheEngineCallbackAndRebuildWhenAsked)
{
    // A static, because the capture-less lambda reaches it only through the data pointer passed
    // with the button.
    static int clicks = 0;
    clicks = 0;
    Build([](vyn_properties_t *props) {
        vyn_properties_add_button2(
            props, "b", "Press",
            [](vyn_properties_t *, vyn_property_t *, void *data) {
                (*static_cast<int *>(data))++;
                return true;
            },
            &clicks);
    });
    QPushButton *button = Find<QPushButton>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(clicks, 1);
    // The callback returns true, so the view rebuilds, giving a second refresh, while no setting
    // is written.
    ASSERT_TRUE(WaitFor([this]() { return refreshed == 2; }));
    EXPECT_EQ(g_log.previews, 0) << "a click writes no setting";
}

// In a dialog, Return runs the dialog's default button wherever the focus
// is among the view's buttons: a plug-in's button (also one inside a group),
// Browse, Select color, Select font, an editable list's buttons and a
// password's Show run on a click or the space bar only.
TEST_F(PropertiesViewTest, ReturnOnAButtonOfTheViewRunsTheDialogsDefaultButton)
{
    static int presses = 0;
    presses = 0;
    // The list entry is selected, which leaves the list's Remove button enabled and so among the
    // buttons collected below.
    VYNDataArrayAutoRelease entries = vyn_data_array_create();
    VYNDataAutoRelease entry = vyn_data_create();
    vyn_data_set_string(entry, "value", "one");
    vyn_data_set_bool(entry, "selected", true);
    vyn_data_array_push_back(entries, entry);
    vyn_data_set_array(settings, "list", entries);
    Build([](vyn_properties_t *props) {
        auto press = [](vyn_properties_t *, vyn_property_t *, void *) {
            presses++;
            return false;
        };
        // Both plug-in buttons count presses. presses must stay 0, since Return must never run
        // them.
        vyn_properties_add_button2(props, "reset", "Reset", press, &presses);
        vyn_properties_add_path(props, "file", "File", VYN_PATH_FILE, nullptr, nullptr);
        vyn_properties_add_color(props, "color", "Color");
        vyn_properties_add_font(props, "font", "Font");
        vyn_properties_add_editable_list(props, "list", "List", VYN_EDITABLE_LIST_TYPE_STRINGS, nullptr, nullptr);
        vyn_properties_add_text(props, "pw", "Password", VYN_TEXT_PASSWORD);
        vyn_properties_t *inner = vyn_properties_create();
        vyn_properties_add_button2(inner, "refresh", "Refresh", press, &presses);
        vyn_properties_add_group(props, "group", "Group", VYN_GROUP_NORMAL, inner);
    });
    // The JSON snapshot lets the end of the test check that no button changed any setting.
    const std::string before = vyn_data_get_json(settings);

    // The dialog is declared before giveBack, so the guard runs first at scope exit. The view is
    // then no longer the dialog's child when the dialog is destroyed.
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(view.get());
    auto *ok = new QPushButton("OK", &dialog);
    layout->addWidget(ok);
    ok->setDefault(true);
    // The view stays the fixture's.
    auto giveBack = qScopeGuard([this] { view->setParent(nullptr); });
    ASSERT_TRUE(vyn_test::ShowWithKeyboard(&dialog));

    QList<QPushButton *> buttons;
    for (QPushButton *button : Container()->findChildren<QPushButton *>()) {
        // Only enabled buttons visible within the dialog are pressed, since Return can reach only
        // those.
        if (button->isEnabled() && button->isVisibleTo(&dialog))
            buttons << button;
    }
    QStringList names;
    for (QPushButton *button : buttons)
        names << (button->text().isEmpty() ? button->accessibleName() : button->text());
    for (const QString &expected :
         {QString("Reset"), QString("Refresh"), QTStr("Browse"), QTStr("Basic.PropertiesWindow.SelectColor"),
          QTStr("Basic.PropertiesWindow.SelectFont"), QTStr("Remove"), QTStr("Show")})
        EXPECT_TRUE(names.contains(expected)) << expected.toStdString() << " in " << names.join(", ").toStdString();

    // Whatever such a button would open is closed at once.
    vyn_test::ModalWatcher watcher;
    for (QPushButton *button : buttons) {
        SCOPED_TRACE(names[buttons.indexOf(button)].toStdString());
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QSignalSpy confirmed(ok, &QAbstractButton::clicked);
        // Return on each button must not click it but must click OK once, and OK stays the
        // default.
        ASSERT_TRUE(vyn_test::PressReturnOn(button));
        EXPECT_EQ(clicked.count(), 0);
        EXPECT_EQ(confirmed.count(), 1);
        EXPECT_TRUE(ok->isDefault());
    }
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(vyn_data_get_json(settings), before);
}

// Records the addresses handed to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Registers this object for each listed scheme, so QDesktopServices hands it those URLs
    // through the Open slot; the destructor unregisters them.
    UrlRecorder()
    {
        for (const char *scheme : Schemes)
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~UrlRecorder() override
    {
        for (const char *scheme : Schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;

public slots:
    void Open(const QUrl &url) { urls << url; }

private:
    // file and javascript are included so that any such link handed to the desktop would be
    // recorded.
    static constexpr const char *Schemes[] = {"http", "https", "file", "javascript"};
};

TEST_F(PropertiesViewTest, InfoTextLinksOpenOnlyWebAddressesAndOnlyAfterAsking)
{
    Build([](vyn_properties_t *props) {
        vyn_properties_add_text(props, "note", "See <a href=\"https://example.com/help\">help</a>", VYN_TEXT_INFO);
    });
    QLabel *label = LabelWithText("help");
    ASSERT_NE(label, nullptr);
    // The label does not open links itself; the view handles linkActivated.
    EXPECT_FALSE(label->openExternalLinks()) << "a link does not open by itself";

    UrlRecorder desktop;
    struct Case {
        const char *link;
        QMessageBox::StandardButton answer;
        bool asked;
        bool opened;
    } cases[] = {
        {"file:///etc/passwd", QMessageBox::Yes, false, false},
        {"javascript:alert(1)", QMessageBox::Yes, false, false},
        {"https://example.com/help", QMessageBox::No, true, false},
        {"https://example.com/help", QMessageBox::Yes, true, true},
        {"http://example.com/", QMessageBox::Yes, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        desktop.urls.clear();
        // The watcher answers each message box with the case's button and records its text, which
        // must name the link.
        vyn_test::ModalWatcher watcher([&c](QMessageBox *box) { return box->button(c.answer); });
        emit label->linkActivated(c.link);
        ASSERT_EQ(watcher.Texts().size(), c.asked ? 1 : 0);
        if (c.asked)
            EXPECT_TRUE(watcher.Texts()[0].contains(c.link));
        EXPECT_EQ(desktop.urls, c.opened ? QList<QUrl>{QUrl(c.link)} : QList<QUrl>());
    }
}

TEST(MakeQFontTest, FlagsAndTheSizeLimit)
{
    VYNDataAutoRelease font = vyn_data_create();
    vyn_data_set_string(font, "face", "Sans");
    vyn_data_set_int(font, "size", 72);
    // Flags 1, 2 and 8 give bold, italic and strike-out with no underline.
    vyn_data_set_int(font, "flags", 1 | 2 | 8);

    QFont small;
    small.setPointSize(13);
    // With the limit on, the 72 pt font becomes 28 pt on a 13 pt base font and stays 40 pt on a 40
    // pt one. Without the limit it keeps its own 72 pt.
    MakeQFont(font, small, true);
    EXPECT_EQ(small.pointSize(), 28);
    EXPECT_EQ(small.weight(), QFont::Bold);
    EXPECT_TRUE(small.italic());
    EXPECT_FALSE(small.underline());
    EXPECT_TRUE(small.strikeOut());

    QFont large;
    large.setPointSize(40);
    MakeQFont(font, large, true);
    EXPECT_EQ(large.pointSize(), 40);

    QFont unlimited;
    MakeQFont(font, unlimited, false);
    EXPECT_EQ(unlimited.pointSize(), 72);
}

} // namespace

#include "properties_view_tests.moc"
