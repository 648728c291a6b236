// The filters dialog over real sources and filters inside the main window:
// its lists follow the engine, its commands reach the engine, and its edits
// are undone and redone through the main window's history.

#include <gtest/gtest.h>

#include <QAction>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <core/vyn-test.h>
#include <render/vyn-render.h>
#include <util/config-file.h>
#include <vyn-frontend-api.h>
#include <vyn.hpp>

#include "filter_names.hpp"
#include "log_capture.hpp"
#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "process_until.hpp"
#include "properties/properties_view.hpp"
#include "properties/visibility_item_widget.hpp"
#include "properties/window_basic_filters.hpp"
#include "shell/vyn_app.hpp"
#include "filters_form.hpp"
#include "video_reset.hpp"
#include "x_server_run.hpp"
#include "frame_wait.hpp"

namespace
{

// These input ids differ only in their output flags (video, audio, both, both plus asynchronous),
// so each case of the visibility tests below sees how the dialog's two lists, their label and the
// preview follow those flags.
constexpr const char *VideoInput = "filters_test_video";
constexpr const char *AudioInput = "filters_test_audio";
constexpr const char *AVInput = "filters_test_av";
constexpr const char *AsyncInput = "filters_test_async";

// Registers a bare input of the given flags. create hands back the engine's own source pointer as
// the private data, so the type keeps no state of its own and destroy has nothing to free.
void RegisterInput(const char *id, uint32_t flags)
{
    // Zero-initialising the struct leaves every callback not set below null.
    vyn_source_info info = {};
    info.id = id;
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = flags;
    info.get_name = [](void *) { return "Filters test input"; };
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    info.destroy = [](void *) {};
    vyn_register_source(&info);
}

// Filter types: display names chosen so that byte order differs from a
// case-insensitive order.
struct FilterType {
    // The type id used to create filters of this kind; name is what get_name returns and so the
    // text of the add menus; flags decide the list and menu a filter belongs to.
    const char *id;
    const char *name;
    uint32_t flags;
};
// Sharpen, blur and Crop are plain video, so they fill the effects menu. Compared byte by byte,
// upper-case letters come first: Crop < Sharpen < blur, while a case-insensitive order would give
// blur, Crop, Sharpen. Gain (audio only) and Delay (asynchronous video) fill the other menu. Old
// (deprecated) and Off (capability disabled) show up in no menu in the tests below.
constexpr FilterType FilterTypes[] = {
    {"test_sharpen_filter", "Sharpen", VYN_SOURCE_VIDEO},
    {"test_blur_filter", "blur", VYN_SOURCE_VIDEO},
    {"test_crop_filter", "Crop", VYN_SOURCE_VIDEO},
    {"test_gain_filter", "Gain", VYN_SOURCE_AUDIO},
    {"test_delay_filter", "Delay", VYN_SOURCE_VIDEO | VYN_SOURCE_ASYNC},
    {"test_old_filter", "Old", VYN_SOURCE_VIDEO | VYN_SOURCE_DEPRECATED},
    {"test_off_filter", "Off", VYN_SOURCE_VIDEO | VYN_SOURCE_CAP_DISABLED},
};

// Registers one filter type from the table. A single captureless get_name serves every entry: it
// casts its argument back to the name stored in type_data.
void RegisterFilter(const FilterType &type)
{
    vyn_source_info info = {};
    info.id = type.id;
    info.type = VYN_SOURCE_TYPE_FILTER;
    info.output_flags = type.flags;
    // type_data is a non-const pointer, hence the const_cast. The name is a literal in a constexpr
    // table, so it lives for the whole run and is only read.
    info.type_data = const_cast<char *>(type.name);
    info.get_name = [](void *typeData) { return static_cast<const char *>(typeData); };
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    info.destroy = [](void *) {};
    // Every test filter has one boolean setting, "on". Its checkbox in the properties form is what
    // the settings-burst tests click.
    info.get_properties = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        vyn_properties_add_bool(props, "on", "On");
        return props;
    };
    vyn_register_source(&info);
}

// A source the graphics thread can be held in while it draws the filters
// window's preview: the first size query of an armed draw waits until the
// window either takes its preview off the display or lets the source go.
// Every call that reaches the source after it went is counted.
struct HeldDraw {
    // Guards every field below. Each wait uses changed together with this mutex, so a flag set
    // under it is never missed by a waiter.
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the test to catch the next size or render call. Called clears it, so only one call
    // per arming is held.
    bool armed = false;
    // Tells the test thread that the graphics thread is now inside the held call.
    bool holding = false;
    // Set by the vyn_display_remove_draw_callback wrapper when the dialog removes its own preview
    // callback; it releases a held call.
    bool removing = false;
    // Set from the source's destroy signal. It also releases a held call, and from then on each
    // call is counted.
    bool sourceGone = false;
    // Set by the draw callback added after the preview's, so it means a whole round has been
    // drawn. The held source's destroy waits on it.
    bool roundDone = false;
    // Size and render calls that arrived after sourceGone was set; the X11 test expects none.
    int callsAfterGone = 0;
    // The dialog whose preview removal releases a held call. While it is null the wrapper matches
    // nothing.
    void *window = nullptr;

    // Waits on changed, with the caller's lock held, until condition is true or 30 seconds pass.
    // It returns the condition's value at the end, so false means the wait timed out.
    template <typename Condition> bool WaitFor(std::unique_lock<std::mutex> &lock, Condition condition)
    {
        return changed.wait_for(lock, std::chrono::seconds(30), condition);
    }
    // Sets one flag through a member pointer under the lock and wakes every waiter. For example,
    // Set(&HeldDraw::roundDone) is called from the display callback.
    void Set(bool HeldDraw::*flag)
    {
        std::lock_guard lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }
    // Every size and render call of the held source goes through here. Only an armed call blocks.
    // wait_for releases the mutex while waiting, so the wrapper and the destroy signal can still
    // set the flags that end the wait.
    void Called()
    {
        std::unique_lock lock(mutex);
        // Counted before the armed check, so unarmed calls made after destruction are counted too.
        if (sourceGone)
            callsAfterGone++;
        if (!armed)
            return;
        armed = false;
        holding = true;
        changed.notify_all();
        // The result is ignored. After a timeout the held call simply returns and the graphics
        // thread goes on.
        WaitFor(lock, [this] { return removing || sourceGone; });
    }
};
// One global instance: the engine callbacks are captureless lambdas whose data is the source
// pointer, and the wrapper below has no data of its own, so this is the only state they can share.
HeldDraw held;

// Registered only by the X11 test, after startup, so the other tests never see this type.
constexpr const char *HeldInput = "filters_test_held";

// A video input whose width, height and render callbacks all pass through held.Called. Whichever
// of them the graphics thread reaches first in an armed round is the one that is held.
void RegisterHeldInput()
{
    vyn_source_info info = {};
    info.id = HeldInput;
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = VYN_SOURCE_VIDEO;
    info.get_name = [](void *) { return "Filters test held input"; };
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    // The engine frees the source after this: not before the draw that may
    // still hold it has ended.
    info.destroy = [](void *) {
        // Blocks for up to 30 seconds until the round that may be holding the source has run its
        // last draw callback.
        std::unique_lock lock(held.mutex);
        held.WaitFor(lock, [] { return held.roundDone; });
    };
    // 64 matches the 64 by 64 video that the X11 test resets to.
    info.get_width = [](void *) -> uint32_t {
        held.Called();
        return 64;
    };
    info.get_height = [](void *) -> uint32_t {
        held.Called();
        return 64;
    };
    // Draws nothing. The render only counts and may hold.
    info.video_render = [](void *, gs_effect_t *) { held.Called(); };
    vyn_register_source(&info);
}

} // namespace

