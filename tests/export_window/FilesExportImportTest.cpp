// "Export" and "Import" through the real window: the dialogs answered from the test, the
// files on disk, and the grid and datasets afterwards.
#include <sys/mount.h>

#include <cerrno>

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/FileStreams.h"
#include "tests/export_window/FilesWindowFixture.h"

namespace files_test {
namespace {

using FilesExportImport = FilesWindowTest;

// The engine's words for bytes that hold no packet.
std::string Refusal(std::string_view bytes) {
    // The expected text comes from decoding the same bytes directly, so the tests hold the window
    // to the engine's message without repeating its words. Another type of exception is not caught
    // and fails the calling test.
    try {
        DecodePacket(bytes);
    } catch (const EDBClient& e) {
        return e.what();
    }
    // Reached when the bytes decode after all. No error box carries this text, so the comparison
    // in the calling test fails and shows the reason.
    return "(the engine took the bytes)";
}

TEST_F(FilesExportImport, EveryKindComesBackInBothForms) {
    Rows().OpenPacket(EveryKind());
    for (const std::string name : {"rows", "rows.cds.xml", "rows.cds.XML"}) {
        SCOPED_TRACE(name);
        Export(Path(name));
        EXPECT_EQ(TakeBox(), "");
        // "rows" is the one name of the three that gets ".cds" added and the one written in binary
        // form. The other two already hold ".cds" and end in ".xml" in either case, so they are
        // kept and written as XML.
        const std::string written = name == "rows" ? Path("rows.cds") : Path(name);
        const std::string bytes = Slurp(written);
        ASSERT_FALSE(bytes.empty());
        // rfind with position 0 can match only at the very start, so this asks whether the bytes
        // begin with the XML declaration.
        EXPECT_EQ(bytes.rfind("<?xml", 0) == 0, name != "rows") << "form of " << written;
        EXPECT_EQ(bytes,
                  Rows().SaveToBytes(name == "rows" ? PacketFormat::Binary : PacketFormat::Xml));

        Import(written);
        EXPECT_EQ(TakeBox(), "");
        ExpectSameRows(Rows(), Imported());
        EXPECT_EQ(Imported().RecNo(), 0);
        EXPECT_EQ(window->DBGrid1->DataSource(), &window->DataSource2);
    }
    // Two of the names differ only in case and must be separate files, so the folder has to be on
    // a file system that tells case apart.
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"rows.cds", "rows.cds.xml", "rows.cds.XML"}));
}

TEST_F(FilesExportImport, NamesAndForms) {
    Rows().OpenPacket(EveryKind());
    struct Case {
        const char* chosen;
        const char* written;
        bool xml;
        int filter;
    } cases[] = {
        {"rows", "rows.cds", false, 0},
        {"rows.cds", "rows.cds", false, 0},
        {"ROWS.CDS", "ROWS.CDS.cds", false, 0},
        {"rows.cds.bak", "rows.cds.bak", false, 0},
        {"rows.cdsx", "rows.cdsx", false, 0},
        {"rows.xml", "rows.xml.cds", false, 0},
        {"rows.CDS.xml", "rows.CDS.xml.cds", false, 0},
        {"csv-filter", "csv-filter.cds", false, 2},  // the "*.CSV" filter plays no part
    };
    // A lower-case ".cds" anywhere keeps the name, so "rows.cdsx" stays while "ROWS.CDS" gets
    // ".cds" added. "rows.xml" becomes "rows.xml.cds", and with ".cds" as its last extension it is
    // written in binary form. The files stay between cases, so the second one writes over the
    // "rows.cds" of the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        Export(Path(c.chosen), c.filter);
        EXPECT_EQ(TakeBox(), "");
        ASSERT_TRUE(Exists(Path(c.written)));
        EXPECT_EQ(Slurp(Path(c.written)).rfind("<?xml", 0) == 0, c.xml);
        // The dialog keeps the name as chosen, without the ".cds" that was added.
        EXPECT_EQ(window->SaveDialog1.FileName, Path(c.chosen));
    }
    // A folder named like a packet file: the name stays a file without extension.
    ASSERT_EQ(::mkdir(Path("old.cds").c_str(), 0755), 0);
    Export(Path("old.cds/rows"));
    EXPECT_EQ(TakeBox(), "");
    EXPECT_EQ(Slurp(Path("old.cds/rows")).rfind("<?xml", 0), std::string::npos);

    // The next showing offers the name chosen at the last one.
    Export(Path("again"));
    ASSERT_FALSE(shown.empty());
    // The hook notes the offered name before "again" is typed, so this is the name from the export
    // into the folder.
    EXPECT_EQ(shown.back().offered.value(0).toStdString(), Path("old.cds/rows"));
}

