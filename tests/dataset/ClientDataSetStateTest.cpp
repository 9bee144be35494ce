// The client dataset's states, movement, change log, provider link and notifications.
#include <gtest/gtest.h>

#include <functional>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"

namespace {

// Catches the base class, so messages of all exceptions derived from it can be compared as text.
// If nothing is thrown, the returned words differ from the expected message and show up in the
// failure.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing thrown)";
}

// The tests address these fields by position as well as by name: 0 is ID, 1 is NAME and 2 is NOTE.
// The lists of changed flags follow the same order.
std::vector<FieldDef> PeopleFields() {
    FieldDef id{"ID", ftInteger};
    id.required = true;
    id.inKey = true;
    FieldDef name{"NAME", ftString, 20};
    FieldDef memo{"NOTE", ftMemo};
    return {id, name, memo};
}

// NOTE is never set, so it is null in all three rows, and the tests for null memos rely on that.
// The IDs are 1, 2 and 3.
DataPacket People() {
    DataPacket p(PeopleFields());
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (int i = 0; i < 3; ++i) {
        p.AppendRow();
        p.SetInt(0, i + 1);
        p.SetBytes(1, names[i]);
    }
    return p;
}

TEST(ClientDataSetState, WalksToTheEndAndKeepsTheLastRow) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(People());
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 3);
    std::string seen;
    // Eof becomes true only when Next is called on the last row, and that call does not move.
    // Three calls to Next go from row 0 to 1, to 2 and then stay on 2, so the last row is read
    // once and remains current.
    for (ds.First(); !ds.Eof(); ds.Next()) seen += ds.FieldByName("name").AsText() + ";";
    EXPECT_EQ(seen, "Ann;Bob;Cy;");
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.Fields(1).AsText(), "Cy");
    EXPECT_TRUE(ds.Fields(2).IsNull());  // a null memo reads as null
    EXPECT_TRUE(VarIsNull(ds.Fields(2).Value()));
}

// With no rows there is no current record: RecNo is -1 and fields read as null, while Delete is
// refused with a message.
TEST(ClientDataSetState, EmptyDatasetIsAtItsEndAtOnce) {
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(DataPacket(PeopleFields()));
    ds.First();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), -1);
    EXPECT_TRUE(ds.Fields(0).IsNull());
    EXPECT_EQ(MessageOf([&] { ds.Delete(); }),
              "cds: Cannot perform this operation on an empty dataset");
    ds.Edit();  // on no rows an edit becomes an insert
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
}

// What needs open rows names the dataset in its message. Fields(0) fails as a bad index because a
// closed dataset has no fields, whereas Eof and FieldCount simply answer. Open fails since neither
// a provider nor a packet has been set.
TEST(ClientDataSetState, MessagesOfAClosedDataset) {
    TClientDataSet ds(nullptr, "ClientDataSet2");
    const std::string closed = "ClientDataSet2: Cannot perform this operation on a closed dataset";
    EXPECT_EQ(MessageOf([&] { ds.First(); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.RecordCount(); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.Edit(); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.ValueAt(0, 0); }), closed);
    EXPECT_EQ(MessageOf([&] { ds.Fields(0); }), "List index out of bounds (0)");
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("KEY1"); }), "ClientDataSet2: Field 'KEY1' not found");
    EXPECT_EQ(MessageOf([&] { ds.Open(); }),
              "ClientDataSet2: Missing data provider or data packet");
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldCount(), 0);
}

// Names are compared without regard to case but in full, so "Nam" finds nothing although "Name"
// begins with it. FindField reports a miss with a null pointer and FieldByName with an exception.
TEST(ClientDataSetState, FieldLookups) {
    DataPacket p({{"Name", ftString, 5}, {"NAME", ftInteger}, {"x", ftInteger}});
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(std::move(p));
    EXPECT_EQ(ds.FieldByName("nAmE").Index(), 0);  // the first match wins
    EXPECT_EQ(ds.FieldByName("X").Index(), 2);
    EXPECT_EQ(ds.FindField("y"), nullptr);
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("Nam"); }), "cds: Field 'Nam' not found");
    EXPECT_EQ(MessageOf([&] { ds.Fields(3); }), "List index out of bounds (3)");
    EXPECT_EQ(MessageOf([&] { ds.Fields(-1); }), "List index out of bounds (-1)");
}