// The filters window's removal of its preview, seen on its way to the engine:
// a held draw lets go once the window waits for the display.
extern "C" void vyn_display_remove_draw_callback(vyn_display_t *display,
                                                 void (*draw)(void *param, uint32_t cx, uint32_t cy), void *param)
{
    using Remove = void (*)(vyn_display_t *, void (*)(void *, uint32_t, uint32_t), void *);
    // Looks up the next definition of this symbol after this one, which is the engine's. This lets
    // the test's definition stand in front of the engine's and still forward each call. The static
    // local makes the lookup run once.
    static auto engineRemove = reinterpret_cast<Remove>(dlsym(RTLD_NEXT, "vyn_display_remove_draw_callback"));
    {
        // The flag is set before forwarding. If the engine's removal waits for a draw in progress,
        // a held draw has to be released first, or the two threads would wait on each other.
        std::lock_guard lock(held.mutex);
        // Only the dialog's own removal counts. A null param, or another object's callback, passes
        // straight through.
        if (param && param == held.window) {
            held.removing = true;
            held.changed.notify_all();
        }
    }
    // Forwarded outside the lock, so the graphics thread can still take the mutex in Called while
    // the engine removes the callback.
    engineRemove(display, draw, param);
}

class FiltersDialogTest : public testing::Test
{
protected:
    // Runs before each test. The text lookup also marks whether AppInit has run, so the
    // application starts once per process while the engine starts fresh for every test. A fatal
    // assertion here keeps the test body from running.
    void SetUp() override
    {
        if (!App()->GetTextLookup())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RegisterInput(VideoInput, VYN_SOURCE_VIDEO);
        RegisterInput(AudioInput, VYN_SOURCE_AUDIO);
        RegisterInput(AVInput, VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO);
        RegisterInput(AsyncInput, VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_ASYNC);
        for (const FilterType &type : FilterTypes)
            RegisterFilter(type);
        // Created after all types are registered. SetMainWindow lets App() and the front-end API
        // reach this window; the plugin test depends on that.
        window = std::make_unique<VYNBasic>();
        window->InitVYNCallbacks();
        App()->SetMainWindow(window.get());
    }

    // The window and its dialogs go first. Then posted events and deferred deletions are flushed,
    // so widgets that hold source references are really gone. The test's own references are
    // dropped last, just before the engine shuts down.
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents();
        // deleteLater requests are delivered here only because their event type is asked for.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sources.clear();
        vyn_shutdown();
    }

    // The reference from vyn_source_create is adopted, not added to, and kept in sources until
    // TearDown. The returned raw pointer stays valid as long as that vector holds it.
    vyn_source_t *NewSource(const char *type, const char *name)
    {
        sources.push_back(VYNSource::Adopt(vyn_source_create(type, name, nullptr, nullptr)));
        return sources.back();
    }

    // The auto-release reference is dropped on return, so afterwards the source's filter list
    // holds the filter. Removing it through the engine therefore frees it unless something else
    // still holds it.
    static void AddFilter(vyn_source_t *source, const char *type, const char *name)
    {
        VYNSourceAutoRelease filter = vyn_source_create(type, name, nullptr, nullptr);
        vyn_source_filter_add(source, filter);
    }

    // Goes through the main window, as the UI does, and returns the dialog the window now tracks.
    VYNBasicFilters *Open(vyn_source_t *source)
    {
        window->OpenFilters(VYNSource(source));
        return window->filtersDialog;
    }

    // These helpers reach into the dialog's members, so tests drive the same paths its buttons,
    // menus and focus handling use.
    static Ui_VYNBasicFilters *Form(VYNBasicFilters *dialog) { return dialog->form.get(); }
    static VYNPropertiesView *View(VYNBasicFilters *dialog) { return dialog->propertiesView; }
    static QMenu *AddMenu(VYNBasicFilters *dialog, bool async) { return dialog->CreateAddFilterPopupMenu(async); }
    static void AddNew(VYNBasicFilters *dialog, const char *id) { dialog->AddNewFilter(id); }
    static bool RenameActive(VYNBasicFilters *dialog) { return dialog->renameActive; }
    static void SetAsyncListFocused(VYNBasicFilters *dialog, bool async) { dialog->asyncListFocused = async; }

    // Names are read from the VYNSource stored under Qt::UserRole, not from the item text. A row
    // shows its name in its row widget, and the rename test expects the item text to be empty.
    static std::vector<std::string> Rows(QListWidget *list)
    {
        std::vector<std::string> names;
        for (int i = 0; i < list->count(); i++) {
            VYNSource filter = list->item(i)->data(Qt::UserRole).value<VYNSource>();
            names.push_back(vyn_source_get_name(filter));
        }
        return names;
    }

    // The engine's own order, compared against Rows to show that a list follows the engine.
    static std::vector<std::string> EngineOrder(vyn_source_t *source) { return vyn_test::FilterNames(source); }

    // Adopts the new reference returned by the lookup. The result is null when no filter has that
    // name.
    static VYNSource Filter(vyn_source_t *source, const char *name)
    {
        return VYNSource::Adopt(vyn_source_get_filter_by_name(source, name));
    }

    // The filter whose settings the form edits, or null without a form or once the object is gone.
    // The temporary strong reference is dropped on return, so the pointer is only for comparison
    // while the source still holds the filter.
    static vyn_source_t *ShownFilter(VYNBasicFilters *dialog)
    {
        if (!dialog->propertiesView)
            return nullptr;
        VYNObjectAutoRelease shown = dialog->propertiesView->GetObjectRef();
        return reinterpret_cast<vyn_source_t *>(shown.Get());
    }

    // Null while the rename editor replaces the row widget, and when the widget is not a
    // VisibilityItemWidget.
    static VisibilityItemWidget *RowWidget(QListWidget *list, int row)
    {
        return qobject_cast<VisibilityItemWidget *>(list->itemWidget(list->item(row)));
    }

    // Looked up by object name each time, so it reads the action's current state.
    bool UndoEnabled() const { return window->findChild<QAction *>("actionMainUndo")->isEnabled(); }
    QString UndoText() const { return window->findChild<QAction *>("actionMainUndo")->text(); }

    // Answers name prompts with the given texts in turn, noting the text each
    // prompt offered; message boxes are closed with their default button.
    struct NamePrompts {
        // The texts to type, in order. offered keeps the text each prompt started with; next
        // counts the prompts answered. Answer returns false, and leaves the dialog to the watcher,
        // when the dialog has no line edit or the answers have run out.
        std::vector<QString> answers;
        std::vector<QString> offered;
        size_t next = 0;

        bool Answer(QDialog *dialog)
        {
            QLineEdit *edit = dialog->findChild<QLineEdit *>();
            if (!edit || next >= answers.size())
                return false;
            offered.push_back(edit->text());
            edit->setText(answers[next++]);
            dialog->accept();
            return true;
        }
    };

    std::unique_ptr<VYNBasic> window;
    // Destroyed after the window in TearDown, so the dialogs let go of these sources before the
    // test does.
    std::vector<VYNSource> sources;
};

// For example, AudioInput shows only the async list, labelled as audio filters, with no separator
// and no preview, and its right side gets a top margin of 13 instead of 0.
TEST_F(FiltersDialogTest, TheListsAndPreviewFollowTheSourceOutputFlags)
{
    struct Case {
        const char *type;
        bool asyncShown;
        bool effectShown;
        const char *asyncLabel;
        bool previewShown;
    } cases[] = {
        {VideoInput, false, true, "Basic.Filters.AsyncFilters", true},
        {AudioInput, true, false, "Basic.Filters.AudioFilters", false},
        {AVInput, true, true, "Basic.Filters.AudioFilters", true},
        {AsyncInput, true, true, "Basic.Filters.AsyncFilters", true},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        VYNBasicFilters *dialog = Open(NewSource(c.type, c.type));
        ASSERT_NE(dialog, nullptr);
        Ui_VYNBasicFilters *form = Form(dialog);
        EXPECT_EQ(!form->asyncWidget->isHidden(), c.asyncShown);
        EXPECT_EQ(!form->effectWidget->isHidden(), c.effectShown);
        // The separator is shown only when both lists are.
        EXPECT_EQ(form->separatorLine->isHidden(), !(c.asyncShown && c.effectShown));
        EXPECT_EQ(form->asyncLabel->text(), QTStr(c.asyncLabel));
        EXPECT_EQ(!form->preview->isHidden(), c.previewShown);
        EXPECT_EQ(form->rightLayout->contentsMargins().top(), c.previewShown ? 0 : 13);

        // No filters: no form and a fixed splitter.
        EXPECT_TRUE(form->propertiesFrame->isHidden());
        // Every splitter handle is disabled while the form is hidden, so the empty space cannot be
        // resized.
        for (int i = 0; i < form->rightLayout->count(); i++)
            EXPECT_FALSE(form->rightLayout->handle(i)->isEnabled());
    }
}