// TearDown fails on an unused answer, so this also fixes the order: the save dialog is shown first
// and the closed dataset is reported after it.
TEST_F(FilesExportImport, ClosedRowsAreAnErrorAndNoFile) {
    Export(Path("rows"));
    EXPECT_EQ(TakeBox(), Shown("No rows to export: open a query first."));
    EXPECT_TRUE(Entries(folder).empty());
}

TEST_F(FilesExportImport, CancelDoesNothing) {
    // The rows are open, so an export that went on after Cancel would leave a file.
    Rows().OpenPacket(EveryKind());
    Press(window->SpeedButton2, {std::nullopt});
    Press(window->SpeedButton3, {std::nullopt});
    EXPECT_EQ(TakeBox(), "");
    EXPECT_TRUE(Entries(folder).empty());
    EXPECT_FALSE(Imported().Active());
    EXPECT_EQ(window->DBGrid1->DataSource(), &window->DataSource1);
}

TEST_F(FilesExportImport, ExportWritesClientDataSet1WhateverTheGridShows) {
    // This leaves "other.cds" with a one-field packet on disk and the same packet in
    // ClientDataSet2. The export below goes to that very name with the 24 fields of EveryKind, so
    // the file must change while the imported dataset still has its one field.
    ASSERT_NO_FATAL_FAILURE(ShowOtherImportedRows());

    Rows().OpenPacket(EveryKind());
    Export(Path("other"));  // replaces the file without a question
    EXPECT_EQ(TakeBox(), "");
    EXPECT_EQ(Slurp(Path("other.cds")), Rows().SaveToBytes(PacketFormat::Binary));
    EXPECT_EQ(Imported().FieldCount(), 1);  // the imported rows stay as they were
}

TEST_F(FilesExportImport, RowBeingEditedIsPostedFirst) {
    Rows().OpenPacket(EveryKind());
    // The change is left unposted on purpose. dsBrowse after the export shows that it was posted
    // into the dataset, and the import shows that it reached the file. The import stands on row 0,
    // where the edit was made.
    Rows().Edit();
    Rows().FieldByName("S").SetValue(Variant(std::string("changed in the grid")));
    Export(Path("rows"));
    EXPECT_EQ(TakeBox(), "");
    EXPECT_EQ(Rows().State(), TDataSetState::dsBrowse);
    Import(Path("rows.cds"));
    EXPECT_EQ(Imported().FieldByName("S").AsText(), "changed in the grid");
}

TEST_F(FilesExportImport, FailedPostKeepsTheOldFile) {
    DataPacket p({{"ID", ftInteger, 0, 0, 0, true}, {"NAME", ftString, 10}});
    p.AppendRow();
    p.SetInt(0, 1);
    Rows().OpenPacket(std::move(p));
    Spit(Path("rows.cds"), "the old file");
    // The new row has no ID, which is required, so the post at the start of the export fails. The
    // old file must not have been touched by then.
    Rows().Append();
    Rows().FieldByName("NAME").SetValue(Variant(std::string("no id")));
    Export(Path("rows"));
    EXPECT_EQ(TakeBox(), Shown("Field 'ID' must have a value"));
    EXPECT_EQ(Slurp(Path("rows.cds")), "the old file");
    EXPECT_EQ(Entries(folder), std::set<std::string>{"rows.cds"});
}

