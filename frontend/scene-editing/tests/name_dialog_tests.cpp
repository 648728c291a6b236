// The name dialog: its form, the maximum length, trimming, and what the two
// ways of asking hand back on OK and on Cancel.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <string>

#include "modal_watcher.hpp"
#include "scene-editing/name_dialog.hpp"
#include "shell/vyn_app.hpp"

using vyn_test::ModalWatcher;

namespace
{

class NameDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // AppInit runs once per process. Later tests find the text lookup already set, and the
        // dialog's texts such as "Set Text" come from it.
        if (!App()->GetTextLookup())
            App()->AppInit();
    }

    // Runs `ask` while `handle` deals with the dialog once it is shown; the
    // dialog is then accepted unless the handler returns false.
    static bool Run(const std::function<bool()> &ask, const std::function<bool(NameDialog *)> &handle)
    {
        ModalWatcher watcher(nullptr, [&](QDialog *dialog) {
            auto *nameDialog = qobject_cast<NameDialog *>(dialog);
            // A false return skips the OK click. The Cancel test shows the dialog then ends
            // rejected.
            if (!nameDialog || !handle(nameDialog))
                return false;
            // OK is clicked on the dialog's own button box, so acceptance takes the same path as a
            // user's click.
            nameDialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            return true;
        });
        // ask blocks while the dialog runs, and its result tells whether the dialog was accepted.
        return ask();
    }

    static QLineEdit *Edit(NameDialog *dialog) { return dialog->findChild<QLineEdit *>("userText"); }
    static QCheckBox *Option(NameDialog *dialog) { return dialog->findChild<QCheckBox *>(); }
};

} // namespace

TEST_F(NameDialogTest, TheDialogIsASmallWindowModalPromptWithCentredButtons)
{
    NameDialog dialog(nullptr);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    // The width is fixed at 555 and the height is at least 100.
    EXPECT_EQ(dialog.minimumWidth(), 555);
    EXPECT_EQ(dialog.maximumWidth(), 555);
    EXPECT_EQ(dialog.minimumHeight(), 100);
    EXPECT_EQ(dialog.findChild<QLabel *>()->text(), "Set Text");
    EXPECT_TRUE(dialog.findChild<QDialogButtonBox *>()->centerButtons());
    EXPECT_TRUE(Edit(&dialog));
    EXPECT_TRUE(Option(&dialog));
}

TEST_F(NameDialogTest, MaximumLengthOutsideTheLineEditsRangeIs170)
{
    struct {
        int wanted;
        int expected;
    } cases[] = {{0, 170}, {-1, 170}, {-40000, 170}, {32768, 170}, {1, 1}, {80, 80}, {32767, 32767}};

    // The line edit accepts lengths 1 to 32767. 0, negative values and 32768 fall back to 170, and
    // values inside the range are kept.
    for (const auto &c : cases) {
        int maxLength = -1;
        std::string name;
        Run([&] { return NameDialog::AskForName(nullptr, "Title", "Prompt", name, "Start", c.wanted); },
            [&](NameDialog *dialog) {
                maxLength = Edit(dialog)->maxLength();
                return true;
            });
        EXPECT_EQ(maxLength, c.expected) << c.wanted;
    }
}

TEST_F(NameDialogTest, AskForNameShowsThePromptAndTheSelectedTextWithoutACheckBox)
{
    std::string name;
    QString title, prompt, shown, selected;
    bool checkBoxShown = true;

    // An initial text longer than the maximum is cut before the user sees it.
    bool accepted = Run([&] { return NameDialog::AskForName(nullptr, "Title", "Prompt", name, "Scene 12", 5); },
                        [&](NameDialog *dialog) {
                            // The maximum of 5 cuts "Scene 12" to "Scene", which is shown fully
                            // selected so typing replaces it.
                            title = dialog->windowTitle();
                            prompt = dialog->findChild<QLabel *>()->text();
                            shown = Edit(dialog)->text();
                            selected = Edit(dialog)->selectedText();
                            checkBoxShown = Option(dialog)->isVisible();
                            return true;
                        });

    EXPECT_TRUE(accepted);
    EXPECT_EQ(title, "Title");
    EXPECT_EQ(prompt, "Prompt");
    EXPECT_EQ(shown, "Scene");
    EXPECT_EQ(selected, "Scene");
    // AskForName never shows the option check box.
    EXPECT_FALSE(checkBoxShown);
    EXPECT_EQ(name, "Scene");
}