TEST(ClientDataSetState, EditPostAndCancel) {
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(People());
    // In the browse state a field cannot be written, so Edit, Insert or Append has to come first.
    EXPECT_EQ(MessageOf([&] { ds.Fields(1).SetValue(std::string("x")); }),
              "cds: Dataset not in edit or insert mode");
    ds.Edit();
    ds.Fields(1).SetValue(std::string("Anne"));
    EXPECT_TRUE(ds.Modified());
    EXPECT_EQ(ds.TextAt(0, 1), "Anne");  // the grid shows the edit buffer
    ds.Cancel();
    EXPECT_EQ(ds.Fields(1).AsText(), "Ann");
    // Cancel throws the edit buffer away before anything reaches the change log.
    EXPECT_EQ(ds.ChangeCount(), 0);

    ds.Edit();
    ds.Fields(1).SetValue(std::string("Anne"));
    ds.Post();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.Fields(1).AsText(), "Anne");
    ASSERT_EQ(ds.ChangeCount(), 1);
    // A second edit of the same row keeps the values as first read.
    ds.Edit();
    ds.Fields(1).SetValue(std::string("Annie"));
    ds.Post();
    ASSERT_EQ(ds.ChangeCount(), 1);
    // Two posted edits of one row make one record that runs from the value first read to the last
    // one posted, "Ann" to "Annie". The "Anne" in between is not in it, and only the NAME flag is
    // set.
    const Delta delta = ds.BuildDelta();
    ASSERT_EQ(delta.records.size(), 1u);
    const DeltaRecord& r = delta.records[0];
    EXPECT_EQ(r.kind, UpdateKind::Modify);
    EXPECT_EQ(r.oldValues[1], Variant{std::string("Ann")});
    EXPECT_EQ(r.newValues[1], Variant{std::string("Annie")});
    EXPECT_EQ(r.changed, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(delta.fields->at(0).name, "ID");
}

TEST(ClientDataSetState, MovingPostsAChangedEditAndDropsAnUnchangedOne) {
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(People());
    ds.Next();
    ds.Edit();
    ds.Fields(1).SetValue(std::string("Bob"));  // the same value: nothing changed
    EXPECT_FALSE(ds.Modified());
    ds.First();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.ChangeCount(), 0);

    ds.Edit();
    ds.Fields(0).SetValue(std::int64_t{10});
    // The dataset is already on row 0, but First posts the open edit all the same. It is the call
    // that posts, not an actual change of row.
    ds.First();
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.Fields(0).Value(), Variant{std::int64_t{10}});

    // An untouched new row disappears on the next move.
    ds.Append();
    // A new row counts as soon as it is appended, before it is posted: 3 + 1 = 4.
    EXPECT_EQ(ds.RecordCount(), 4);
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.ChangeCount(), 1);

    // Saving posts the row being edited.
    ds.Edit();
    ds.Fields(1).SetValue(std::string("Al"));
    // The new name goes into the saved bytes without a call to Post, and the dataset is back in
    // the browse state afterwards.
    const std::string bytes = ds.SaveToBytes(PacketFormat::Binary);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(DecodePacket(bytes).Value(0, 1), Variant{std::string("Al")});
}

TEST(ClientDataSetState, InsertPostsANewRowAndChecksRequiredFields) {
    std::vector<FieldDef> defs = PeopleFields();
    FieldDef ro{"RO", ftInteger};
    // RO and AI are required like ID, but nobody can be expected to fill them in. Post must leave
    // them out of its check, or no row with such fields could ever be posted.
    ro.required = ro.readOnly = true;
    FieldDef ai{"AI", ftAutoInc};
    ai.required = ai.autoInc = true;
    defs.push_back(ro);
    defs.push_back(ai);
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(DataPacket(defs));
    ds.Insert();
    ds.FieldByName("NAME").SetValue(std::string("Dee"));
    EXPECT_EQ(MessageOf([&] { ds.Post(); }), "Field 'ID' must have a value");
    // A refused Post keeps the new row and what was typed into it, so the missing value can be
    // added and Post called again.
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(MessageOf([&] { ds.FieldByName("RO").SetValue(std::int64_t{1}); }),
              "Field 'RO' cannot be modified");
    ds.FieldByName("ID").SetValue(std::int64_t{4});
    ds.Post();  // the read-only and auto-increment fields are not asked for
    EXPECT_EQ(ds.RecordCount(), 1);
    const Delta delta = ds.BuildDelta();
    ASSERT_EQ(delta.records.size(), 1u);
    EXPECT_EQ(delta.records[0].kind, UpdateKind::Insert);
    // In field order ID, NAME, NOTE, RO, AI: only the two fields that were given values are marked
    // as changed.
    EXPECT_EQ(delta.records[0].changed, (std::vector<bool>{true, true, false, false, false}));
}

