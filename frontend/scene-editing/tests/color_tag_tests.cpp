// Colour tags: the colour sub-menu, the choices applied to every selected
// row, the custom colour dialog, and the tag kept in the item's private
// settings so the rows show it again when they are built.

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QMenu>
#include <QPushButton>
#include <QWidgetAction>

#include "context_bar_fixture.hpp"
#include "scene-editing/color_select.hpp"

namespace
{

// A tag as stored in the item's private settings: a preset number and a custom colour string.
struct Tag {
    long long preset;
    std::string color;
};

// Reads the two keys that the menu and the rows write, "color-preset" and "color".
Tag TagOf(vyn_sceneitem_t *item)
{
    VYNDataAutoRelease priv = vyn_sceneitem_get_private_settings(item);
    return {vyn_data_get_int(priv, "color-preset"), vyn_data_get_string(priv, "color")};
}

// Writes a tag straight into the private settings, so a test can start from a stored tag without
// using the menu.
void SetTag(vyn_sceneitem_t *item, int preset, const char *color)
{
    VYNDataAutoRelease priv = vyn_sceneitem_get_private_settings(item);
    vyn_data_set_int(priv, "color-preset", preset);
    vyn_data_set_string(priv, "color", color);
}

} // namespace

class ColorTagTest : public ContextBarTest
{
protected:
    void SetUp() override
    {
        ContextBarTest::SetUp();
        // Two items are added, with "Top" added after "Bottom".
        bottom = Add(InputType, "Bottom");
        top = Add(InputType, "Top");
    }

    // Builds the sub-menu as the source context menu does for the item.
    void BuildMenu(vyn_sceneitem_t *item)
    {
        // Each call replaces the last menu; the ColorSelect and the widget action are children of
        // the menu and go with it.
        menu = std::make_unique<QMenu>();
        select = new ColorSelect(menu.get());
        action = new QWidgetAction(menu.get());
        // AddBackgroundColorMenu hands back the menu it was given.
        EXPECT_EQ(window->AddBackgroundColorMenu(menu.get(), action, select, item), menu.get());
    }

    // Finds a plain entry by its bgColor property, skipping separators and the widget action; 0 is
    // Clear and 1 is Custom color.
    QAction *MenuAction(int bgColor) const
    {
        for (QAction *entry : menu->actions())
            if (!entry->isSeparator() && entry != action && entry->property("bgColor").toInt() == bgColor)
                return entry;
        return nullptr;
    }

    // The preset buttons are named "preset1" to "preset8".
    QPushButton *Button(int n) const { return select->findChild<QPushButton *>(QString("preset%1").arg(n)); }

    void SelectBoth()
    {
        tree->selectionModel()->clearSelection();
        for (int row = 0; row < 2; row++)
            tree->selectionModel()->select(tree->GetStm()->index(row), QItemSelectionModel::Select);
    }

    QWidget *RowOf(vyn_sceneitem_t *item) const { return tree->GetItemWidget(tree->GetStm()->Find(item)); }

    // Custom color is entry 1; the colour dialog it opens is a child of the main window.
    QColorDialog *OpenCustomDialog()
    {
        MenuAction(1)->trigger();
        return window->findChild<QColorDialog *>();
    }

    vyn_sceneitem_t *bottom = nullptr;
    vyn_sceneitem_t *top = nullptr;
    std::unique_ptr<QMenu> menu;
    ColorSelect *select = nullptr;
    QWidgetAction *action = nullptr;
};