TEST_F(FilesExportImport, FailedWriteKeepsTheOldFile) {
    Rows().OpenPacket(EveryKind());
    Spit(Path("rows.cds"), "the old file");
    // The replacement holds this flag by reference, so it has to be removed before the test
    // returns.
    bool once = false;
    ReplaceFileWriteFunction([&](int fd, const void* p, std::size_t n) -> ssize_t {
        if (!once) {
            once = true;
            // Half of the first request really goes to disk and is reported as a short write. The
            // writer then asks again for the rest and meets the full disk, so the failure comes
            // with part of the packet already written.
            return ::write(fd, p, n / 2);
        }
        errno = ENOSPC;
        return -1;
    });
    Export(Path("rows"));
    ReplaceFileWriteFunction({});
    // Written out in full and not through Shown, which also pins the final period that the error
    // display adds.
    EXPECT_EQ(TakeBox(), "Stream write error.");
    EXPECT_EQ(Slurp(Path("rows.cds")), "the old file");
    EXPECT_EQ(Entries(folder), std::set<std::string>{"rows.cds"});
}

TEST_F(FilesExportImport, CreateFailures) {
    Rows().OpenPacket(EveryKind());
    // A folder stands where the finished name "taken.cds" would go. The name as chosen, "taken",
    // is free, so the error can come only after ".cds" was added.
    ASSERT_EQ(::mkdir(Path("taken.cds").c_str(), 0755), 0);
    struct Case {
        std::string chosen, written, reason;
    } cases[] = {
        {Path("missing/rows"), Path("missing/rows.cds"), "No such file or directory"},
        {Path("taken"), Path("taken.cds"), "Is a directory"},
    };
    for (const Case& c : cases) {
        Export(c.chosen);
        // The message names the file that was to be written, with its ".cds", and not the name
        // typed in the dialog.
        EXPECT_EQ(TakeBox(), Shown("Cannot create file \"" + c.written + "\". " + c.reason));
    }
    EXPECT_EQ(Entries(folder), std::set<std::string>{"taken.cds"});
}