TEST(ClientDataSetState, InsertGoesBeforeTheCurrentRow) {
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(People());
    ds.Next();
    // The current row is the second, with ID 2. The new row 9 takes its place and pushes it down,
    // which gives 1, 9, 2, 3.
    ds.Insert();
    ds.Fields(0).SetValue(std::int64_t{9});
    ds.Post();
    std::string ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids += ds.Fields(0).AsText();
    EXPECT_EQ(ids, "1923");
    // Clicking a later row with an untouched new row open: the new row goes, the click lands.
    ds.MoveTo(0);
    ds.Insert();
    // With the untouched row at 0 the grid shows new, 1, 9, 2, 3, so row 3 is ID 2. Once the new
    // row is gone that record is at index 2, and the target has to be moved down by one to match.
    ds.MoveTo(3);  // row 3 as the grid showed it, with the new row at 0
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.Fields(0).AsText(), "2");
}

TEST(ClientDataSetState, DeleteAndTheChangeLog) {
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(People());
    // A row that was added and deleted again was never known to the source of the data, so sending
    // either change would be pointless.
    ds.Append();
    ds.Fields(0).SetValue(std::int64_t{4});
    ds.Post();
    ds.Delete();  // a posted new row that is deleted leaves no trace
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.RecordCount(), 3);

    ds.First();
    ds.Edit();
    ds.Fields(1).SetValue(std::string("Zed"));
    ds.Post();
    // Deleting leaves the following row current, so the second call takes Bob. The earlier edit to
    // "Zed" and the deletion become one record with the old value "Ann", the name as it was read.
    ds.Delete();  // deleting a changed row deletes what was read
    ds.Delete();
    ASSERT_EQ(ds.ChangeCount(), 2);
    const Delta delta = ds.BuildDelta();
    EXPECT_EQ(delta.records[0].kind, UpdateKind::Delete);
    EXPECT_EQ(delta.records[0].oldValues[1], Variant{std::string("Ann")});
    EXPECT_EQ(delta.records[1].kind, UpdateKind::Delete);
    EXPECT_EQ(delta.records[1].oldValues[1], Variant{std::string("Bob")});
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.Fields(1).AsText(), "Cy");
    // Empties the log, so the rows as they now stand count as unchanged.
    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
}

