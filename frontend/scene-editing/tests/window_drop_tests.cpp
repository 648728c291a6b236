// Files, addresses and text dropped onto the main window become sources in
// the current scene, one undo entry each.

#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "scene_editing_fixture.hpp"
#include "scene-editing/scene_tree.hpp"
#include "shell/vyn_app.hpp"

class WindowDropTest : public SceneEditingTest
{
protected:
    void SetUp() override
    {
        SceneEditingTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Only these three types are registered for every test; the browser type is added per
        // test, so one test can drop a page while no browser type exists.
        for (auto [id, name] : {std::pair{"image_source", "Image"}, std::pair{"ffmpeg_source", "Media Source"},
                                std::pair{"text_ft2_source", "Text (FreeType 2)"}})
            RegisterType(id, name);

        // The new scene is the only one in the list, which is why row 0 selects it below.
        VYNSceneAutoRelease created = vyn_scene_create("Scene");
        scene = created.Get();
        // This flushes posted events so that the scene list has a row for the new scene before it
        // is selected.
        QCoreApplication::sendPostedEvents();
        window->findChild<SceneTree *>("scenes")->setCurrentRow(0);
        ASSERT_EQ(window->GetCurrentScene().Get(), scene);
        LiveSaving();
    }

    // Registers a source type that keeps nothing but its settings.
    static void RegisterType(const char *id, const char *displayName)
    {
        // This is zero-initialised so that every callback not set below is null.
        vyn_source_info info = {};
        info.id = id;
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.output_flags = VYN_SOURCE_VIDEO;
        // The display name travels in type_data and comes back from get_name. The literals passed
        // in have static storage, so the pointer stays valid for as long as the type is
        // registered.
        info.type_data = const_cast<char *>(displayName);
        info.get_name = [](void *typeData) { return static_cast<const char *>(typeData); };
        // The source itself serves as the type's data, so nothing is allocated and destroy has
        // nothing to free.
        info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
        info.destroy = [](void *) {};
        vyn_register_source(&info);
    }

    // This creates an empty file in the temporary directory and returns its path. Drops only act
    // on files that exist. EXPECT is used because ASSERT cannot return from a function that
    // returns a value.
    QString File(const char *name)
    {
        QString path = dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    void DropUrls(const QList<QUrl> &urls)
    {
        // Drop takes ownership of this object.
        auto *mime = new QMimeData;
        mime->setUrls(urls);
        Drop(mime);
    }

    void Drop(QMimeData *mime)
    {
        // The mime data must outlive the event built on it, and it is deleted when Drop returns.
        std::unique_ptr<QMimeData> owned(mime);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        window->dropEvent(&event);
        // Work that the drop posts is finished here, before the test inspects the scene.
        QCoreApplication::sendPostedEvents();
    }

    bool DragEnterAccepted(QMimeData *mime)
    {
        std::unique_ptr<QMimeData> owned(mime);
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        // A QEvent is constructed accepted, so it is ignored first; the result then reflects only
        // what dragEnterEvent decided.
        event.ignore();
        window->dragEnterEvent(&event);
        return event.isAccepted();
    }

    // The scene's items in the order they were added.
    std::vector<std::string> Items() const
    {
        std::vector<std::string> names = ItemNames(scene);
        // ItemNames gives the newest item first, so reversing it yields the order in which the
        // items were added.
        std::reverse(names.begin(), names.end());
        return names;
    }

    // This adopts the reference returned by the lookup. It is null when no source has that name,
    // and the tests use that to check that nothing was created.
    static VYNSource Source(const char *name) { return VYNSource::Adopt(vyn_get_source_by_name(name)); }

    static VYNData Settings(const char *name)
    {
        VYNSource source = Source(name);
        // A missing source gives an empty VYNData instead of asking a null source for its
        // settings.
        return source ? VYNData::Adopt(vyn_source_get_settings(source)) : VYNData();
    }

    undo_stack &Undo() { return window->UndoStack(); }

    // Answers every question with the button of that text.
    static vyn_test::ModalWatcher::Chooser Answer(const char *key)
    {
        // When no button has the translated text, nullptr is returned, and the box then takes its
        // default button.
        return [key](QMessageBox *box) -> QAbstractButton * {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QTStr(key))
                    return button;
            return nullptr;
        };
    }

    // The directory and every file made by File() are removed when the fixture is destroyed.
    QTemporaryDir dir;
    // This pointer is not owned; it holds the scene that SetUp made current.
    vyn_scene_t *scene = nullptr;
};