TEST_F(ColorTagTest, SubMenuMarksTheItemsPresetAndColoursItsButtons)
{
    // Preset 4 is shown by button 3: a stored preset is the button number plus one.
    SetTag(top, 4, "");
    BuildMenu(top);

    EXPECT_EQ(menu->styleSheet().size(), 428);
    EXPECT_TRUE(menu->styleSheet().startsWith("*[bgColor=\"1\"]{background-color:rgba(255,68,68,33%);}"));
    ASSERT_TRUE(MenuAction(0) && MenuAction(1));
    EXPECT_EQ(MenuAction(0)->text(), "Clear");
    EXPECT_EQ(MenuAction(1)->text(), "Custom color");
    EXPECT_FALSE(MenuAction(0)->isChecked());
    EXPECT_FALSE(MenuAction(1)->isChecked());
    EXPECT_EQ(action->defaultWidget(), select);
    EXPECT_TRUE(menu->actions().contains(action));

    for (int n = 1; n <= 8; n++) {
        EXPECT_EQ(Button(n)->property("bgColor").toInt(), n);
        EXPECT_EQ(Button(n)->styleSheet(), n == 3 ? "border: 2px solid black" : "") << n;
        EXPECT_EQ(Button(n)->size(), QSize(22, 22));
    }

    // An untagged item checks "Clear"; a custom one "CustomColor".
    BuildMenu(bottom);
    EXPECT_TRUE(MenuAction(0)->isChecked());
    EXPECT_FALSE(MenuAction(1)->isChecked());
    // Preset 1 together with a colour string is a custom colour, so Custom color is checked rather
    // than Clear.
    SetTag(bottom, 1, "#80112233");
    BuildMenu(bottom);
    EXPECT_FALSE(MenuAction(0)->isChecked());
    EXPECT_TRUE(MenuAction(1)->isChecked());
}

TEST_F(ColorTagTest, PresetButtonTagsEverySelectedRowAndMovesTheBorder)
{
    SetTag(top, 1, "#80112233");
    BuildMenu(top);
    SelectBoth();

    // Button 3 stores preset 4 with an empty colour on both selected rows. Each row gets bgColor 3
    // and an empty style sheet.
    emit Button(3)->released();

    for (vyn_sceneitem_t *item : {top, bottom}) {
        EXPECT_EQ(TagOf(item).preset, 4);
        EXPECT_EQ(TagOf(item).color, "");
        EXPECT_EQ(RowOf(item)->property("bgColor").toInt(), 3);
        EXPECT_EQ(RowOf(item)->styleSheet(), "");
    }
    // The chosen button gets the 2px border and the others get 1px.
    for (int n = 1; n <= 8; n++)
        EXPECT_EQ(Button(n)->styleSheet(), n == 3 ? "border: 2px solid black" : "border: 1px solid black") << n;

    // Rows built again read the tag back from the private settings.
    tree->GetStm()->SceneChanged();
    EXPECT_EQ(RowOf(top)->property("bgColor").toInt(), 3);
    EXPECT_EQ(RowOf(bottom)->styleSheet(), "");
}

TEST_F(ColorTagTest, ClearRemovesACustomColour)
{
    SetTag(top, 1, "#80112233");
    tree->GetStm()->SceneChanged();
    // A custom colour is shown as an inline background style on the row.
    EXPECT_EQ(RowOf(top)->styleSheet(), "background: #80112233");

    BuildMenu(top);
    Select(top);
    MenuAction(0)->trigger();

    // Clear stores preset 0 with an empty colour, and the row's background is set to none.
    EXPECT_EQ(TagOf(top).preset, 0);
    EXPECT_EQ(TagOf(top).color, "");
    EXPECT_EQ(RowOf(top)->styleSheet(), "background: none");
    EXPECT_EQ(RowOf(top)->property("bgColor").toInt(), 0);
}

TEST_F(ColorTagTest, NothingSelectedChangesNothing)
{
    SetTag(top, 5, "");
    BuildMenu(top);
    SelectNone();

    // With nothing selected, neither a preset button, Clear nor Custom color changes the tag or
    // opens the dialog.
    emit Button(2)->released();
    MenuAction(0)->trigger();
    MenuAction(1)->trigger();

    EXPECT_EQ(TagOf(top).preset, 5);
    EXPECT_FALSE(window->findChild<QColorDialog *>());
}