// Value transfer: what a field makes of a variant written into it.
TEST(ClientDataSetState, ValueTransfer) {
    std::vector<FieldDef> defs = {{"S", ftString, 3},     {"I", ftSmallint},  {"F", ftFloat},
                                  {"N", ftBCD, 0, 15, 2}, {"D", ftDate},      {"M", ftMemo},
                                  {"B", ftBoolean},       {"DT", ftTimeStamp}};
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(DataPacket(defs));
    FormatSettings& fs = GlobalFormatSettings();
    // The settings are shared by the whole program, so a copy is kept and put back at the end. The
    // checks up to there are of the kind that carries on after a failure. An ASSERT would return
    // early and leave the comma set for later tests.
    const FormatSettings saved = fs;
    fs.decimalSeparator = ',';
    fs.dateSeparator = '.';
    // The slash in the pattern stands for the date separator, so 11 August 2007 is written as
    // 11.08.2007.
    fs.shortDateFormat = "dd/mm/yyyy";
    ds.Insert();
    struct Case {
        const char* field;
        Variant in;
        Variant out;
    };
    // Decimal holds an unscaled integer and a scale, so {-12345, 2} is -123.45 and becomes -123 as
    // an integer. N has scale 2: "1234,567" rounds to 1234.57, held as 123457, and 7 is held as
    // 700. Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    const Case cases[] = {
        {"S", std::string("longer than three"), std::string("longer than three")},  // not cut
        {"S", std::int64_t{-12}, std::string("-12")},
        {"S", 1.5, std::string("1,5")},
        {"S", true, std::string("True")},
        {"S", EncodeDate(2007, 8, 11), std::string("11.08.2007")},
        {"I", std::string(" 42 "), std::int64_t{42}},
        {"I", 2.5, std::int64_t{2}},  // half to even, as the variant conversion rounds
        {"I", std::string("3,5"), std::int64_t{4}},
        {"I", Decimal{-12345, 2}, std::int64_t{-123}},
        {"F", std::string("1,5"), 1.5},
        {"F", Decimal{125, 2}, 1.25},
        {"N", std::string("1234,567"), Decimal{123457, 2}},
        {"N", 0.1, Decimal{10, 2}},
        {"N", std::int64_t{7}, Decimal{700, 2}},
        {"D", std::string("11.08.2007"), EncodeDate(2007, 8, 11)},
        {"D", DateTime{EncodeDate(2007, 8, 11), EncodeTime(10, 0, 0)}, EncodeDate(2007, 8, 11)},
        {"DT", EncodeDate(2007, 8, 11), DateTime{EncodeDate(2007, 8, 11), Time{}}},
        {"M", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"M", Variant{}, Variant{}},  // a null memo stays null
        {"B", std::string("false"), false},
        {"B", std::int64_t{2}, true},
        {"S", Variant{}, Variant{}},
    };
    for (const Case& c : cases) {
        ds.FieldByName(c.field).SetValue(c.in);
        EXPECT_EQ(ds.FieldByName(c.field).Value(), c.out) << c.field << " from " << c.in.index();
    }
    // Each of these must be refused and not bent to fit. 40000 is above 32767, the largest
    // ftSmallint, and February has no 31st day. An empty string is no number here, although
    // SetAsText takes empty text for an integer field as null.
    const std::pair<const char*, Variant> refused[] = {
        {"I", std::string("abc")},   {"I", std::int64_t{40000}},       {"I", std::string("")},
        {"F", std::string("1.5")},  // the decimal separator is ","
        {"N", std::string("1e400")}, {"D", std::string("31.02.2007")}, {"D", std::int64_t{-800000}},
        {"B", std::string("maybe")}, {"B", EncodeDate(2000, 1, 1)},
    };
    for (const auto& [field, value] : refused)
        EXPECT_EQ(MessageOf([&] { ds.FieldByName(field).SetValue(value); }),
                  std::string("Invalid value for field '") + field + "'")
            << field;
    fs = saved;
}

TEST(ClientDataSetState, SetAsTextUsesTheGivenSettings) {
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(DataPacket({{"F", ftFloat}, {"S", ftString, 5}, {"I", ftInteger}}));
    FormatSettings comma;
    comma.decimalSeparator = ',';
    ds.Append();
    // The settings passed in apply to this call only. The calls without them use the default
    // argument.
    ds.Fields(0).SetAsText("2,5", comma);
    ds.Fields(1).SetAsText("");
    ds.Fields(2).SetAsText("17");
    EXPECT_EQ(ds.Fields(0).Value(), Variant{2.5});
    EXPECT_EQ(ds.Fields(1).Value(), Variant{std::string()});  // an empty string, not null
    EXPECT_EQ(ds.Fields(2).Value(), Variant{std::int64_t{17}});
    // Empty text clears a number to null, whereas in the string field above it is a value of its
    // own.
    ds.Fields(2).SetAsText("");
    EXPECT_TRUE(ds.Fields(2).IsNull());
    EXPECT_EQ(MessageOf([&] { ds.Fields(0).SetAsText("2.5", comma); }),
              "Invalid value for field 'F'");
}

