/*
 * Tests the crash dialog built from a report string: its title and fixed size, a plain text view
 * holding the report without line wrapping, a copy button that places the report on the clipboard,
 * and an exit button that ends the process.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shell/crash_report.hpp"

TEST(CrashReport, ShowsTheReportUnwrappedAndCopiesIt)
{
    // A 2000-character line checks that a long line is kept whole in the view and shown without
    // wrapping.
    const std::string longLine(2000, 'x');
    const std::string report = "Unhandled exception\n" + longLine + "\nThread 1";
    VYNCrashReport dialog(nullptr, report.c_str());

    EXPECT_EQ(dialog.windowTitle(), "Oops, VYN has crashed!");
    EXPECT_EQ(dialog.size(), QSize(800, 600));
    auto *text = dialog.findChild<QPlainTextEdit *>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText().toStdString(), report);
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);

    QPushButton *copy = nullptr;
    for (auto *button : dialog.findChildren<QPushButton *>()) {
        if (button->text() == "Copy crash log")
            copy = button;
    }
    ASSERT_NE(copy, nullptr);
    // The clipboard is cleared first so the later comparison cannot pass on text left there
    // before.
    QGuiApplication::clipboard()->clear();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), report);
}

TEST(CrashReport, EmptyReportCopiesAnEmptyText)
{
    VYNCrashReport dialog(nullptr, "");
    EXPECT_TRUE(dialog.findChild<QPlainTextEdit *>()->toPlainText().isEmpty());
    // Prior clipboard text is set so the check proves that copying an empty report overwrites it
    // with an empty string.
    QGuiApplication::clipboard()->setText("previous");
    dialog.CopyClicked();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST(CrashReportDeathTest, ExitEndsTheProcessWithMinusOne)
{
    // The death test runs the block in a child process; an exit code of -1 reaches the parent as
    // 255 because only the low 8 bits of the status are kept.
    EXPECT_EXIT(
        {
            VYNCrashReport dialog(nullptr, "report");
            for (auto *button : dialog.findChildren<QPushButton *>()) {
                if (button->text() == "Exit")
                    button->click();
            }
        },
        testing::ExitedWithCode(255), "");
}