TEST_F(NameDialogTest, OnlyBlanksAndTabsAtEitherEndAreTrimmed)
{
    struct {
        const char *typed;
        const char *expected;
    } cases[] = {
        {"  Name\t", "Name"},
        {"Two  words", "Two  words"},
        {"\xC2\xA0Name", "\xC2\xA0Name"}, // a non-breaking space is part of the name
        {" \t ", ""},
        {"Tab\tinside ", "Tab\tinside"},
    };

    // Only ASCII blanks and tabs are stripped, and only at the ends. Inner runs and a leading
    // no-break space stay, and an all-blank entry is still accepted as an empty name.
    for (const auto &c : cases) {
        // Starting from "unchanged" shows that an accepted entry always replaces the output, even
        // when it trims to empty.
        std::string name = "unchanged";
        bool accepted = Run([&] { return NameDialog::AskForName(nullptr, "T", "P", name); },
                            [&](NameDialog *dialog) {
                                Edit(dialog)->setText(QString::fromUtf8(c.typed));
                                return true;
                            });
        EXPECT_TRUE(accepted);
        EXPECT_EQ(name, c.expected) << c.typed;
    }
}

TEST_F(NameDialogTest, CancelLeavesTheNameAndTheOptionAsTheCallerPassedThem)
{
    std::string name = "Before";
    bool cancelled = !Run([&] { return NameDialog::AskForName(nullptr, "T", "P", name, "Start"); },
                          [&](NameDialog *dialog) {
                              // The typed text must not reach name when the dialog is cancelled.
                              Edit(dialog)->setText("Typed");
                              return false;
                          });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(name, "Before");

    bool option = true;
    cancelled = !Run([&] { return NameDialog::AskForNameWithOption(nullptr, "T", "P", name, "Keep", option, "X"); },
                     [&](NameDialog *dialog) {
                         Edit(dialog)->setText("Typed");
                         Option(dialog)->setChecked(false);
                         return false;
                     });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(name, "Before");
    // The caller's true survives even though the box was unchecked before Cancel.
    EXPECT_TRUE(option);
}

TEST_F(NameDialogTest, AskForNameWithOptionShowsTheCheckBoxAndHandsBackBoth)
{
    std::string name;
    bool option = false;
    QString label, selected;
    bool shownChecked = true, visible = false;
    int maxLength = 0;

    bool accepted =
        Run([&] { return NameDialog::AskForNameWithOption(nullptr, "T", "P", name, "Also copy", option, " Start"); },
            [&](NameDialog *dialog) {
                label = Option(dialog)->text();
                shownChecked = Option(dialog)->isChecked();
                visible = Option(dialog)->isVisible();
                selected = Edit(dialog)->selectedText();
                maxLength = Edit(dialog)->maxLength();
                Option(dialog)->setChecked(true);
                return true;
            });

    EXPECT_TRUE(accepted);
    EXPECT_EQ(label, "Also copy");
    EXPECT_FALSE(shownChecked);
    EXPECT_TRUE(visible);
    // Unlike AskForName, the option variant leaves its initial text unselected.
    EXPECT_TRUE(selected.isEmpty());
    // No maximum was passed, and the length is 170.
    EXPECT_EQ(maxLength, 170);
    // The initial " Start" went back with its leading blank trimmed, because OK was pressed
    // without editing.
    EXPECT_EQ(name, "Start");
    EXPECT_TRUE(option);
}