// Stands in for a real provider: it hands out the People rows whatever the command is, notes how
// it was called, and answers updates from a list that the test sets beforehand.
class FakeProvider : public TCustomProvider {
  public:
    using TCustomProvider::TCustomProvider;
    DataPacket GetRecords(const std::string& commandText,
                          const std::vector<std::string>&) override {
        ++requests;
        lastCommand = commandText;
        // The request is counted and its command noted before the failure, so a refused opening
        // can be seen in the counters too.
        if (failWith) throw EDatabaseError(*failWith);
        return People();
    }
    ApplyResult ApplyUpdates(const Delta& delta, int maxErrors) override {
        ++applies;
        lastMaxErrors = maxErrors;
        // Copies the records, so that the test can look at them after the call has returned.
        lastDelta = delta.records;
        ApplyResult r;
        // The answers go by position: accepted[i] and messages[i] belong to record i. Records
        // beyond the end of accept get no answer at all, so a test gives one entry for each change
        // it expects.
        for (std::size_t i = 0; i < delta.records.size() && i < accept.size(); ++i) {
            r.accepted.push_back(accept[i]);
            r.messages.push_back(accept[i] ? "" : "Record not found or changed by another user");
            if (!accept[i]) ++r.errorCount;
        }
        return r;
    }
    int requests = 0;
    int applies = 0;
    // Starts at -1, so a limit of 0 that was passed on can be told from no call at all.
    int lastMaxErrors = -1;
    std::string lastCommand;
    std::optional<std::string> failWith;
    std::vector<bool> accept;
    std::vector<DeltaRecord> lastDelta;
};

TEST(ClientDataSetState, OpensThroughItsProviderAndAppliesChanges) {
    TComponent form(nullptr, "FormQuarnwell");
    FakeProvider provider(&form, "DataSetProvider1");
    TClientDataSet ds(&form, "ClientDataSet1");
    // The provider is found by name among the components of the form, without regard to case. Both
    // objects are therefore created with the same owner.
    ds.SetProviderName("datasetprovider1");
    ds.SetCommandText("select * from T");
    ds.Open();
    EXPECT_EQ(provider.requests, 1);
    EXPECT_EQ(provider.lastCommand, "select * from T");
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(provider.applies, 0);  // an empty log asks nothing of the provider

    std::vector<std::string> reconciled;
    // Called for a refused change with the provider's message and the record. NAME must not be
    // null here, because std::get throws when the variant holds something else.
    ds.OnReconcileError = [&](const std::string& message, const DeltaRecord& record) {
        reconciled.push_back(message + "/" + std::get<std::string>(record.newValues[1]));
    };
    ds.Edit();
    ds.Fields(1).SetValue(std::string("A2"));
    ds.Next();
    ds.Edit();
    ds.Fields(1).SetValue(std::string("B2"));
    // Two changes are sent, A2 and then B2. The first is accepted and leaves the log, the second
    // is refused and stays, so ApplyUpdates returns 1.
    provider.accept = {true, false};
    EXPECT_EQ(ds.ApplyUpdates(0), 1);  // the open edit was posted first
    EXPECT_EQ(provider.lastMaxErrors, 0);
    ASSERT_EQ(provider.lastDelta.size(), 2u);
    EXPECT_EQ(ds.ChangeCount(), 1);  // the refused change stays
    EXPECT_EQ(reconciled,
              (std::vector<std::string>{"Record not found or changed by another user/B2"}));
    // The change that stayed still has "Bob" as its old value. A later attempt can thus look for
    // the row as it was read.
    EXPECT_EQ(ds.BuildDelta().records[0].oldValues[1], Variant{std::string("Bob")});
    // Only the refused change is sent this time, so one answer is enough.
    provider.accept = {true};
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(ds.ChangeCount(), 0);

    // Closing with a provider drops rows and changes; nothing is kept to reopen on.
    ds.Edit();
    ds.Fields(1).SetValue(std::string("lost"));
    ds.Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_FALSE(ds.HasReservePacket());
    // The provider's message must reach the caller unaltered, and the failed opening must leave
    // the dataset closed.
    provider.failWith = "SQL Server Error: table unknown";
    EXPECT_EQ(MessageOf([&] { ds.Open(); }), "SQL Server Error: table unknown");
    EXPECT_FALSE(ds.Active());
}