// Delay can run on asynchronous video, so it goes to the async list even though it was added
// between the two effects. That first async row is the one selected on opening.
TEST_F(FiltersDialogTest, OpeningSelectsTheFirstAsyncRowAndTheListsFollowTheEngine)
{
    vyn_source_t *source = NewSource(AsyncInput, "Camera");
    AddFilter(source, "test_sharpen_filter", "Sharpen");
    AddFilter(source, "test_delay_filter", "Delay");
    AddFilter(source, "test_crop_filter", "Crop");

    VYNBasicFilters *dialog = Open(source);
    ASSERT_NE(dialog, nullptr);
    Ui_VYNBasicFilters *form = Form(dialog);
    EXPECT_EQ(dialog->windowTitle(), QTStr("Basic.Filters.Title").arg("Camera"));
    EXPECT_EQ(Rows(form->asyncFilters), std::vector<std::string>{"Delay"});
    EXPECT_EQ(Rows(form->effectFilters), (std::vector<std::string>{"Sharpen", "Crop"}));
    EXPECT_EQ(form->asyncFilters->currentRow(), 0);
    EXPECT_EQ(ShownFilter(dialog), Filter(source, "Delay").Get());
    EXPECT_FALSE(form->propertiesFrame->isHidden());
    EXPECT_TRUE(form->rightLayout->handle(1)->isEnabled());

    // A filter added elsewhere gets a row and becomes current.
    AddFilter(source, "test_blur_filter", "Blur");
    // Checked without processing events, so the dialog updates during the engine call itself.
    EXPECT_EQ(Rows(form->effectFilters), (std::vector<std::string>{"Sharpen", "Crop", "Blur"}));
    EXPECT_EQ(form->effectFilters->currentRow(), 2);
    EXPECT_EQ(ShownFilter(dialog), Filter(source, "Blur").Get());

    // Reordering follows the engine, the current row moving with its filter.
    VYNSource blur = Filter(source, "Blur");
    vyn_source_filter_set_order(source, blur, VYN_ORDER_MOVE_TOP);
    EXPECT_EQ(Rows(form->effectFilters), (std::vector<std::string>{"Blur", "Sharpen", "Crop"}));
    EXPECT_EQ(form->effectFilters->currentRow(), 0);
    EXPECT_EQ(ShownFilter(dialog), blur.Get());
    // The moved row is rebuilt, so it needs a widget of its own again.
    EXPECT_NE(RowWidget(form->effectFilters, 0), nullptr) << "a moved row gets a new row widget";

    // A filter removed elsewhere loses its row, with a log line.
    vyn_test::LogCapture log;
    vyn_source_filter_remove(source, Filter(source, "Sharpen"));
    EXPECT_EQ(Rows(form->effectFilters), (std::vector<std::string>{"Blur", "Crop"}));
    EXPECT_TRUE(log.Contains("User removed filter 'Sharpen' (test_sharpen_filter) from source 'Camera'"));

    // Selecting the row already shown keeps the form; another replaces it.
    VYNPropertiesView *view = View(dialog);
    // The shown row is already current: the view pointer stays the same, so the form is not
    // rebuilt.
    dialog->on_effectFilters_GotFocus();
    EXPECT_EQ(View(dialog), view);
    form->effectFilters->setCurrentRow(1);
    EXPECT_NE(View(dialog), view);
    EXPECT_EQ(ShownFilter(dialog), Filter(source, "Crop").Get());
}

TEST_F(FiltersDialogTest, MoveButtonsAskTheEngineAndRowsMoveOnlyWithIt)
{
    vyn_source_t *source = NewSource(VideoInput, "Screen");
    AddFilter(source, "test_sharpen_filter", "A");
    AddFilter(source, "test_sharpen_filter", "B");
    VYNBasicFilters *dialog = Open(source);
    Ui_VYNBasicFilters *form = Form(dialog);
    form->effectFilters->setCurrentRow(0);

    int reorders = 0;
    // Counts the source's reorder signals while counter lives. This shows whether a button reached
    // the engine at all.
    VYNSignal counter(
        vyn_source_get_signal_handler(source), "reorder_filters",
        [](void *data, calldata_t *) { ++*static_cast<int *>(data); }, &reorders);

    dialog->on_moveEffectFilterUp_clicked();
    EXPECT_EQ(reorders, 0) << "the first row cannot go further up";
    EXPECT_EQ(Rows(form->effectFilters), (std::vector<std::string>{"A", "B"}));

    dialog->on_moveEffectFilterDown_clicked();
    EXPECT_EQ(reorders, 1);
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Rows(form->effectFilters), (std::vector<std::string>{"B", "A"}));
    // The current row moves down with A, as a row that follows its filter.
    EXPECT_EQ(form->effectFilters->currentRow(), 1);

    // Ctrl+Up acts on the list that has the focus, and only then.
    form->effectFilters->clearFocus();
    // With the focus cleared from both lists the action does nothing, though a row is current.
    dialog->on_actionMoveUp_triggered();
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"B", "A"}));
}

TEST_F(FiltersDialogTest, AddMenusListOnlyFittingTypesInByteOrder)
{
    // Deletes each menu it is given; a null menu gives an empty list, and deleting null does
    // nothing.
    auto texts = [](QMenu *menu) {
        std::vector<std::string> names;
        if (menu)
            for (QAction *action : menu->actions())
                names.push_back(action->text().toStdString());
        delete menu;
        return names;
    };

    VYNBasicFilters *dialog = Open(NewSource(AVInput, "Camera"));
    // An audio-and-video source: the plain video types go to the effects menu in byte order; Delay
    // and Gain go to the async menu.
    EXPECT_EQ(texts(AddMenu(dialog, false)), (std::vector<std::string>{"Crop", "Sharpen", "blur"}));
    EXPECT_EQ(texts(AddMenu(dialog, true)), (std::vector<std::string>{"Delay", "Gain"}));

    // A source without audio gets no audio-only type; with neither audio nor
    // asynchronous video no type fits and there is no menu.
    dialog = Open(NewSource(VideoInput, "Screen"));
    EXPECT_EQ(AddMenu(dialog, true), nullptr);

    dialog = Open(NewSource(AudioInput, "Mic"));
    // The effects menu still lists the video types for a source without video. Only the async menu
    // is filtered by the source's flags here.
    EXPECT_EQ(texts(AddMenu(dialog, true)), std::vector<std::string>{"Gain"});
    EXPECT_EQ(texts(AddMenu(dialog, false)), (std::vector<std::string>{"Crop", "Sharpen", "blur"}));
}

