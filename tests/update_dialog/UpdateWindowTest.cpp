// "update" and the update-set dialog on the real main window over a real embedded database:
// the buttons are pressed, the modal dialog is worked from inside its own loop, and the
// message boxes are answered through the message box hook.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export_window/FrmDataExp.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/TApplication.h"
#include "platform/forms/TFileDialog.h"
#include "tests/common/FirebirdTestDatabase.h"
#include "tests/update_dialog/UpdateRunFixture.h"

namespace {

using Lines = std::vector<std::string>;

QStringList Texts(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& n : names) list.push_back(QString::fromLocal8Bit(n.c_str()));
    return list;
}

class UpdateWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        path_ = folder_.File("update.fdb");
        ASSERT_EQ(qwtest::CreateDatabase(path_, "update_run.sql"), "");
        TSQLConnection::SetLoginFunction([this](const std::string&, std::string&, std::string&) {
            ++logins_;
            return acceptLogin_;
        });
        previousBox_ = SetMessageBoxAnswer([this](QMessageBox& box) {
            boxes_.push_back({box.text(), box.windowTitle(), box.icon(), 1});
            return QMessageBox::Ok;
        });
        previousFile_ = TOpenDialog::SetExecuteHook([this](QFileDialog& d) {
            if (fileAnswer_.empty()) return int(QDialog::Rejected);
            d.selectFile(QString::fromLocal8Bit(fileAnswer_.c_str()));
            return int(QDialog::Accepted);
        });
        application_ = std::make_unique<TApplication>();
        application_->CreateForm(FormQuarnwell);
        window_ = FormQuarnwell;
        window_->show();
        window_->Edit1->setText(QString::fromLocal8Bit(path_.c_str()));
    }
    void TearDown() override {
        application_.reset();  // the dialogs first, then the main window
        EXPECT_EQ(FormQuarnwell, nullptr);
        EXPECT_EQ(FormUpdateSet, nullptr);
        TOpenDialog::SetExecuteHook(previousFile_);
        SetMessageBoxAnswer(previousBox_);
        TSQLConnection::SetLoginFunction(nullptr);
    }

    void Connect() {
        window_->SpeedButton5->click();
        ASSERT_TRUE(window_->SQLConnection1.Connected());
    }

    // Presses "update". When the dialog comes up, `inside` works it from within its modal
    // loop; the dialog is then closed unless the work closed it. Returns whether it came up.
    bool Update(const std::function<void(TFormUpdateSet&)>& inside) {
        bool shown = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TFormUpdateSet*>(QApplication::activeModalWidget());
            if (!dialog) return;
            shown = true;
            EXPECT_EQ(dialog, FormUpdateSet);
            inside(*dialog);
            if (dialog->isVisible()) dialog->close();
        });
        timer.start(0);
        window_->SpeedButton4->click();
        return shown;
    }

    Lines Rows(const std::string& sql) { return qwtest::QueryRows(window_->SQLConnection1, sql); }
    Lines Columns(const std::string& table) {
        Lines names;
        window_->SQLConnection1.GetFieldNames(table, names);
        return names;
    }

    qwtest::TempFolder folder_;
    std::string path_;
    std::unique_ptr<TApplication> application_;
    TFormQuarnwell* window_ = nullptr;
    int logins_ = 0;
    bool acceptLogin_ = true;
    std::string fileAnswer_;
    std::vector<qwtest::MessageBoxWatcher::Shown> boxes_;
    MessageBoxAnswer previousBox_;
    TOpenDialog::ExecuteHook previousFile_;
};

TEST_F(UpdateWindow, BeforeAnyConnectNoDialogOpens) {
    EXPECT_FALSE(Update([](TFormUpdateSet&) {}));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Connection name missing.");
    EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
    EXPECT_EQ(FormUpdateSet, nullptr);
    EXPECT_EQ(logins_, 0);
}