TEST(ClientDataSetState, ReservePacket) {
    TClientDataSet ds(nullptr, "ClientDataSet2");
    DataPacket saved = People();
    // There is no provider, so Open takes its rows from these bytes and starts on the first row.
    ds.SetReservePacket(EncodePacket(saved, PacketFormat::Binary));
    EXPECT_TRUE(ds.HasReservePacket());
    ds.Open();
    EXPECT_FALSE(ds.HasReservePacket());  // a successful opening drops it
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.RecNo(), 0);
    ds.Edit();
    ds.Fields(1).SetValue(std::string("Kept"));
    ds.Post();
    ds.Close();  // without a provider the rows become the reserve packet
    EXPECT_TRUE(ds.HasReservePacket());
    ds.SetReservePacket("");  // nothing read: the reserve stays as it was
    ds.Open();
    EXPECT_EQ(ds.Fields(1).AsText(), "Kept");
    ds.Close();
    // The bytes are taken as they are and first decoded by Open. When that fails the reserve is
    // kept, in contrast to a successful opening, which drops it.
    ds.SetReservePacket("not a packet");
    EXPECT_THROW(ds.Open(), EDBClient);
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(ds.HasReservePacket());
}

// Keeps the events in the order they arrive. The tests compare the whole list, so a repeated or
// surplus event fails them as surely as a missing one.
class Recorder : public DataSetObserver {
  public:
    void DataSetNotify(DataEvent e) override { events.push_back(e); }
    std::vector<DataEvent> events;
};

TEST(ClientDataSetState, NotificationsAreHeldWhileControlsAreDisabled) {
    TClientDataSet ds(nullptr, "cds");
    Recorder rec;
    ds.AddObserver(&rec);
    ds.OpenPacket(People());
    EXPECT_EQ(rec.events, std::vector<DataEvent>{DataEvent::ActiveChanged});
    rec.events.clear();
    ds.Next();
    EXPECT_EQ(rec.events, std::vector<DataEvent>{DataEvent::Scrolled});
    rec.events.clear();

    // The calls nest: after two calls to DisableControls it takes two to EnableControls before
    // anything is told. The whole loop in between is then reported as one DataSetChanged, not as a
    // Scrolled for each row.
    ds.DisableControls();
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next()) {
    }
    ds.EnableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    EXPECT_TRUE(rec.events.empty());
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(rec.events, std::vector<DataEvent>{DataEvent::DataSetChanged});
    rec.events.clear();
    ds.DisableControls();
    ds.EnableControls();  // nothing happened: nothing to tell
    EXPECT_TRUE(rec.events.empty());
    ds.EnableControls();  // one too many does no harm
    EXPECT_FALSE(ds.ControlsDisabled());
    ds.RemoveObserver(&rec);
    // The observer has been removed, so even the closing reaches it no more.
    ds.Close();
    EXPECT_TRUE(rec.events.empty());
}

}  // namespace

namespace {

TEST(ClientDataSetState, CommandTextAndItsParameters) {
    TClientDataSet ds(nullptr, "cds");
    // A parameter is a colon and a name outside quotes, so ':x' is plain text. The names are
    // listed in order without the colon, and setting the same text again does not list them twice.
    ds.SetCommandText("select * from T where A = :a and B = ':x' and C = :c");
    EXPECT_EQ(ds.Params(), (std::vector<std::string>{"a", "c"}));
    ds.SetCommandText("select * from T where A = :a and B = ':x' and C = :c");
    EXPECT_EQ(ds.Params(), (std::vector<std::string>{"a", "c"}));
    ds.SetCommandText("select 1 from rdb$database");
    EXPECT_TRUE(ds.Params().empty());
    ds.SetCommandText(":p");
    ds.SetCommandText("");
    EXPECT_TRUE(ds.Params().empty());
    EXPECT_EQ(ds.CommandText(), "");
}

TEST(ClientDataSetState, OpenAndCloseWhileControlsAreDisabledTellActiveChanged) {
    TClientDataSet ds(nullptr, "cds");
    Recorder rec;
    ds.AddObserver(&rec);
    ds.DisableControls();
    ds.OpenPacket(People());
    ds.Next();
    // Both the opening and the move were held back. Only ActiveChanged is told, once, since it
    // covers the move as well.
    ds.EnableControls();
    EXPECT_EQ(rec.events, std::vector<DataEvent>{DataEvent::ActiveChanged});
}

}  // namespace
