// The open and save dialogs, answered from a timer through their real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/forms/TFileDialog.h"

namespace {

struct Seen {
    QStringList filters;
    QString selectedFilter;
    QString typedName;
    QFileDialog::AcceptMode mode;
    bool confirmsOverwrite;
    QString defaultSuffix;
    bool native;
    bool asked = false;  // a question box came up after OK
};

// Answers the next file dialog: records what it proposes, then types `name`, picks `filter`
// and closes it with Enter (accept) or Cancel.
Seen Answer(TOpenDialog& dialog, const QString& name, const QString& filter, bool accept) {
    Seen seen;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        seen.filters = d->nameFilters();
        seen.selectedFilter = d->selectedNameFilter();
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        seen.typedName = edit->text();
        seen.mode = d->acceptMode();
        seen.confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
        seen.defaultSuffix = d->defaultSuffix();
        seen.native = !d->testOption(QFileDialog::DontUseNativeDialog);
        if (!filter.isEmpty()) d->selectNameFilter(filter);
        if (!name.isEmpty()) edit->setText(name);
        // A question about the chosen file would come up as a message box: note and close it.
        QTimer::singleShot(0, [&seen] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.asked = true;
                box->reject();
            }
        });
        if (accept)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            d->reject();
    });
    const bool ok = dialog.Execute();
    EXPECT_EQ(ok, accept);
    return seen;
}

TEST(TFileDialog, FiltersInTheDescriptionPatternForm) {
    EXPECT_EQ(TOpenDialog::NameFilters("*.cds|*.cds|*.CSV|*.CSV|*.*|*.*"),
              (QStringList{"*.cds (*.cds)", "*.CSV (*.CSV)", "*.* (*)"}));
    EXPECT_EQ(TOpenDialog::NameFilters("Packets|*.cds;*.xml"),
              (QStringList{"Packets (*.cds *.xml)"}));
    EXPECT_EQ(TOpenDialog::NameFilters(""), QStringList{});
    EXPECT_EQ(TOpenDialog::NameFilters("dangling"), QStringList{});
}

TEST(TFileDialog, MemoryOfTheLastOk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSaveDialog save;
    save.Filter = "*.cds|*.cds|*.CSV|*.CSV|*.*|*.*";

    // First opening: the first entry, no name, a non-native save dialog that adds nothing.
    Seen first = Answer(save, dir.filePath("rows"), "*.CSV (*.CSV)", true);
    EXPECT_EQ(first.filters, TOpenDialog::NameFilters(save.Filter));
    EXPECT_EQ(first.selectedFilter, "*.cds");  // the list shows descriptions only
    EXPECT_EQ(first.typedName, "");
    EXPECT_EQ(first.mode, QFileDialog::AcceptSave);
    EXPECT_FALSE(first.native);
    EXPECT_FALSE(first.confirmsOverwrite);
    EXPECT_EQ(first.defaultSuffix, "");
    EXPECT_EQ(save.FileName, dir.filePath("rows").toStdString());  // no extension added
    EXPECT_EQ(save.FilterIndex, 2);

    // A cancel changes neither the name nor the filter.
    Seen second = Answer(save, dir.filePath("other"), "*.* (*)", false);
    EXPECT_EQ(second.typedName, "rows");
    EXPECT_EQ(second.selectedFilter, "*.CSV");
    EXPECT_EQ(save.FileName, dir.filePath("rows").toStdString());
    EXPECT_EQ(save.FilterIndex, 2);

    // The next opening still proposes what the last OK chose.
    Seen third = Answer(save, {}, {}, true);
    EXPECT_EQ(third.typedName, "rows");
    EXPECT_EQ(third.selectedFilter, "*.CSV");
}

TEST(TFileDialog, ReplacingAFileAsksNothing) {
    QTemporaryDir dir;
    QFile existing(dir.filePath("old.cds"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    TSaveDialog save;
    save.Filter = "*.cds|*.cds";
    Seen seen = Answer(save, existing.fileName(), {}, true);
    EXPECT_FALSE(seen.asked);
    EXPECT_EQ(save.FileName, existing.fileName().toStdString());
}

TEST(TFileDialog, AnOpenDialogAcceptsANameThatDoesNotExist) {
    QTemporaryDir dir;
    TOpenDialog open;
    open.Filter = "*.cds|*.cds";
    Seen seen = Answer(open, dir.filePath("missing.cds"), {}, true);
    EXPECT_EQ(seen.mode, QFileDialog::AcceptOpen);
    EXPECT_FALSE(seen.asked);
    EXPECT_EQ(open.FileName, dir.filePath("missing.cds").toStdString());
    EXPECT_EQ(open.FilterIndex, 1);
}

TEST(TFileDialog, AProposalInAFolderThatDoesNotExistKeepsItsPath) {
    QTemporaryDir dir;
    TSaveDialog save;
    save.Filter = "*.CSV|*.CSV";
    save.FileName = dir.filePath("gone/rows.CSV").toStdString();
    Seen seen = Answer(save, {}, {}, true);
    EXPECT_EQ(seen.typedName, dir.filePath("gone/rows.CSV"));
    EXPECT_EQ(save.FileName, dir.filePath("gone/rows.CSV").toStdString());
}

TEST(TFileDialog, ExecuteHookAnswersInsteadOfTheOperator) {
    QTemporaryDir dir;
    TOpenDialog open;
    open.Filter = "*.gdb|*.gdb|*.*|*.*";
    auto previous = TOpenDialog::SetExecuteHook([&](QFileDialog& d) {
        d.selectNameFilter("*.* (*)");
        d.selectFile(dir.filePath("POS_ZEL.GDB"));
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(open.Execute());
    TOpenDialog::SetExecuteHook(previous);
    EXPECT_EQ(open.FileName, dir.filePath("POS_ZEL.GDB").toStdString());
    EXPECT_EQ(open.FilterIndex, 2);
}

}  // namespace