// With Sharpen and Sharpen 2 present, every prompt proposes Sharpen 3. "   " is refused as blank,
// Sharpen as taken, and Crisp is added. The add is recorded in Scene A, and its undo returns there
// from Scene B.
TEST_F(FiltersDialogTest, AddingProposesAFreeNameAndIsUndoneInItsScene)
{
    VYNSceneAutoRelease sceneA = vyn_scene_create("Scene A");
    VYNSceneAutoRelease sceneB = vyn_scene_create("Scene B");
    // Lets the window handle the events posted for the new scenes before one of them is made
    // current.
    QCoreApplication::sendPostedEvents();
    window->SetCurrentScene(VYNSource(vyn_scene_get_source(sceneA)), true);

    vyn_source_t *source = NewSource(VideoInput, "Screen");
    AddFilter(source, "test_sharpen_filter", "Sharpen");
    AddFilter(source, "test_sharpen_filter", "Sharpen 2");
    VYNBasicFilters *dialog = Open(source);
    Ui_VYNBasicFilters *form = Form(dialog);

    // An empty name and a used one are refused; each retry proposes afresh.
    NamePrompts prompts{{"   ", "Sharpen", "Crisp"}};
    vyn_test::LogCapture log;
    {
        vyn_test::ModalWatcher watcher(nullptr, [&](QDialog *d) { return prompts.Answer(d); });
        AddNew(dialog, "test_sharpen_filter");
        EXPECT_EQ(watcher.Titles(), (QStringList{QTStr("NoNameEntered.Title"), QTStr("NameExists.Title")}));
    }
    // Three prompts, each offering the same free name again.
    EXPECT_EQ(prompts.offered, (std::vector<QString>{"Sharpen 3", "Sharpen 3", "Sharpen 3"}));
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"Sharpen", "Sharpen 2", "Crisp"}));
    EXPECT_EQ(form->effectFilters->currentRow(), 2);
    EXPECT_TRUE(log.Contains("User added filter 'Crisp' (test_sharpen_filter) to source 'Screen'"));
    EXPECT_EQ(UndoText(), QTStr("Undo.Item.Undo").arg(QTStr("Undo.Add").arg("Crisp")));

    window->SetCurrentScene(VYNSource(vyn_scene_get_source(sceneB)), true);
    window->UndoStack().undo();
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"Sharpen", "Sharpen 2"}));
    EXPECT_EQ(Rows(form->effectFilters), (std::vector<std::string>{"Sharpen", "Sharpen 2"}));
    // Undoing switched the current scene back to the one the add was made in.
    EXPECT_EQ(window->GetCurrentSceneSource().Get(), vyn_scene_get_source(sceneA));

    window->UndoStack().redo();
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"Sharpen", "Sharpen 2", "Crisp"}));
    EXPECT_EQ(Rows(form->effectFilters), (std::vector<std::string>{"Sharpen", "Sharpen 2", "Crisp"}));

    // The scenes are removed through the engine; the auto-release references only drop the test's
    // own.
    vyn_source_remove(vyn_scene_get_source(sceneA));
    vyn_source_remove(vyn_scene_get_source(sceneB));
}

// For every source with sound, an audio filter is listed in the async list, whose label then reads
// as audio filters. Adding, moving, pasting and removing all act on that list and leave the
// effects list empty.
TEST_F(FiltersDialogTest, AudioFiltersAreListedWithTheAudioFiltersOfEverySourceWithSound)
{
    for (const char *type : {AudioInput, AVInput, AsyncInput}) {
        SCOPED_TRACE(type);
        vyn_source_t *source = NewSource(type, type);
        AddFilter(source, "test_gain_filter", "Boost");
        VYNBasicFilters *dialog = Open(source);
        Ui_VYNBasicFilters *form = Form(dialog);
        EXPECT_EQ(Rows(form->asyncFilters), std::vector<std::string>{"Boost"}) << "on opening";
        EXPECT_TRUE(Rows(form->effectFilters).empty());
        EXPECT_EQ(ShownFilter(dialog), Filter(source, "Boost").Get());

        NamePrompts prompts{{"Gain"}};
        {
            vyn_test::ModalWatcher watcher(nullptr, [&](QDialog *d) { return prompts.Answer(d); });
            AddNew(dialog, "test_gain_filter");
        }
        EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"Boost", "Gain"}));
        EXPECT_EQ(Rows(form->asyncFilters), (std::vector<std::string>{"Boost", "Gain"})) << "when added";
        EXPECT_TRUE(Rows(form->effectFilters).empty());
        EXPECT_EQ(form->asyncFilters->currentRow(), 1);
        EXPECT_EQ(ShownFilter(dialog), Filter(source, "Gain").Get());

        // Reordering moves the rows of the list that shows them.
        dialog->on_moveAsyncFilterUp_clicked();
        EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"Gain", "Boost"}));
        EXPECT_EQ(Rows(form->asyncFilters), (std::vector<std::string>{"Gain", "Boost"}));
        EXPECT_EQ(form->asyncFilters->currentRow(), 0);

        // Copied from the audio list, pasted next to itself.
        dialog->on_asyncFilters_GotFocus();
        dialog->CopyFilter();
        // The paste lands after the existing filters and takes the next free name, Gain 2.
        dialog->PasteFilter();
        EXPECT_EQ(Rows(form->asyncFilters), (std::vector<std::string>{"Gain", "Boost", "Gain 2"}));
        EXPECT_TRUE(Rows(form->effectFilters).empty());

        form->asyncFilters->setCurrentRow(0);
        {
            // Picks the button whose text is the translated Yes. If no button matches, it returns
            // null.
            vyn_test::ModalWatcher watcher([](QMessageBox *box) -> QAbstractButton * {
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == QTStr("Yes"))
                        return button;
                return nullptr;
            });
            // Row 0 is Gain, so after the removal Boost and Gain 2 remain, in engine order.
            dialog->on_removeAsyncFilter_clicked();
        }
        EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"Boost", "Gain 2"}));
        EXPECT_EQ(Rows(form->asyncFilters), (std::vector<std::string>{"Boost", "Gain 2"})) << "when removed";
    }
}

// Source creation is forced to fail. The one answered prompt yields no filter, and no history
// entry is made whose undo would have nothing to remove.
TEST_F(FiltersDialogTest, AFilterThatCannotBeCreatedAddsAndRecordsNothing)
{
    vyn_source_t *source = NewSource(VideoInput, "Screen");
    VYNBasicFilters *dialog = Open(source);

    NamePrompts prompts{{"Broken"}};
    vyn_test::ModalWatcher watcher(nullptr, [&](QDialog *d) { return prompts.Answer(d); });
    vyn_test_set_fail(VYN_TEST_FAIL_SOURCE_CREATE, true);
    AddNew(dialog, "test_sharpen_filter");
    // Failure is switched off right after the single add, so the rest of the test creates objects
    // normally.
    vyn_test_set_fail(VYN_TEST_FAIL_SOURCE_CREATE, false);

    EXPECT_EQ(prompts.next, 1u);
    EXPECT_TRUE(EngineOrder(source).empty());
    EXPECT_FALSE(UndoEnabled()) << "no entry whose undo would remove nothing";
}

TEST_F(FiltersDialogTest, RemovingAsksFirstAndUndoRestoresTheSavedFilter)
{
    vyn_source_t *source = NewSource(VideoInput, "Screen");
    AddFilter(source, "test_sharpen_filter", "Keep");
    AddFilter(source, "test_crop_filter", "Trim");
    VYNSource trim = Filter(source, "Trim");
    {
        // A setting and a disabled state are given before the dialog opens, so the test can see
        // that undo brings back the whole saved filter, not a fresh one.
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_int(settings, "left", 12);
        vyn_source_update(trim, settings);
        vyn_source_set_enabled(trim, false);
    }
    // Drops the test's reference. The source then holds Trim alone, and the weak reference below
    // can tell whether anything else keeps it alive.
    trim = nullptr;

    VYNBasicFilters *dialog = Open(source);
    Ui_VYNBasicFilters *form = Form(dialog);
    form->effectFilters->setCurrentRow(1);

    // Builds a message-box handler that presses the button with the given text, or null if none
    // matches.
    auto pressing = [](const QString &text) {
        return [text](QMessageBox *box) -> QAbstractButton * {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == text)
                    return button;
            return nullptr;
        };
    };

    {
        vyn_test::ModalWatcher watcher(pressing(QTStr("No")));
        dialog->on_removeEffectFilter_clicked();
        // The confirmation names the filter. Answering No leaves the engine untouched and records
        // nothing.
        EXPECT_EQ(watcher.Texts(), QStringList{QTStr("ConfirmRemove.Text").arg("Trim")});
    }
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"Keep", "Trim"}));
    EXPECT_FALSE(UndoEnabled());

    VYNWeakSource removed = VYNGetWeakRef(Filter(source, "Trim"));
    {
        vyn_test::ModalWatcher watcher(pressing(QTStr("Yes")));
        dialog->on_removeEffectFilter_clicked();
    }
    EXPECT_EQ(EngineOrder(source), std::vector<std::string>{"Keep"});
    EXPECT_EQ(Rows(form->effectFilters), std::vector<std::string>{"Keep"});
    EXPECT_FALSE(VYNGetStrongRef(removed)) << "the removal lets go of the filter";

    window->UndoStack().undo();
    ASSERT_EQ(EngineOrder(source), (std::vector<std::string>{"Keep", "Trim"}));
    EXPECT_EQ(Rows(form->effectFilters), (std::vector<std::string>{"Keep", "Trim"}));
    VYNSource restored = Filter(source, "Trim");
    VYNDataAutoRelease settings = vyn_source_get_settings(restored);
    EXPECT_EQ(vyn_data_get_int(settings, "left"), 12);
    EXPECT_FALSE(vyn_source_enabled(restored));
    // The restored row's checkbox follows the restored disabled state.
    EXPECT_FALSE(RowWidget(form->effectFilters, 1)->findChild<QCheckBox *>()->isChecked());
    // removed now points at the restored filter, a different object, so the redo below must free
    // that one too.
    removed = VYNGetWeakRef(restored);
    restored = nullptr;

    window->UndoStack().redo();
    EXPECT_EQ(EngineOrder(source), std::vector<std::string>{"Keep"});
    EXPECT_FALSE(VYNGetStrongRef(removed)) << "the redone removal lets go of the filter";
}

