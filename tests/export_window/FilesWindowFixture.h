// The main window driven through its file buttons: the save and open dialogs answered from a
// script, the error boxes recorded, and the files in a temporary folder.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QMessageBox>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "export_window/FrmDataExp.h"
#include "platform/dataset/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/TApplication.h"
#include "platform/forms/TFileDialog.h"
#include "tests/common/FileHelpers.h"

namespace files_test {

using qwtest::Entries;
using qwtest::Slurp;
using qwtest::Spit;

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// One answer to a file dialog: a file name typed and OK, or Cancel. `filter` picks the
// filter entry (1-based) before OK; 0 leaves it as offered.
struct DialogAnswer {
    std::optional<std::string> file;
    int filter = 0;
};

// What a dialog offered when it was shown.
struct DialogShown {
    QFileDialog::AcceptMode mode;
    QStringList offered;  // the proposed file, from the dialog's memory
    QString filter;
};

// One field of every kind, a row of ordinary values, a row of edge values and a row of nulls.
inline DataPacket EveryKind() {
    DataPacket p({{"S", ftString, 20},
                  {"FC", ftFixedChar, 9},
                  {"W", ftWideString, 10},
                  {"G", ftGuid, 38},
                  {"SI", ftSmallint},
                  {"WO", ftWord},
                  {"I", ftInteger},
                  {"AI", ftAutoInc},
                  {"LI", ftLargeint},
                  {"B", ftBoolean},
                  {"F", ftFloat},
                  {"C", ftCurrency},
                  {"BCD", ftBCD, 0, 18, 4},
                  {"FMT", ftFMTBcd, 0, 18, 6},
                  {"D", ftDate},
                  {"T", ftTime},
                  {"DT", ftDateTime},
                  {"TS", ftTimeStamp},
                  {"BY", ftBytes, 4},
                  {"VB", ftVarBytes, 10},
                  {"BL", ftBlob},
                  {"M", ftMemo},
                  {"GR", ftGraphic},
                  {"FM", ftFmtMemo}});
    std::string blob(70000, '\0');
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7 + i / 256);
    p.AppendRow();
    p.SetBytes(0, "text, with \"quotes\"");
    p.SetBytes(1, "000200092");
    p.SetBytes(2, "wide");
    p.SetBytes(3, "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    p.SetInt(4, 12);
    p.SetInt(5, 34);
    p.SetInt(6, 56);
    p.SetInt(7, 1);
    p.SetInt(8, 78);
    p.SetBool(9, true);
    p.SetFloat(10, 1.5);
    p.SetFloat(11, 12.34);
    p.SetDecimal(12, {123450, 4});
    p.SetDecimal(13, {-1000001, 6});
    p.SetDate(14, EncodeDate(1996, 8, 11));
    p.SetTime(15, EncodeTime(13, 5, 9));
    p.SetDateTime(16, {EncodeDate(2024, 2, 29), EncodeTime(23, 59, 59)});
    p.SetDateTime(17, {EncodeDate(1999, 12, 31), EncodeTime(0, 0, 0, 1)});
    p.SetBytes(18, std::string("\0\x01\xFE\xFF", 4));
    p.SetBytes(19, std::string("ab\0c", 4));
    p.SetBytes(20, blob);
    p.SetBytes(21, "line one\r\nline two, \"quoted\"");
    p.SetBytes(22, std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    p.SetBytes(23, "{\\rtf1 rich}");
    p.AppendRow();
    p.SetBytes(0, "");
    p.SetBytes(1, "         ");
    p.SetBytes(2, "");
    p.SetBytes(3, "{00000000-0000-0000-0000-000000000000}");
    p.SetInt(4, -32768);
    p.SetInt(5, 65535);
    p.SetInt(6, -2147483647 - 1);
    p.SetInt(7, 2147483647);
    p.SetInt(8, -9223372036854775807LL - 1);
    p.SetBool(9, false);
    p.SetFloat(10, -1.7976931348623157e308);
    p.SetFloat(11, -922337203685477.5807);
    p.SetDecimal(12, {-999999999999999999LL, 4});
    p.SetDecimal(13, {999999999999999999LL, 6});
    p.SetDate(14, EncodeDate(1, 1, 1));
    p.SetTime(15, EncodeTime(23, 59, 59, 9999));
    p.SetDateTime(16, {EncodeDate(9999, 12, 31), EncodeTime(0, 0, 0)});
    p.SetDateTime(17, {EncodeDate(1, 1, 1), EncodeTime(12, 0, 0)});
    p.SetBytes(18, std::string(4, '\0'));
    p.SetBytes(19, "");
    p.SetBytes(20, "");
    p.SetBytes(21, "");
    p.SetBytes(22, std::string(1, '\0'));
    p.SetBytes(23, "");
    p.AppendRow();  // every value null
    return p;
}

// Two open datasets hold the same fields and the same rows.
inline void ExpectSameRows(TClientDataSet& expected, TClientDataSet& actual) {
    ASSERT_TRUE(actual.Active());
    ASSERT_EQ(actual.FieldCount(), expected.FieldCount());
    for (int f = 0; f < expected.FieldCount(); ++f) {
        EXPECT_EQ(actual.Fields(f).FieldName(), expected.Fields(f).FieldName());
        EXPECT_EQ(actual.Fields(f).DataType(), expected.Fields(f).DataType())
            << expected.Fields(f).FieldName();
        EXPECT_EQ(actual.Fields(f).Size(), expected.Fields(f).Size())
            << expected.Fields(f).FieldName();
    }
    ASSERT_EQ(actual.RecordCount(), expected.RecordCount());
    for (int r = 0; r < expected.RecordCount(); ++r)
        for (int f = 0; f < expected.FieldCount(); ++f) {
            EXPECT_EQ(actual.IsNullAt(r, f), expected.IsNullAt(r, f))
                << "row " << r << " field " << expected.Fields(f).FieldName();
            EXPECT_EQ(actual.ValueAt(r, f), expected.ValueAt(r, f))
                << "row " << r << " field " << expected.Fields(f).FieldName();
        }
}

class FilesWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(folder.c_str(), 0755);
        previousDialogHook_ = TOpenDialog::SetExecuteHook([this](QFileDialog& d) {
            shown.push_back({d.acceptMode(), d.selectedFiles(), d.selectedNameFilter()});
            if (answers.empty()) {
                ADD_FAILURE() << "a file dialog was shown that the test did not expect";
                return int(QDialog::Rejected);
            }
            const DialogAnswer a = answers.front();
            answers.pop_front();
            if (!a.file) return int(QDialog::Rejected);
            if (a.filter > 0) d.selectNameFilter(d.nameFilters().at(a.filter - 1));
            TOpenDialog::SelectFile(d, QString::fromLocal8Bit(a.file->c_str()));
            return int(QDialog::Accepted);
        });
        previousBoxHook_ = SetMessageBoxAnswer([this](QMessageBox& box) {
            boxes.push_back(box.text().toLocal8Bit().toStdString());
            return QMessageBox::Ok;
        });
        window = std::make_unique<TFormQuarnwell>();
    }

