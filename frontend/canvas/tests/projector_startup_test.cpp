// Start-up fills the View menu's multiview entries and keeps them fresh.

#include "main-window/tests/collection_fixture.hpp"

#include <QGuiApplication>
#include <QMenu>

TEST_F(CollectionTest, StartUpListsEveryScreenForTheMultiview)
{
    window->VYNInit();

    auto *menu = window->findChild<QMenu *>("multiviewProjectorMenu");
    auto *viewMenu = window->findChild<QMenu *>("viewMenu");
    ASSERT_TRUE(menu && viewMenu);
    qsizetype screens = QGuiApplication::screens().size();
    ASSERT_EQ(menu->actions().size(), screens);
    EXPECT_EQ(menu->actions()[0]->property("monitor").toInt(), 0);

    // Pointing at the View menu refills the list.
    menu->clear();
    viewMenu->menuAction()->hover();
    EXPECT_EQ(menu->actions().size(), screens);

    // The View menu ends with a separator added at start-up.
    QList<QAction *> view = viewMenu->actions();
    ASSERT_FALSE(view.isEmpty());
    EXPECT_TRUE(view.back()->isSeparator());
}