TEST_F(UpdateWindow, TheDialogListsTheTablesAndIsModal) {
    Connect();
    QStringList listed;
    for (int i = 0; i < window_->ListBox1->count(); ++i)
        listed.push_back(window_->ListBox1->item(i)->text());
    QPointer<TFormUpdateSet> first;
    ASSERT_TRUE(Update([&](TFormUpdateSet& d) {
        first = &d;
        EXPECT_TRUE(d.isModal());
        EXPECT_EQ(d.ComboBox1->Items(), listed);
        EXPECT_EQ(d.ComboBox1->Text(), "");
        for (TComboBox* key : {d.ComboBox2, d.ComboBox3, d.ComboBox4}) EXPECT_EQ(key->count(), 0);
        d.ComboBox2->SetText("CUST_NO");
        d.CheckBox1->setChecked(true);
        d.AddLogLine("x");
    }));
    // Closed means hidden, not destroyed.
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(FormUpdateSet, first.data());
    EXPECT_TRUE(listed.contains("CUSTOMER"));

    // The next press opens a new dialog; nothing carries over.
    ASSERT_TRUE(Update([&](TFormUpdateSet& d) {
        EXPECT_NE(&d, first.data());
        EXPECT_EQ(d.ComboBox2->Text(), "");
        EXPECT_FALSE(d.CheckBox1->isChecked());
        EXPECT_EQ(d.Memo1->toPlainText(), "Memo1");
    }));
    EXPECT_FALSE(first.isNull());
    EXPECT_NE(FormUpdateSet, first.data());
}

TEST_F(UpdateWindow, UpdateConnectsOnDemandAndAFailedConnectOpensNothing) {
    Connect();
    window_->SQLConnection1.Close();
    window_->ListBox1->clear();
    ASSERT_TRUE(Update([](TFormUpdateSet&) {}));
    EXPECT_EQ(logins_, 2);
    EXPECT_GT(window_->ListBox1->count(), 0);  // the after-connect work ran first
    TFormUpdateSet* opened = FormUpdateSet;

    window_->SQLConnection1.Close();
    acceptLogin_ = false;
    EXPECT_FALSE(Update([](TFormUpdateSet&) {}));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
    EXPECT_EQ(FormUpdateSet, opened);
}

TEST_F(UpdateWindow, TheTableBoxFillsTheKeyBoxes) {
    Connect();
    const QStringList customer = Texts(Columns("CUSTOMER"));
    ASSERT_EQ(customer, (QStringList{"CUST_NO", "NAME", "CITY", "CREDIT", "SINCE", "NOTE"}));
    ASSERT_TRUE(Update([&](TFormUpdateSet& d) {
        d.ComboBox3->SetText("MY KEY");
        const int at = d.ComboBox1->findText("CUSTOMER");
        ASSERT_GE(at, 0);
        // A pick: the arrow keys move the selection to the entry.
        d.ComboBox1->lineEdit()->setFocus();
        for (int i = 0; i <= at; ++i) QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Down);
        EXPECT_EQ(d.ComboBox1->Text(), "CUSTOMER");
        for (TComboBox* key : {d.ComboBox2, d.ComboBox3, d.ComboBox4})
            EXPECT_EQ(key->Items(), customer);
        EXPECT_EQ(d.ComboBox3->Text(), "MY KEY");  // survives, though no column has that name
        EXPECT_EQ(d.ComboBox3->currentIndex(), -1);

        // Typing: the completed entry keeps the typed case, and that text goes to the
        // catalogue as it stands.
        d.ComboBox1->SetText("");
        auto type = [&](const char* text) {
            for (const char* c = text; *c; ++c) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(*c));
                QApplication::sendEvent(d.ComboBox1->lineEdit(), &press);
            }
        };
        d.ComboBox2->SetItems({"marker"});
        type("cuS");
        EXPECT_EQ(d.ComboBox1->Text(), "cuSTOMER");
        EXPECT_EQ(d.ComboBox2->Items(), Texts(Columns("cuSTOMER")));

        // Backspace runs the change with what is left; an empty text too.
        d.ComboBox2->SetItems({"marker"});
        QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Backspace);
        EXPECT_EQ(d.ComboBox1->Text(), "cuS");
        EXPECT_EQ(d.ComboBox2->Items(), Texts(Columns("cuS")));
        d.ComboBox1->SetText("");
        d.ComboBox2->SetItems({"marker"});
        QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Backspace);
        EXPECT_EQ(d.ComboBox2->Items(), Texts(Columns("")));

        // A text that names no table: what the catalogue reports, and no message.
        d.ComboBox2->SetItems({"marker"});
        type("ZZ");
        EXPECT_EQ(d.ComboBox1->Text(), "ZZ");
        EXPECT_EQ(d.ComboBox2->Items(), QStringList{});
        EXPECT_TRUE(boxes_.empty());
    }));
}