    void TearDown() override {
        window.reset();
        TOpenDialog::SetExecuteHook(previousDialogHook_);
        SetMessageBoxAnswer(previousBoxHook_);
        EXPECT_TRUE(answers.empty()) << "answers left over: the dialog was not shown";
    }

    std::string Path(const std::string& name) const { return folder + "/" + name; }

    // Presses a button with the dialog's answer ready.
    void Press(QAbstractButton* button, DialogAnswer answer) {
        answers.push_back(std::move(answer));
        button->click();
    }
    void Export(const std::string& file, int filter = 0) {
        Press(window->SpeedButton2, {file, filter});
    }
    void Import(const std::string& file) { Press(window->SpeedButton3, {file}); }
    void ExportCsv(const std::string& file, int filter = 0) {
        Press(window->SpeedButton6, {file, filter});
    }

    // The one error box shown since the last call, or "" when none was; two boxes fail.
    std::string TakeBox() {
        std::vector<std::string> taken = std::exchange(boxes, {});
        if (taken.size() > 1) ADD_FAILURE() << "more than one box: " << taken[1];
        return taken.empty() ? std::string() : taken[0];
    }
    // The text the error display shows for a message.
    static std::string Shown(const std::string& message) { return ErrorDisplayMessage(message); }

    TClientDataSet& Rows() { return window->ClientDataSet1; }
    TClientDataSet& Imported() { return window->ClientDataSet2; }

    // Rows of another shape exported, imported back, and shown by the grid, so that
    // ClientDataSet1 is no longer what the grid shows.
    void ShowOtherImportedRows() {
        DataPacket other({{"OTHER", ftInteger}});
        other.AppendRow();
        other.SetInt(0, 99);
        Rows().OpenPacket(std::move(other));
        Export(Path("other"));
        Import(Path("other.cds"));
        ASSERT_EQ(window->DBGrid1->DataSource(), &window->DataSource2);
    }

    qwtest::TempFolder folder_;
    const std::string folder = folder_.Path();
    std::unique_ptr<TFormQuarnwell> window;
    std::deque<DialogAnswer> answers;
    std::vector<DialogShown> shown;
    std::vector<std::string> boxes;

  private:
    TOpenDialog::ExecuteHook previousDialogHook_;
    MessageBoxAnswer previousBoxHook_;
};

}  // namespace files_test