// Renaming in place: the editor replaces the row widget and starts with the current name. Return
// commits it; the name is trimmed and checked, and an accepted rename is recorded in the history.
TEST_F(FiltersDialogTest, RenamingInPlaceChecksTheNameAndIsUndone)
{
    vyn_source_t *source = NewSource(VideoInput, "Screen");
    AddFilter(source, "test_sharpen_filter", "A");
    AddFilter(source, "test_sharpen_filter", "Other");
    VYNBasicFilters *dialog = Open(source);
    Ui_VYNBasicFilters *form = Form(dialog);
    form->effectFilters->setCurrentRow(0);

    // With no handlers it records the titles of the message boxes shown while it lives. The same
    // name raises none, so only two titles are expected for three tries.
    vyn_test::ModalWatcher watcher;
    auto rename = [&](const QString &text) {
        dialog->RenameEffectFilter();
        EXPECT_TRUE(RenameActive(dialog));
        EXPECT_EQ(RowWidget(form->effectFilters, 0), nullptr) << "the editor replaces the row widget";
        // The editor of this edit; a closed one may linger until deleted.
        auto *editor = qobject_cast<QLineEdit *>(form->effectFilters->indexWidget(form->effectFilters->currentIndex()));
        if (!editor)
            return false;
        EXPECT_EQ(editor->text(), QString::fromStdString(Rows(form->effectFilters)[0])) << "it starts with the name";
        editor->setText(text);
        // Straight to the editor: which widget holds the focus depends on
        // window activation, which tests cannot rely on.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &press);
        EXPECT_TRUE(vyn_test::ProcessUntil([&] { return !RenameActive(dialog); })) << "the editor commits";
        EXPECT_NE(RowWidget(form->effectFilters, 0), nullptr);
        EXPECT_TRUE(form->effectFilters->item(0)->text().isEmpty());
        // The closed editor is really deleted, so the next rename finds its own editor at this
        // index.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    };

    // The same name, a name in use and a blank name change nothing.
    for (const QString &text : {QString("A"), QString("Other"), QString("  ")}) {
        ASSERT_TRUE(rename(text));
        EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"A", "Other"}));
    }
    EXPECT_EQ(watcher.Titles(), (QStringList{QTStr("NameExists.Title"), QTStr("NoNameEntered.Title")}));
    EXPECT_FALSE(UndoEnabled());

    vyn_test::LogCapture log;
    // The spaces are trimmed, so the filter becomes B.
    ASSERT_TRUE(rename(" B "));
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"B", "Other"}));
    EXPECT_TRUE(log.Contains("User renamed filter 'A' on source 'Screen' to 'B'"));
    EXPECT_EQ(RowWidget(form->effectFilters, 0)->findChild<QLabel *>()->text(), "B");

    window->UndoStack().undo();
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"A", "Other"}));
    EXPECT_EQ(RowWidget(form->effectFilters, 0)->findChild<QLabel *>()->text(), "A") << "the row follows the engine";
    window->UndoStack().redo();
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"B", "Other"}));
}

// Duplicating proposes the next free name, Sharp 2, copies the disabled state to the copy, logs
// both names, and records nothing in the history.
TEST_F(FiltersDialogTest, DuplicatingCopiesTheEnabledStateWithoutUndo)
{
    vyn_source_t *source = NewSource(VideoInput, "Screen");
    AddFilter(source, "test_sharpen_filter", "Sharp");
    vyn_source_set_enabled(Filter(source, "Sharp"), false);
    VYNBasicFilters *dialog = Open(source);
    Form(dialog)->effectFilters->setCurrentRow(0);

    NamePrompts prompts{{"Sharp copy"}};
    vyn_test::LogCapture log;
    {
        vyn_test::ModalWatcher watcher(nullptr, [&](QDialog *d) { return prompts.Answer(d); });
        dialog->DuplicateEffectFilter();
    }
    EXPECT_EQ(prompts.offered, std::vector<QString>{"Sharp 2"});
    EXPECT_EQ(EngineOrder(source), (std::vector<std::string>{"Sharp", "Sharp copy"}));
    EXPECT_FALSE(vyn_source_enabled(Filter(source, "Sharp copy")));
    EXPECT_TRUE(
        log.Contains("User duplicated filter 'Sharp copy' (test_sharpen_filter) from 'Sharp' to source 'Screen'"));
    EXPECT_FALSE(UndoEnabled());
}

// The row's checkbox and label follow the engine, and the checkbox drives the engine: a click, or
// the accessibility toggle, each sends one enable signal. A change made by the engine sends none
// back.
TEST_F(FiltersDialogTest, RowWidgetsFollowTheEnabledStateAndTheName)
{
    vyn_source_t *source = NewSource(VideoInput, "Screen");
    AddFilter(source, "test_sharpen_filter", "Sharp");
    VYNBasicFilters *dialog = Open(source);
    VisibilityItemWidget *row = RowWidget(Form(dialog)->effectFilters, 0);
    ASSERT_NE(row, nullptr);
    QCheckBox *box = row->findChild<QCheckBox *>();
    QLabel *label = row->findChild<QLabel *>();
    VYNSource filter = Filter(source, "Sharp");
    EXPECT_TRUE(box->isChecked());

    int enables = 0;
    VYNSignal counter(
        vyn_source_get_signal_handler(filter), "enable", [](void *data, calldata_t *) { ++*static_cast<int *>(data); },
        &enables);

    box->click();
    EXPECT_FALSE(vyn_source_enabled(filter));
    EXPECT_EQ(enables, 1);

    vyn_source_set_enabled(filter, true);
    EXPECT_TRUE(box->isChecked());
    // The second signal comes from the engine call itself; ticking the box adds none.
    EXPECT_EQ(enables, 2) << "ticking the box from the engine sends nothing back";

    // A screen reader toggles the box through its accessibility action,
    // without a click: the filter follows all the same.
    QAccessible::queryAccessibleInterface(box)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(vyn_source_enabled(filter));
    EXPECT_EQ(enables, 3);
    vyn_source_set_enabled(filter, true);
    EXPECT_EQ(enables, 4);

    vyn_source_set_name(filter, "Sharper");
    EXPECT_EQ(label->text(), "Sharper");
    EXPECT_FALSE(UndoEnabled()) << "enabling is not recorded";

    // Colours change only when the pair (active, selected) changes.
    row->SetColor(QColor("#112233"), true, true);
    // The first call for the pair (true, true) applies the colour.
    EXPECT_EQ(label->styleSheet(), "color: #112233;");
    row->SetColor(QColor("#445566"), true, true);
    // Same pair, new colour: nothing changes.
    EXPECT_EQ(label->styleSheet(), "color: #112233;");
    row->SetColor(QColor("#445566"), false, true);
    EXPECT_EQ(label->styleSheet(), "color: #445566;");
    EXPECT_EQ(box->palette().color(QPalette::Inactive, QPalette::WindowText), QColor("#445566"));
}