TEST_F(WindowDropTest, DroppedFilesBecomeSourcesOfTheTypeTheirSuffixNames)
{
    RegisterType("browser_source", "Browser");

    struct Case {
        const char *file;
        const char *type;
        const char *name;
        const char *pathKey;
    };
    // Sources made from files are named after the file. Text sources take the text type's display
    // name, so the second one becomes "Text (FreeType 2) (2)" because the first already holds that
    // name. pathKey is the settings key that must hold the file's path.
    const Case cases[] = {
        {"photo.PNG", "image_source", "photo.PNG", "file"},
        {"clip.mp2", "ffmpeg_source", "clip.mp2", "local_file"},
        {"song.OGG", "ffmpeg_source", "song.OGG", "local_file"},
        {"page.html", "browser_source", "page.html", "local_file"},
        {"notes.txt", "text_ft2_source", "Text (FreeType 2)", "text_file"},
        {"server.log", "text_ft2_source", "Text (FreeType 2) (2)", "text_file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QString path = File(c.file);
        // The watcher answers Yes to every box and records the box titles.
        vyn_test::ModalWatcher watcher(Answer("Yes"));
        DropUrls({QUrl::fromLocalFile(path)});
        // Only the page is asked for.
        EXPECT_EQ(watcher.Titles().size(), strcmp(c.type, "browser_source") == 0 ? 1 : 0);

        VYNSource source = Source(c.name);
        ASSERT_TRUE(source);
        EXPECT_STREQ(vyn_source_get_id(source), c.type);
        EXPECT_TRUE(vyn_scene_find_source(scene, c.name));
        VYNData settings = Settings(c.name);
        EXPECT_EQ(QString::fromUtf8(vyn_data_get_string(settings, c.pathKey)), path);
    }

    // The text source built from notes.txt reads from its file, and the page is flagged as a local
    // file.
    EXPECT_TRUE(vyn_data_get_bool(Settings("Text (FreeType 2)"), "from_file"));
    EXPECT_TRUE(vyn_data_get_bool(Settings("page.html"), "is_local_file"));

    // Any other suffix is passed over without a question.
    vyn_test::ModalWatcher watcher;
    size_t before = Items().size();
    // One file has an unknown suffix and one has no suffix at all; neither may add an item.
    DropUrls({QUrl::fromLocalFile(File("archive.xyz")), QUrl::fromLocalFile(File("noext"))});
    EXPECT_EQ(Items().size(), before);
    EXPECT_TRUE(watcher.Titles().isEmpty());
}

TEST_F(WindowDropTest, SeveralFilesAtOnceAreAddedInOrderWithAnUndoEntryEach)
{
    QString photo = File("photo.PNG");
    DropUrls({QUrl::fromLocalFile(photo)});
    // Dropping the same photo again adds a second source named "photo.PNG (2)". The three files
    // keep the order of the list.
    DropUrls({QUrl::fromLocalFile(photo), QUrl::fromLocalFile(File("a.jpg")), QUrl::fromLocalFile(File("b.wav"))});

    EXPECT_EQ(Items(), (std::vector<std::string>{"photo.PNG", "photo.PNG (2)", "a.jpg", "b.wav"}));

    // Each file is a separate undo entry, so one undo removes only the last file, b.wav.
    Undo().undo();
    EXPECT_EQ(Items(), (std::vector<std::string>{"photo.PNG", "photo.PNG (2)", "a.jpg"}));
    EXPECT_FALSE(Source("b.wav"));
    // Two more undos remove a.jpg and then the second photo, which leaves the first drop.
    Undo().undo();
    Undo().undo();
    EXPECT_EQ(Items(), std::vector<std::string>{"photo.PNG"});
}

TEST_F(WindowDropTest, DroppedTextBecomesATextSourceShowingIt)
{
    // Plain text with no URLs goes down the text path; Drop takes ownership of the mime data.
    auto *mime = new QMimeData;
    mime->setText("Hello, world");
    Drop(mime);

    VYNData settings = Settings("Text (FreeType 2)");
    ASSERT_TRUE(settings);
    EXPECT_STREQ(vyn_data_get_string(settings, "text"), "Hello, world");
    EXPECT_EQ(Items(), std::vector<std::string>{"Text (FreeType 2)"});
}

TEST_F(WindowDropTest, WebAddressesAreAskedForAndBecomeBrowserSources)
{
    RegisterType("browser_source", "Browser");

    {
        vyn_test::ModalWatcher watcher(Answer("Yes"));
        // The layer-width, layer-height, layer-name and layer-css parameters are taken out of the
        // address. Only keep=1 stays in the url, and the css is decoded, so "+" becomes a space
        // and %7B/%7D become braces.
        DropUrls({QUrl("https://example.com/overlay?keep=1&layer-width=640&layer-height=360&layer-name=Chat"
                       "&layer-css=body+%7Bmargin:0%7D")});
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("AddUrl.Title")});
        // value(0) gives an empty string if there were no texts, so the check fails instead of
        // reading past the list.
        EXPECT_TRUE(watcher.Texts().value(0).contains("https://example.com/overlay"));
    }
    VYNData chat = Settings("Chat");
    ASSERT_TRUE(chat);
    EXPECT_STREQ(vyn_source_get_id(Source("Chat")), "browser_source");
    EXPECT_EQ(vyn_data_get_int(chat, "width"), 640);
    EXPECT_EQ(vyn_data_get_int(chat, "height"), 360);
    EXPECT_STREQ(vyn_data_get_string(chat, "url"), "https://example.com/overlay?keep=1");
    EXPECT_STREQ(vyn_data_get_string(chat, "css"), "body {margin:0}");

    {
        vyn_test::ModalWatcher watcher(Answer("Yes"));
        // The upper-case scheme is still accepted. A non-numeric width leaves 0, and with no
        // layer-name the source is named after the host, which QUrl lower-cases to "host.example".
        DropUrls({QUrl("HTTP://Host.Example/page?layer-width=wide")});
    }
    VYNData byHost = Settings("host.example");
    ASSERT_TRUE(byHost) << "named after the host";
    EXPECT_EQ(vyn_data_get_int(byHost, "width"), 0);
    EXPECT_FALSE(vyn_data_has_user_value(byHost, "css"));

    // No adds nothing; other schemes and missing files are not even asked for.
    size_t before = Items().size();
    {
        vyn_test::ModalWatcher watcher(Answer("No"));
        DropUrls({QUrl("https://example.com/declined")});
        // The ftp address and the missing file are dropped without any question, so only the
        // declined https address produces a box.
        DropUrls({QUrl("ftp://example.com/file.png"), QUrl::fromLocalFile(dir.filePath("missing.png"))});
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("AddUrl.Title")});
    }
    EXPECT_EQ(Items().size(), before);
}

