// A newcomer's first round: the rows of the sample table queried in the window, exported in
// each form, and imported back into the grid.
#include <QApplication>
#include <QTest>

#include "platform/forms/MemoText.h"
#include "tests/common/FirebirdTestDatabase.h"
#include "tests/export_window/FilesWindowFixture.h"

namespace files_test {
namespace {

class FilesSample : public FilesWindowTest {
  protected:
    void SetUp() override {
        FilesWindowTest::SetUp();
        database_ = Path("POS_ZEL.GDB");
        ASSERT_EQ(qwtest::CreateDatabase(database_, "../../scripts/sample_db.sql"), "");
        TSQLConnection::SetLoginFunction([](const std::string&, std::string&, std::string& pw) {
            pw.clear();
            return true;
        });
        window->Edit1->setText(QString::fromLocal8Bit(database_.c_str()));
    }
    void TearDown() override {
        window->SQLConnection1.Close();
        TSQLConnection::SetLoginFunction(nullptr);
        FilesWindowTest::TearDown();
    }

    // What the grid shows, cell by cell.
    std::vector<std::vector<std::string>> GridText() {
        QAbstractItemModel& m = *window->DBGrid1->model();
        std::vector<std::vector<std::string>> cells;
        for (int r = 0; r < m.rowCount(); ++r) {
            cells.emplace_back();
            for (int c = 0; c < m.columnCount(); ++c)
                cells.back().push_back(m.index(r, c).data().toString().toStdString());
        }
        return cells;
    }

    std::string database_;
};

TEST_F(FilesSample, ExportAndImportTheSampleRows) {
    window->SpeedButton5->click();  // "Connect"
    ASSERT_EQ(TakeBox(), "");
    ASSERT_TRUE(window->SQLConnection1.Connected());
    SetMemoText(*window->Memo1, "SELECT * FROM ZEL_MAIN");
    window->SpeedButton1->click();
    ASSERT_EQ(TakeBox(), "");
    ASSERT_TRUE(Rows().Active());
    ASSERT_GE(Rows().RecordCount(), 12);

    Export(Path("sales"));
    Export(Path("sales.cds.xml"));
    ExportCsv(Path("sales"));
    EXPECT_EQ(TakeBox(), "");
    // Read after "ExportCSV", which took the user's regional settings that the grid uses too.
    const auto queried = GridText();
    EXPECT_EQ(Entries(folder),
              (std::set<std::string>{"POS_ZEL.GDB", "sales.cds", "sales.cds.xml", "sales.CSV"}));

    for (const std::string file : {"sales.cds", "sales.cds.xml"}) {
        SCOPED_TRACE(file);
        Import(Path(file));
        EXPECT_EQ(TakeBox(), "");
        EXPECT_EQ(window->DBGrid1->DataSource(), &window->DataSource2);
        ExpectSameRows(Rows(), Imported());
        EXPECT_EQ(GridText(), queried);
    }

    const std::string csv = Slurp(Path("sales.CSV"));
    // NOTE is a text blob, a memo: it is left out, and with it the one line break of the rows.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "SAL_DATE,SAL_NO,CASHIER_NO,ITEM_COUNT,TOTAL_AMT,TAX_RATE,CUSTOMER,PAY_DATE,"
              "CREATED_AT");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), Rows().RecordCount() + 1);
    EXPECT_NE(csv.find("\r\n096/08/11,000200092,3,5,987.65,0.05,Chen Bakery,"), std::string::npos);
    EXPECT_NE(csv.find("\r\n096/08/11,000200094,7,2,76.4,0.05,,,"), std::string::npos);
    EXPECT_EQ(window->ProgressBar1->maximum(), Rows().RecordCount());
}

}  // namespace
}  // namespace files_test