// Each click reaches the settings at once, but the history gets one entry only when the burst
// ends. Its undo restores the whole settings object as it was before the burst, so keys added
// later are removed too.
TEST_F(FiltersDialogTest, ASettingsBurstIsOneUndoEntryThatRestoresTheWholeSettings)
{
    vyn_source_t *source = NewSource(VideoInput, "Screen");
    AddFilter(source, "test_sharpen_filter", "Sharp");
    VYNBasicFilters *dialog = Open(source);
    ASSERT_NE(View(dialog), nullptr);
    QCheckBox *on = nullptr;
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return (on = View(dialog)->findChild<QCheckBox *>()); }));

    VYNSource filter = Filter(source, "Sharp");
    VYNDataAutoRelease settings = vyn_source_get_settings(filter);

    on->click();
    // settings is the filter's own settings object, so the view's change shows here without any
    // event processing.
    EXPECT_TRUE(vyn_data_get_bool(settings, "on")) << "applied at once";
    EXPECT_FALSE(UndoEnabled()) << "the history waits for the end of the burst";
    on->click();
    on->click();
    // The entry appears only after events run, once the burst has ended.
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return UndoEnabled(); }));
    EXPECT_EQ(UndoText(), QTStr("Undo.Item.Undo").arg(QTStr("Undo.Filters").arg("Sharp")));

    // A key that appeared after the change is gone after undo.
    vyn_data_set_int(settings, "later", 5);
    window->UndoStack().undo();
    EXPECT_FALSE(vyn_data_has_user_value(settings, "on"));
    EXPECT_FALSE(vyn_data_has_user_value(settings, "later"));
    EXPECT_FALSE(UndoEnabled()) << "one entry for the whole burst";

    window->UndoStack().redo();
    EXPECT_TRUE(vyn_data_get_bool(settings, "on"));
}

// The filter is removed while its burst is still open. The ProcessUntil loop keeps adding entries
// until one shows up, proving the history no longer waits on the gone filter; only the last text
// is checked.
TEST_F(FiltersDialogTest, AFilterGoneBeforeItsBurstEndsLeavesTheHistoryOpen)
{
    vyn_source_t *source = NewSource(VideoInput, "Screen");
    AddFilter(source, "test_sharpen_filter", "Sharp");
    VYNBasicFilters *dialog = Open(source);
    QCheckBox *on = nullptr;
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return (on = View(dialog)->findChild<QCheckBox *>()); }));
    on->click();
    ASSERT_FALSE(UndoEnabled()) << "the preview holds the history back";

    vyn_source_filter_remove(source, Filter(source, "Sharp"));

    // Once the burst has ended without its filter, later edits are recorded.
    auto nothing = [](const std::string &) {};
    EXPECT_TRUE(vyn_test::ProcessUntil([&] {
        window->UndoStack().add_action("Later", nothing, nothing, "", "");
        return UndoEnabled();
    }));
    EXPECT_EQ(UndoText(), QTStr("Undo.Item.Undo").arg("Later"));
}

TEST_F(FiltersDialogTest, AButtonWhoseObjectIsGoneCallsNoPlugin)
{
    // Static because the plugin's button callback is a captureless lambda and can reach no local.
    static int clicks;
    clicks = 0;
    VYNSource filter = VYNSource::Adopt(vyn_source_create("test_sharpen_filter", "Loose", nullptr, nullptr));
    VYNDataAutoRelease settings = vyn_source_get_settings(filter);
    auto buttonOnly = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        vyn_properties_add_button2(
            props, "press", "Press",
            [](vyn_properties_t *, vyn_property_t *, void *) {
                clicks++;
                return false;
            },
            &clicks);
        return props;
    };
    // The view is built on the filter alone, with no update callback. It keeps only a weak
    // reference to the object, so dropping filter below leaves the button with nothing to call.
    VYNPropertiesView view(VYNData(settings.Get()), reinterpret_cast<vyn_object_t *>(filter.Get()), buttonOnly,
                           nullptr);
    QPushButton *button = nullptr;
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return (button = view.findChild<QPushButton *>()); }));
    button->click();
    EXPECT_EQ(clicks, 1);

    // Drops the last strong reference. settings is a separate reference and does not keep the
    // source alive.
    filter = nullptr;
    button->click();
    EXPECT_EQ(clicks, 1) << "the source is gone";
}

// Restore defaults acts on the selected row of the focused list. The async list of this source has
// no filters, so nothing happens; on the effects list the settings are cleared and the reset is
// recorded with the old values.
TEST_F(FiltersDialogTest, RestoreDefaultsRecordsEmptySettings)
{
    vyn_source_t *source = NewSource(AsyncInput, "Camera");
    AddFilter(source, "test_sharpen_filter", "Sharp");
    VYNSource filter = Filter(source, "Sharp");
    VYNDataAutoRelease settings = vyn_source_get_settings(filter);
    vyn_data_set_bool(settings, "on", true);

    VYNBasicFilters *dialog = Open(source);
    SetAsyncListFocused(dialog, true);
    dialog->ResetFilters();
    EXPECT_FALSE(UndoEnabled()) << "nothing selected in the focused list";

    dialog->on_effectFilters_GotFocus();
    Form(dialog)->buttonBox->button(QDialogButtonBox::RestoreDefaults)->click();
    EXPECT_FALSE(vyn_data_has_user_value(settings, "on"));
    ASSERT_TRUE(UndoEnabled());

    window->UndoStack().undo();
    EXPECT_TRUE(vyn_data_get_bool(settings, "on"));
    window->UndoStack().redo();
    EXPECT_FALSE(vyn_data_has_user_value(settings, "on"));
}

// The copy is kept as a weak reference on the main window, so a paste into another source's dialog
// adds a copy under the next free name, Sharp 2, with an undo entry naming the filter and the
// target.
TEST_F(FiltersDialogTest, CopyAndPasteAFilterOntoAnotherSource)
{
    vyn_source_t *from = NewSource(VideoInput, "From");
    vyn_source_t *to = NewSource(VideoInput, "To");
    AddFilter(from, "test_sharpen_filter", "Sharp");
    AddFilter(to, "test_sharpen_filter", "Sharp");

    VYNBasicFilters *dialog = Open(from);
    dialog->on_effectFilters_GotFocus();
    dialog->CopyFilter();
    EXPECT_TRUE(window->copiedFilter);

    dialog = Open(to);
    dialog->PasteFilter();
    EXPECT_EQ(EngineOrder(to), (std::vector<std::string>{"Sharp", "Sharp 2"}));
    EXPECT_EQ(Rows(Form(dialog)->effectFilters), (std::vector<std::string>{"Sharp", "Sharp 2"}));
    EXPECT_EQ(UndoText(), QTStr("Undo.Item.Undo").arg(QTStr("Undo.Filters.Paste.Single").arg("Sharp", "To")));

    window->UndoStack().undo();
    EXPECT_EQ(EngineOrder(to), std::vector<std::string>{"Sharp"});
    EXPECT_EQ(Rows(Form(dialog)->effectFilters), std::vector<std::string>{"Sharp"});
    window->UndoStack().redo();
    EXPECT_EQ(Rows(Form(dialog)->effectFilters), (std::vector<std::string>{"Sharp", "Sharp 2"}));

    // Once the copied filter is gone, pasting does nothing.
    vyn_source_filter_remove(from, Filter(from, "Sharp"));
    dialog->PasteFilter();
    EXPECT_EQ(EngineOrder(to).size(), 2u);
    EXPECT_TRUE(window->copiedFilter) << "the weak reference stays until the next copy";
}