TEST_F(UpdateWindow, TheTableBoxConnectsWhenTheConnectionIsClosed) {
    Connect();
    ASSERT_TRUE(Update([&](TFormUpdateSet& d) {
        d.ComboBox2->SetItems({"kept"});
        window_->SQLConnection1.Close();
        acceptLogin_ = false;
        d.ComboBox1->lineEdit()->setFocus();
        QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Down);
        ASSERT_EQ(boxes_.size(), 1u);  // the connect's failure
        EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
        EXPECT_EQ(d.ComboBox2->Items(), QStringList{"kept"});
        EXPECT_TRUE(d.isVisible());

        acceptLogin_ = true;
        QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Down);
        EXPECT_TRUE(window_->SQLConnection1.Connected());
        EXPECT_EQ(d.ComboBox2->Items(), Texts(Columns(d.ComboBox1->Text().toStdString())));
    }));
}

TEST_F(UpdateWindow, BeginWithEmptyTextsDoesNothing) {
    Connect();
    ASSERT_TRUE(Update([&](TFormUpdateSet& d) {
        d.ComboBox2->SetText("CUST_NO");
        d.Button1->click();  // empty table text
        d.ComboBox1->SetText("CUSTOMER");
        d.ComboBox2->SetText("");
        d.ComboBox3->SetText("NAME");
        d.CheckBox1->setChecked(true);
        d.Button1->click();           // empty first key text
        EXPECT_TRUE(boxes_.empty());  // not even "Cannot perform this operation..."
        EXPECT_EQ(d.Memo1->toPlainText(), "Memo1");
        EXPECT_TRUE(d.isVisible());
    }));
    EXPECT_FALSE(window_->ClientDataSet1.Active());
}

TEST_F(UpdateWindow, BeginBeforeAnyImport) {
    Connect();
    ASSERT_TRUE(Update([&](TFormUpdateSet& d) {
        d.ComboBox1->SetText("CUSTOMER");
        d.ComboBox2->SetText("CUST_NO");
        d.Button1->click();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text,
                  "ClientDataSet2: Cannot perform this operation on a closed dataset.");
        EXPECT_EQ(d.Memo1->toPlainText(), "Memo1");
        EXPECT_TRUE(d.isVisible());
    }));
}

// The whole road: Connect, pick the table, ">>", "open", "Export", change the database,
// "Import", "update", pick the table and the key, "Begin"; the database then holds the file's
// rows again, the changed one changed back and the deleted one inserted.
TEST_F(UpdateWindow, TheWholeRoad) {
    Connect();
    const auto found = window_->ListBox1->findItems("CUSTOMER", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    window_->ListBox1->setCurrentItem(found[0]);
    window_->SpeedButton7->click();  // ">>"
    window_->SpeedButton1->click();  // "open"
    ASSERT_TRUE(boxes_.empty());
    ASSERT_EQ(window_->ClientDataSet1.RecordCount(), 2);
    const Lines exported = Rows("select * from CUSTOMER order by CUST_NO");

    fileAnswer_ = folder_.File("customers.cds");
    window_->SpeedButton2->click();  // "Export"
    ASSERT_TRUE(boxes_.empty());

    qwtest::Execute(window_->SQLConnection1,
                    "update CUSTOMER set CITY = 'Rome' where CUST_NO = '1001'");
    qwtest::Execute(window_->SQLConnection1, "delete from CUSTOMER where CUST_NO = '1002'");
    ASSERT_NE(Rows("select * from CUSTOMER order by CUST_NO"), exported);

    window_->SpeedButton3->click();  // "Import"
    ASSERT_TRUE(boxes_.empty());
    ASSERT_EQ(window_->ClientDataSet2.RecordCount(), 2);

    ASSERT_TRUE(Update([&](TFormUpdateSet& d) {
        d.ComboBox1->lineEdit()->setFocus();
        while (d.ComboBox1->Text() != "CUSTOMER" &&
               d.ComboBox1->currentIndex() + 1 < d.ComboBox1->count())
            QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Down);
        d.ComboBox2->lineEdit()->setFocus();
        QTest::keyClick(d.ComboBox2->lineEdit(), Qt::Key_Down);  // CUST_NO, the first column
        ASSERT_EQ(d.ComboBox2->Text(), "CUST_NO");
        // The key-matching SELECT of the imported row the main window stands on.
        EXPECT_EQ(d.BuildKeyQuery(), "select * from CUSTOMER where CUST_NO = '1001'");
        d.Button1->setFocus();
        QTest::keyClick(d.Button1, Qt::Key_Return);  // "Begin"
        EXPECT_FALSE(d.isVisible());                 // the run closed it
    }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "update success..!");
    EXPECT_EQ(boxes_[0].caption, application_->Title());
    EXPECT_EQ(boxes_[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(Rows("select * from CUSTOMER order by CUST_NO"), exported);
    EXPECT_EQ(window_->ClientDataSet1.CommandText(),
              "select * from CUSTOMER where CUST_NO = '1002'");
}

}  // namespace