TEST_F(WindowDropTest, PagesAndAddressesAreAddedOnlyOnAnExplicitYes)
{
    RegisterType("browser_source", "Browser");

    // Both questions offer No as the default and the escape answer.
    QStringList defaults, escapes;
    // The chooser records each box's default and escape buttons before letting the default answer.
    vyn_test::ModalWatcher watcher([&](QMessageBox *box) -> QAbstractButton * {
        defaults << (box->defaultButton() ? box->defaultButton()->text() : QString());
        escapes << (box->escapeButton() ? box->escapeButton()->text() : QString());
        return nullptr; // the default button is pressed
    });
    QString page = File("page.html");
    // A local page and a web address in one drop each get a question of their own, in drop order.
    DropUrls({QUrl::fromLocalFile(page), QUrl("https://example.com/overlay")});

    EXPECT_EQ(watcher.Titles(), (QStringList{QTStr("AddUrl.Title"), QTStr("AddUrl.Title")}));
    EXPECT_TRUE(watcher.Texts().value(0).contains(QUrl::fromLocalFile(page).toString()));
    EXPECT_EQ(defaults, (QStringList{QTStr("No"), QTStr("No")}));
    EXPECT_EQ(escapes, (QStringList{QTStr("No"), QTStr("No")}));
    // Taking the default No for both questions leaves the scene empty.
    EXPECT_TRUE(Items().empty());
    EXPECT_FALSE(Source("page.html"));
}

TEST_F(WindowDropTest, UndoRemovesTheDroppedSourceAndShowsItsSceneAndRedoRebuildsIt)
{
    QString photo = File("photo.png");
    DropUrls({QUrl::fromLocalFile(photo)});
    ASSERT_TRUE(Source("photo.png"));

    // The second scene lands at row 1, after "Scene".
    VYNSceneAutoRelease other = vyn_scene_create("Other");
    QCoreApplication::sendPostedEvents();
    window->findChild<SceneTree *>("scenes")->setCurrentRow(1);
    ASSERT_EQ(window->GetCurrentScene().Get(), other.Get());

    // Undo deletes the source and switches back to the scene that held it.
    Undo().undo();
    EXPECT_FALSE(Source("photo.png"));
    EXPECT_EQ(window->GetCurrentScene().Get(), scene);

    // Other is selected again, so redo also has to switch scenes.
    window->findChild<SceneTree *>("scenes")->setCurrentRow(1);
    Undo().redo();
    EXPECT_EQ(window->GetCurrentScene().Get(), scene);
    EXPECT_EQ(Items(), std::vector<std::string>{"photo.png"});
    // The rebuilt source keeps the dropped file's path.
    EXPECT_EQ(QString::fromUtf8(vyn_data_get_string(Settings("photo.png"), "file")), photo);
}

TEST_F(WindowDropTest, NothingIsCreatedWithoutARegisteredTypeOrACurrentScene)
{
    // No browser type is registered here.
    {
        vyn_test::ModalWatcher watcher(Answer("Yes"));
        // Even after Yes, a page cannot become a source without a registered browser type.
        DropUrls({QUrl::fromLocalFile(File("page.htm"))});
    }
    EXPECT_FALSE(Source("page.htm"));

    // Removing the only scene leaves no current scene, so the next drop has nowhere to go.
    vyn_source_remove(vyn_scene_get_source(scene));
    QCoreApplication::sendPostedEvents();
    ASSERT_FALSE(window->GetCurrentScene());
    DropUrls({QUrl::fromLocalFile(File("photo.png"))});
    EXPECT_FALSE(Source("photo.png"));

    // Nothing was recorded either.
    Undo().undo();
    EXPECT_FALSE(Source("photo.png"));
}

TEST_F(WindowDropTest, DragsFromOtherApplicationsAreAccepted)
{
    auto *mime = new QMimeData;
    mime->setText("text");
    // DragEnterAccepted owns the mime data, which here carries text from outside the window.
    EXPECT_TRUE(DragEnterAccepted(mime));
}