// Loaded from JSON, so the filter is not checked against the source's flags. It is listed by its
// own kind: Gain goes to the async list of a video source, Sharpen to the effects list of an audio
// source, and Delay to the async list of an audio-and-video source. That list's frame and the
// separator show while it is present.
TEST_F(FiltersDialogTest, AFilterTheSourceCannotRunIsListedByItsKindUntilItIsRemoved)
{
    // Collections written before copies were checked may hold such filters.
    struct Case {
        const char *type;
        const char *filterType;
        bool inAsyncList;
    } cases[] = {
        {VideoInput, "test_gain_filter", true},
        {AudioInput, "test_sharpen_filter", false},
        {AVInput, "test_delay_filter", true},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " holding " + c.filterType);
        // Builds one source with one filter called Stranger, in the layout vyn_load_source reads.
        std::string json = std::string(R"({"id": ")") + c.type + R"(", "name": ")" + c.type +
                           R"(", "filters": [{"id": ")" + c.filterType + R"(", "name": "Stranger"}]})";
        VYNDataAutoRelease data = vyn_data_create_from_json(json.c_str());
        sources.push_back(VYNSource::Adopt(vyn_load_source(data)));
        vyn_source_t *source = sources.back();
        ASSERT_EQ(EngineOrder(source), std::vector<std::string>{"Stranger"});

        VYNBasicFilters *dialog = Open(source);
        Ui_VYNBasicFilters *form = Form(dialog);
        QListWidget *list = c.inAsyncList ? form->asyncFilters : form->effectFilters;
        QWidget *frame = c.inAsyncList ? form->asyncWidget : form->effectWidget;
        EXPECT_FALSE(frame->isHidden());
        EXPECT_FALSE(form->separatorLine->isHidden());
        EXPECT_EQ(Rows(list), std::vector<std::string>{"Stranger"});
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(ShownFilter(dialog), Filter(source, "Stranger").Get());

        // It is not multiplied: duplicating it asks nothing and adds nothing.
        NamePrompts prompts{{"Stranger twin"}};
        {
            vyn_test::ModalWatcher watcher(nullptr, [&](QDialog *d) { return prompts.Answer(d); });
            c.inAsyncList ? dialog->DuplicateAsyncFilter() : dialog->DuplicateEffectFilter();
        }
        EXPECT_TRUE(prompts.offered.empty());
        EXPECT_EQ(EngineOrder(source), std::vector<std::string>{"Stranger"});

        {
            vyn_test::ModalWatcher watcher([](QMessageBox *box) -> QAbstractButton * {
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == QTStr("Yes"))
                        return button;
                return nullptr;
            });
            c.inAsyncList ? dialog->on_removeAsyncFilter_clicked() : dialog->on_removeEffectFilter_clicked();
        }
        EXPECT_TRUE(EngineOrder(source).empty());
        EXPECT_TRUE(Rows(list).empty());
        EXPECT_EQ(ShownFilter(dialog), nullptr);

        // The source has no filters of that kind: their list goes again.
        uint32_t flags = vyn_source_get_output_flags(source);
        // The async list runs on a source with audio or asynchronous video, the effects list on
        // one with video. For example, the video source that held Gain hides its async frame again
        // after the removal.
        bool kindRuns =
            c.inAsyncList ? (flags & (VYN_SOURCE_AUDIO | VYN_SOURCE_ASYNC)) != 0 : (flags & VYN_SOURCE_VIDEO) != 0;
        EXPECT_EQ(frame->isHidden(), !kindRuns);
    }
}

// After each change to either list, the rows that look selected are exactly the row whose settings
// are shown. Removing the shown row moves the form to the remaining row of its list, and an added
// filter becomes the shown one.
TEST_F(FiltersDialogTest, TheSettingsBelowBelongToTheOneSelectedRow)
{
    vyn_source_t *source = NewSource(AsyncInput, "Camera");
    AddFilter(source, "test_delay_filter", "Delay");
    AddFilter(source, "test_delay_filter", "Echo");
    AddFilter(source, "test_sharpen_filter", "Sharpen");
    AddFilter(source, "test_crop_filter", "Crop");
    VYNBasicFilters *dialog = Open(source);
    Ui_VYNBasicFilters *form = Form(dialog);
    // Row rectangles and mouse clicks need a window that is mapped on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    // The filters of the rows that look selected, and the one whose settings
    // are shown.
    auto selected = [&] {
        std::vector<std::string> names;
        for (QListWidget *list : {form->asyncFilters, form->effectFilters})
            for (QListWidgetItem *item : list->selectedItems())
                names.push_back(vyn_source_get_name(item->data(Qt::UserRole).value<VYNSource>()));
        return names;
    };
    auto shown = [&] {
        vyn_source_t *filter = ShownFilter(dialog);
        return filter ? std::vector<std::string>{vyn_source_get_name(filter)} : std::vector<std::string>{};
    };
    auto click = [](QListWidget *list, const QPoint &pos) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    };
    // The centre of a row in viewport coordinates, where the click is sent.
    auto rowCentre = [](QListWidget *list, int row) { return list->visualItemRect(list->item(row)).center(); };

    EXPECT_EQ(shown(), std::vector<std::string>{"Delay"});
    EXPECT_EQ(selected(), shown()) << "on opening";

    click(form->effectFilters, rowCentre(form->effectFilters, 1));
    EXPECT_EQ(shown(), std::vector<std::string>{"Crop"});
    EXPECT_EQ(selected(), shown()) << "after choosing a row of the other list";

    vyn_source_filter_set_order(source, Filter(source, "Echo"), VYN_ORDER_MOVE_TOP);
    EXPECT_EQ(Rows(form->asyncFilters), (std::vector<std::string>{"Echo", "Delay"}));
    EXPECT_EQ(shown(), std::vector<std::string>{"Crop"});
    EXPECT_EQ(selected(), shown()) << "after rows of the other list moved";

    vyn_source_filter_remove(source, Filter(source, "Echo"));
    EXPECT_EQ(shown(), std::vector<std::string>{"Crop"});
    EXPECT_EQ(selected(), shown()) << "after a row of the other list went";

    // A click beside the other list's rows chooses none of them.
    QListWidget *async = form->asyncFilters;
    // A point 20 pixels below the last async row, inside the list but on no row.
    click(async, QPoint(10, async->visualItemRect(async->item(async->count() - 1)).bottom() + 20));
    EXPECT_EQ(shown(), std::vector<std::string>{"Crop"});
    EXPECT_EQ(selected(), shown()) << "after a click beside the rows";

    vyn_source_filter_remove(source, Filter(source, "Crop"));
    // Crop was shown; Sharpen is the row left in its list, so it takes over.
    EXPECT_EQ(shown(), std::vector<std::string>{"Sharpen"});
    EXPECT_EQ(selected(), shown()) << "after the shown row went";

    vyn_source_filter_remove(source, Filter(source, "Sharpen"));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(selected(), shown()) << "after its list emptied";

    click(async, rowCentre(async, 0));
    EXPECT_EQ(shown(), std::vector<std::string>{"Delay"});
    AddFilter(source, "test_blur_filter", "Blur");
    EXPECT_EQ(shown(), std::vector<std::string>{"Blur"});
    EXPECT_EQ(selected(), shown()) << "after a filter was added";

    // The shown filter is in the other list, so emptying the async list leaves it untouched.
    vyn_source_filter_remove(source, Filter(source, "Delay"));
    EXPECT_EQ(shown(), std::vector<std::string>{"Blur"});
    EXPECT_EQ(selected(), shown()) << "after the other list emptied";
}