TEST_F(FilesExportImport, NoRightToWrite) {
    Rows().OpenPacket(EveryKind());
    const std::string src = Path("src");
    ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
    Spit(src + "/rows.cds", "the old file");
    // The folder written through: the folder itself without the right to write, or, for root
    // who may write anywhere, a read-only mount of it.
    std::string at = src, reason = "Permission denied";
    // Declared before any mount and with an empty path, so it does nothing until a mount exists.
    // It also runs when the test is skipped or an assertion returns early, and before the
    // fixture's folder is removed, so the mount does not outlive the test. MNT_DETACH takes the
    // mount away even if something still uses it.
    struct Unmount {
        std::string at;
        ~Unmount() {
            if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
        }
    } unmount;
    if (::geteuid() == 0) {
        at = Path("view");
        ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
        if (::mount(src.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "bind mount refused: " << std::strerror(errno);
        // Set between the two mount calls, so that a refused remount, which skips the test, still
        // undoes the first mount.
        unmount.at = at;
        // Linux ignores the read-only flag when a bind mount is first made, so a second call has
        // to remount it.
        if (::mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            GTEST_SKIP() << "read-only remount refused: " << std::strerror(errno);
        reason = "Read-only file system";
    } else {
        // Mode 0555 lets the folder be listed and entered, but no file can be created or replaced
        // in it.
        ASSERT_EQ(::chmod(src.c_str(), 0555), 0);
    }
    // The old file keeps its own rights, yet the export must be refused just as for the new name
    // below: the right to write in the folder decides, not the one on the file.
    Export(at + "/rows.cds");
    EXPECT_EQ(TakeBox(), Shown("Cannot create file \"" + at + "/rows.cds\". " + reason));
    Export(at + "/new");
    EXPECT_EQ(TakeBox(), Shown("Cannot create file \"" + at + "/new.cds\". " + reason));
    ::chmod(src.c_str(), 0755);
    // Read through src, which in the root case is the real folder behind the read-only view.
    EXPECT_EQ(Slurp(src + "/rows.cds"), "the old file");
    EXPECT_EQ(Entries(src), std::set<std::string>{"rows.cds"});
}

TEST_F(FilesExportImport, EmptyRowsComeBackEmpty) {
    Rows().OpenPacket(DataPacket({{"ID", ftInteger}, {"NAME", ftString, 10}}));
    Export(Path("empty"));
    Import(Path("empty.cds"));
    EXPECT_EQ(TakeBox(), "");
    // An empty result must open as a dataset with its two fields and no rows, which is not the
    // same as staying closed. The counts below have a meaning only for an open dataset.
    ASSERT_TRUE(Imported().Active());
    EXPECT_EQ(Imported().RecordCount(), 0);
    EXPECT_EQ(Imported().FieldCount(), 2);
}

TEST_F(FilesExportImport, ImportTakesAnyName) {
    Rows().OpenPacket(EveryKind());
    Export(Path("rows"));
    // Renamed outside the program, so the name no longer hints at a packet and the import has to
    // go by the bytes.
    ASSERT_EQ(::rename(Path("rows.cds").c_str(), Path("rows.backup").c_str()), 0);
    Import(Path("rows.backup"));
    EXPECT_EQ(TakeBox(), "");
    ExpectSameRows(Rows(), Imported());
    EXPECT_EQ(window->OpenDialog1.FileName, Path("rows.backup"));
}

TEST_F(FilesExportImport, MissingFile) {
    Rows().OpenPacket(EveryKind());
    Export(Path("rows"));
    Import(Path("rows.cds"));
    // The first import must really fill the grid, or the 0 rows at the end would prove nothing.
    ASSERT_GT(window->DBGrid1->model()->rowCount(), 0);

    Import(Path("missing.cds"));
    EXPECT_EQ(TakeBox(),
              Shown("Cannot open file \"" + Path("missing.cds") + "\". No such file or directory"));
    // The failed import closes the dataset of the import before it, so rows of an earlier file
    // cannot pass for those of the missing one.
    EXPECT_FALSE(Imported().Active());
    // The grid still shows DataSource2, which now shows nothing.
    EXPECT_EQ(window->DBGrid1->DataSource(), &window->DataSource2);
    EXPECT_EQ(window->DBGrid1->model()->rowCount(), 0);
}

TEST_F(FilesExportImport, FailedImportDoesNotSwitchTheGrid) {
    Spit(Path("notes.txt"), "just some text\r\nnot a packet\r\n");
    Import(Path("notes.txt"));
    EXPECT_EQ(TakeBox(), Shown(Refusal("just some text\r\nnot a packet\r\n")));
    EXPECT_FALSE(Imported().Active());
    // With no successful import before it, the grid stays on DataSource1. After a good import a
    // failure leaves it on DataSource2, as MissingFile shows.
    EXPECT_EQ(window->DBGrid1->DataSource(), &window->DataSource1);

    Import(Path("no-such-file"));
    // Any box will do here, as the wording for a missing file is checked in MissingFile.
    EXPECT_NE(TakeBox(), "");
    EXPECT_EQ(window->DBGrid1->DataSource(), &window->DataSource1);
}

TEST_F(FilesExportImport, EmptyFileIsRefusedAndOldRowsStayAway) {
    Spit(Path("empty.cds"), "");
    const std::string refusal = Shown(Refusal(""));
    // The first import of the run.
    Import(Path("empty.cds"));
    EXPECT_EQ(TakeBox(), refusal);
    EXPECT_FALSE(Imported().Active());

    // Right after a successful import, the rows of the earlier file do not come back.
    Rows().OpenPacket(EveryKind());
    Export(Path("rows"));
    Import(Path("rows.cds"));
    // Ends the test if the good file did not open, so that the closed dataset below is the work of
    // the empty file.
    ASSERT_TRUE(Imported().Active());
    Import(Path("empty.cds"));
    EXPECT_EQ(TakeBox(), refusal);
    EXPECT_FALSE(Imported().Active());
    EXPECT_EQ(window->DBGrid1->model()->rowCount(), 0);

    // A good file afterwards is taken as usual.
    Import(Path("rows.cds"));
    EXPECT_EQ(TakeBox(), "");
    ExpectSameRows(Rows(), Imported());
}

TEST_F(FilesExportImport, DamagedPacketIsRefused) {
    Rows().OpenPacket(EveryKind());
    Export(Path("rows"));
    const std::string bytes = Slurp(Path("rows.cds"));
    // The first half of a real packet starts correctly and then breaks off, unlike the plain text
    // and the empty file above, which are wrong from the first byte.
    Spit(Path("cut.cds"), bytes.substr(0, bytes.size() / 2));
    Import(Path("cut.cds"));
    EXPECT_EQ(TakeBox(), Shown(Refusal(bytes.substr(0, bytes.size() / 2))));
    EXPECT_FALSE(Imported().Active());
}

}  // namespace
}  // namespace files_test