TEST_F(ColorTagTest, CustomColourPreviewsOnTheFirstRowAndCancelRestoresIt)
{
    struct Case {
        int preset;
        const char *color;
        const char *sheet;
        int bgColor;
    } cases[] = {
        {0, "", "background: none", 0},
        {1, "#80102030", "background: #80102030", 0},
        {6, "", "", 5},
    };
    for (const Case &c : cases) {
        SetTag(top, c.preset, c.color);
        SetTag(bottom, 0, "");
        tree->GetStm()->SceneChanged();
        BuildMenu(top);
        SelectBoth();
        QString bottomSheet = RowOf(bottom)->styleSheet();

        QColorDialog *dialog = OpenCustomDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
        EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
        // The dialog starts at the stored custom colour for preset 1, and at a fixed default
        // otherwise.
        EXPECT_EQ(dialog->currentColor().name(QColor::HexArgb),
                  QColor(c.preset == 1 ? c.color : "#55FF0000").name(QColor::HexArgb));

        // Red 0x44, green 0x55, blue 0x66 and alpha 0x77 are written alpha first, as #77445566.
        dialog->setCurrentColor(QColor(0x44, 0x55, 0x66, 0x77));
        EXPECT_EQ(RowOf(top)->styleSheet(), "background: #77445566");
        // Only the top row shows the preview; the bottom row's style is untouched.
        EXPECT_EQ(RowOf(bottom)->styleSheet(), bottomSheet);

        dialog->reject();
        EXPECT_EQ(RowOf(top)->styleSheet(), c.sheet) << c.preset;
        EXPECT_EQ(RowOf(top)->property("bgColor").toInt(), c.bgColor) << c.preset;
        EXPECT_EQ(TagOf(top).preset, c.preset);
        EXPECT_EQ(RowOf(bottom)->styleSheet(), bottomSheet);
        // Deferred deletes are flushed because the closed dialog is removed only then.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window->findChild<QColorDialog *>()) << "the dialog goes once closed";
    }
}

TEST_F(ColorTagTest, ChosenCustomColourTagsEveryRowSelectedWhenTheDialogOpened)
{
    BuildMenu(top);
    SelectBoth();
    QColorDialog *dialog = OpenCustomDialog();
    ASSERT_TRUE(dialog);

    // The selection changes while the dialog is open; the choice still goes
    // to the rows selected when it opened.
    Select(top);
    // Alpha 0x80 with 11, 22, 33 is stored as "#80112233".
    dialog->setCurrentColor(QColor(0x11, 0x22, 0x33, 0x80));
    dialog->accept();

    for (vyn_sceneitem_t *item : {top, bottom}) {
        EXPECT_EQ(TagOf(item).preset, 1);
        EXPECT_EQ(TagOf(item).color, "#80112233");
        EXPECT_EQ(RowOf(item)->styleSheet(), "background: #80112233");
    }
}

TEST_F(ColorTagTest, RowRemovedWhileTheDialogIsOpenIsLeftOut)
{
    BuildMenu(top);
    SelectBoth();
    QColorDialog *dialog = OpenCustomDialog();
    ASSERT_TRUE(dialog);

    vyn_sceneitem_remove(top);
    top = nullptr;
    QCoreApplication::sendPostedEvents();
    // Deferred deletes are flushed so the removed row's widget is really gone before the colour is
    // chosen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(tree->GetStm()->Count(), 1);

    dialog->setCurrentColor(QColor(0x11, 0x22, 0x33, 0x80));
    dialog->accept();

    // Only the row still present gets the chosen colour.
    EXPECT_EQ(TagOf(bottom).preset, 1);
    EXPECT_EQ(TagOf(bottom).color, "#80112233");
    EXPECT_EQ(RowOf(bottom)->styleSheet(), "background: #80112233");
}