// The main window keeps at most one filters dialog. Opening another closes the first through a
// deferred delete, and closing it or removing its source deletes it.
TEST_F(FiltersDialogTest, AtMostOneDialogFollowsItsSourceAndClosingDeletesIt)
{
    vyn_source_t *first = NewSource(VideoInput, "First");
    vyn_source_t *second = NewSource(VideoInput, "Second");

    QPointer<VYNBasicFilters> a = Open(first);
    QPointer<VYNBasicFilters> b = Open(second);
    // The dialog replaced by the second open is deleted only when deferred deletes are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull()) << "opening another closes the first";
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(window->findChildren<VYNBasicFilters *>().size(), 1);
    EXPECT_EQ(b->GetSource(), second);

    vyn_source_set_name(second, "Renamed");
    EXPECT_EQ(b->windowTitle(), QTStr("Basic.Filters.Title").arg("Renamed"));

    b->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(window->filtersDialog.isNull());

    // Removing the source closes its dialog.
    b = Open(first);
    // Removing the source closes the dialog through a deferred delete, like a closed window.
    vyn_source_remove(first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
}

TEST_F(FiltersDialogTest, PluginsOpenTheDialogThroughTheFrontEndApi)
{
    vyn_source_t *source = NewSource(VideoInput, "Plugged");
    // The request reaches the main window asynchronously, hence the wait below.
    vyn_frontend_open_source_filters(source);
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return !window->filtersDialog.isNull(); }));
    EXPECT_EQ(window->filtersDialog->GetSource(), source);
    EXPECT_TRUE(window->filtersDialog->isVisible());
}

TEST_F(FiltersDialogTest, TheContextBarButtonAndTheSceneMenuOpenTheDialog)
{
    VYNSceneAutoRelease scene = vyn_scene_create("Scene");
    QCoreApplication::sendPostedEvents();
    window->SetCurrentScene(VYNSource(vyn_scene_get_source(scene)), true);

    // Called through the meta-object by slot name, as the button's click would call it.
    QMetaObject::invokeMethod(window.get(), "on_sourceFiltersButton_clicked");
    EXPECT_TRUE(window->filtersDialog.isNull()) << "nothing is selected";

    vyn_source_t *source = NewSource(VideoInput, "Selected");
    vyn_sceneitem_t *item = vyn_scene_add(scene, source);
    vyn_sceneitem_select(item, true);
    // Lets the window handle the selection before the button is used.
    QCoreApplication::sendPostedEvents();
    QMetaObject::invokeMethod(window.get(), "on_sourceFiltersButton_clicked");
    ASSERT_FALSE(window->filtersDialog.isNull());
    EXPECT_EQ(window->filtersDialog->GetSource(), source);

    // The scene's dialog replaces the source's; after the deferred delete only one dialog is left.
    window->OpenSceneFilters();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window->filtersDialog.isNull());
    EXPECT_EQ(window->filtersDialog->GetSource(), vyn_scene_get_source(scene));
    EXPECT_EQ(window->findChildren<VYNBasicFilters *>().size(), 1);

    vyn_source_remove(vyn_scene_get_source(scene));
}

TEST_F(FiltersDialogTest, ClosingTheMainWindowsDialogsDeletesTheFiltersDialog)
{
    QPointer<VYNBasicFilters> dialog = Open(NewSource(VideoInput, "Screen"));
    ASSERT_FALSE(dialog.isNull());
    // Closing the main window's dialogs reaches the filters dialog too; it is deleted once
    // deferred deletes run.
    window->CloseDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

// The event filter is called directly. Tab and Backtab are let through without reaching the base
// delegate, so the editor stays open. Escape goes to the base delegate, which closes the editor. A
// shortcut override for Return is accepted, so Return reaches the editor instead of a shortcut.
TEST(VisibilityItemDelegateTest, TabStaysWithTheEditorAndReturnIsNotAShortcut)
{
    QListWidget list;
    // The list is its parent and deletes it.
    auto *delegate = new VisibilityItemDelegate(&list);
    QLineEdit editor;
    int closed = 0;
    QObject::connect(delegate, &QAbstractItemDelegate::closeEditor, [&] { closed++; });
    QObject *filter = delegate;

    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        EXPECT_FALSE(filter->eventFilter(&editor, &press));
    }
    EXPECT_EQ(closed, 0) << "the base delegate never sees Tab";

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(filter->eventFilter(&editor, &escape));
    EXPECT_EQ(closed, 1) << "other keys reach the base delegate";

    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Return, Qt::NoModifier);
    // Key events are made accepted, so ignoring it first is what lets isAccepted show that the
    // filter accepted it.
    override.ignore();
    EXPECT_TRUE(filter->eventFilter(&editor, &override));
    EXPECT_TRUE(override.isAccepted());

    QKeyEvent onObject(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QObject plain;
    // An object that is not a line edit is left alone.
    EXPECT_FALSE(filter->eventFilter(&plain, &onObject));
}

// Run by the test below in a process of its own on the X server, where the
// preview has a display the graphics thread draws.
TEST_F(FiltersDialogTest, DISABLED_TheGraphicsThreadNeverDrawsASourceTheWindowLetGo)
{
    // Needs the xcb platform for a real display. Manual frames mean the graphics thread draws only
    // when a frame is pumped, which lets the test time each round.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    vyn_video_set_manual_frames(true);
    ASSERT_EQ(vyn_test::ResetVideo(64, 64), VYN_VIDEO_SUCCESS);
    RegisterHeldInput();

    {
        // The window holds the only reference.
        VYNSource source = VYNSource::Adopt(vyn_source_create(HeldInput, "Held", nullptr, nullptr));
        // Connected for the source's whole life: the connection goes with it.
        signal_handler_connect(
            vyn_source_get_signal_handler(source), "destroy",
            [](void *, calldata_t *) { held.Set(&HeldDraw::sourceGone); }, nullptr);
        // Built directly; the wrapper matches removals whose param is this dialog pointer.
        auto *dialog = new VYNBasicFilters(nullptr, source);
        // The dialog now holds the only strong reference, so deleting it frees the source.
        source = nullptr;
        held.window = dialog;
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // The preview creates its display only once shown, so the test waits up to ten seconds for
        // it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form(dialog)->preview->GetDisplay() != nullptr; }, 10000));
        vyn_display_t *display = Form(dialog)->preview->GetDisplay();
        // Drawn after the preview in every round.
        vyn_display_add_draw_callback(
            display, [](void *, uint32_t, uint32_t) { held.Set(&HeldDraw::roundDone); }, nullptr);
        // The first round draws normally, because nothing is armed yet.
        ASSERT_TRUE(vyn_video_pump_frames(1, vyn_test::kFrameWaitMs));
        ASSERT_TRUE(held.roundDone) << "the preview is drawn";

        // The next draw of the preview is held inside while the window goes.
        {
            // Arms the next call and clears roundDone under the lock, so the destroy callback
            // waits for this round.
            std::lock_guard lock(held.mutex);
            held.armed = true;
            held.roundDone = false;
        }
        // The frame runs on its own thread, since pumping blocks until the round is drawn while
        // this thread must delete the dialog during it.
        std::thread frame([] { vyn_video_pump_frames(1, vyn_test::kFrameWaitMs); });
        {
            std::unique_lock lock(held.mutex);
            ASSERT_TRUE(held.WaitFor(lock, [] { return held.holding; }));
        }
        // Deleting the dialog removes its preview callback, which releases the held call through
        // the wrapper, and drops the source's last reference. The source's destroy then waits for
        // roundDone, so it is not freed while the draw is still inside it.
        delete dialog;
        frame.join();
    }

    // Read under the lock, since the graphics thread may have written the fields.
    std::lock_guard lock(held.mutex);
    EXPECT_TRUE(held.sourceGone);
    EXPECT_EQ(held.callsAfterGone, 0) << "the graphics thread drew a source whose last reference was gone";
    // Frees the video set up by ResetVideo and returns to automatic frames.
    vyn_video_free();
    vyn_video_set_manual_frames(false);
}

// The disabled test needs an X display and changes the process's video, so it runs in a separate
// process on the X server. Without DISPLAY it is skipped.
TEST(FiltersPreviewOnX11, TheGraphicsThreadNeverDrawsASourceTheWindowLetGo)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";

    vyn_test::RunOnXServer("FiltersDialogTest.DISABLED_TheGraphicsThreadNeverDrawsASourceTheWindowLetGo");
}
