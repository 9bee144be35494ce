/*
 * Keeps a table in memory together with a log of its changes. Open fills rows from a provider or a
 * kept packet; Edit and Insert prepare a record in buffer, and Post writes it to rows and logs it,
 * with the earlier values of an existing row saved in originals. BuildDelta turns the log into old
 * and new values, and ApplyUpdates hands these to the provider and drops the accepted entries.
 * Moving and saving first settle a pending edit through CheckBrowseMode. Log entries refer to rows
 * by index, so inserting or deleting a row must be followed by ShiftChanges.
 */
#include "platform/dataset/TClientDataSet.h"

#include <cctype>
#include <cmath>

#include "platform/dataset/ClientDataSetImpl.h"
#include "platform/dataset/PacketStore.h"
#include "platform/dataset/SqlParams.h"
#include "platform/dataset/ValueText.h"

// Takes a snapshot of toupper under the current C locale. FoldedHash and FoldedEqual both read it,
// so it may change only while byName is empty; otherwise stored names would no longer be found
// under their hashes.
void FoldTable::Load() {
    for (int c = 0; c < 256; ++c) upper[c] = static_cast<unsigned char>(std::toupper(c));
}

std::size_t FoldedHash::operator()(std::string_view s) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= table->upper[static_cast<unsigned char>(c)];
        h *= 1099511628211ull;
    }
    return h;
}

// Must agree with FoldedHash: names that are equal here have the same folded bytes and so the same
// hash.
bool FoldedEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (table->upper[static_cast<unsigned char>(a[i])] !=
            table->upper[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

namespace {

// Stands for "no row" in a log entry: as row once the record is deleted, as original for a new
// record that had no earlier values.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Equal values, NaN counting as equal to itself so an untouched NaN is no change.
bool SameValue(const Variant& a, const Variant& b) {
    // Index 3 is the double alternative of Variant.
    if (a.index() == 3 && b.index() == 3) {
        const double x = std::get<double>(a), y = std::get<double>(b);
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a == b;
}

}  // namespace

// ---- Impl -------------------------------------------------------------------------------

void TClientDataSet::Impl::Notify(DataEvent e) {
    // While controls are disabled, events are only remembered as two flags, and EnableControls
    // later sends a single event for all of them.
    if (disableCount > 0) {
        heldChange = true;
        if (e == DataEvent::ActiveChanged) heldActive = true;
        return;
    }
    const std::vector<DataSetObserver*> copy = observers;  // an observer may unlink itself
    for (DataSetObserver* o : copy) o->DataSetNotify(e);
}

void TClientDataSet::Impl::OpenOn(DataPacket packet) {
    rows = std::move(packet);
    originals = DataPacket(rows.Fields());
    // The keys of byName are views onto the field names, so byName is cleared before fields, here
    // and in DropData. It is also empty when fold is reloaded, which its hashes depend on.
    byName.clear();
    fields.clear();
    fold.Load();
    byName.reserve(rows.Fields().size());
    const auto& defs = rows.Fields();
    for (std::size_t i = 0; i < defs.size(); ++i) {
        fields.emplace_back(self, static_cast<int>(i), defs[i]);
        // With duplicate field names the first field keeps the name; later ones can be reached by
        // index only.
        byName.try_emplace(std::string_view(fields.back().FieldName()), static_cast<int>(i));
    }
    changes.clear();
    buffer.clear();
    current = Count() > 0 ? 0 : -1;
    eof = Count() == 0;
    state = TDataSetState::dsBrowse;
    Notify(DataEvent::ActiveChanged);
}

// Sends no event and leaves the reserve packet alone. Close notifies afterwards, and OpenPacket
// leaves that to OpenOn, so observers see one ActiveChanged.
void TClientDataSet::Impl::DropData() {
    byName.clear();
    fields.clear();
    rows = DataPacket();
    originals = DataPacket();
    changes.clear();
    buffer.clear();
    current = -1;
    eof = true;
    state = TDataSetState::dsInactive;
}

bool TClientDataSet::Impl::BufferDiffers() const {
    for (std::size_t i = 0; i < buffer.size(); ++i)
        if (!SameValue(buffer[i],
                       rows.Value(static_cast<std::size_t>(current), static_cast<int>(i))))
            return true;
    return false;
}

// Post throws when a required field is empty; the caller's move or save then does not happen and
// the edit stays open. Cancel can remove a new row, so callers read current and Count() only after
// this call, or allow for the change as MoveTo does.
void TClientDataSet::Impl::CheckBrowseMode() {
    if (!Editing()) return;
    if (BufferDiffers())
        self.Post();
    else
        self.Cancel();
}

Variant TClientDataSet::Impl::CurrentValue(int field) const {
    if (Editing()) return buffer[static_cast<std::size_t>(field)];
    if (current < 0) return {};
    return rows.Value(static_cast<std::size_t>(current), field);
}

void TClientDataSet::Impl::CheckWritable(const TField& field) const {
    CheckActive();
    if (!Editing()) Fail("Dataset not in edit or insert mode");
    if (field.ReadOnly())
        throw EDatabaseError("Field '" + field.FieldName() + "' cannot be modified");
}

// Makes no check of its own. The buffer has elements only while editing, so the caller must have
// made sure of that state, as CheckWritable does.
void TClientDataSet::Impl::WriteBuffer(int field, Variant v) {
    buffer[static_cast<std::size_t>(field)] = std::move(v);
    Notify(DataEvent::RecordChanged);
}

// Looked up by name at each use, so no pointer to the provider is kept. A component of another
// type under that name counts as none.
TCustomProvider* TClientDataSet::Impl::FindProvider() const {
    if (providerName.empty() || !self.Owner()) return nullptr;
    return dynamic_cast<TCustomProvider*>(self.Owner()->FindComponent(providerName));
}

// Must run before the row is overwritten or deleted. Rows are only appended to originals while
// entries refer to them, so the index given back stays valid.
void TClientDataSet::Impl::CopyRowToOriginals(std::size_t row, std::size_t& original) {
    originals.AppendRowFrom(rows, row);
    original = originals.RowCount() - 1;
}

// With entries at rows 2 and 5, inserting at 3 calls this with (3, +1) and gives 2 and 6; deleting
// row 3 instead calls it with (4, -1) and gives 2 and 4. kNone is left out because, as the largest
// value, it would pass the comparison and be turned into a false row number.
void TClientDataSet::Impl::ShiftChanges(std::size_t from, long delta) {
    for (Change& c : changes)
        if (c.row != kNone && c.row >= from)
            c.row = static_cast<std::size_t>(static_cast<long>(c.row) + delta);
}

// ---- TClientDataSet ---------------------------------------------------------------------

TClientDataSet::TClientDataSet(TComponent* owner, std::string name)
    : TComponent(owner, std::move(name)), d_(std::make_unique<Impl>(*this)) {}

// Defined here, where Impl is a complete type, as destroying it through unique_ptr requires.
TClientDataSet::~TClientDataSet() = default;

const std::string& TClientDataSet::ProviderName() const noexcept { return d_->providerName; }
void TClientDataSet::SetProviderName(std::string name) { d_->providerName = std::move(name); }
const std::string& TClientDataSet::CommandText() const noexcept { return d_->commandText; }

void TClientDataSet::SetCommandText(const std::string& text) {
    if (text == d_->commandText) return;
    d_->commandText = text;
    d_->params = text.empty() ? std::vector<std::string>{} : FindSqlParameters(text);
}

const std::vector<std::string>& TClientDataSet::Params() const noexcept { return d_->params; }

void TClientDataSet::Open() {
    Impl& d = *d_;
    if (d.state != TDataSetState::dsInactive) return;
    // A provider that can be found comes before any reserve packet. If GetRecords throws, the
    // dataset stays inactive.
    if (TCustomProvider* provider = d.FindProvider()) {
        d.OpenOn(provider->GetRecords(d.commandText, d.params));
        return;
    }
    if (d.reservePacket) {
        DataPacket packet = std::move(*d.reservePacket);
        d.reservePacket.reset();
        d.OpenOn(std::move(packet));
        return;
    }
    if (d.reserveBytes) {
        // Decoded before the bytes are dropped, so a packet that fails to decode stays in reserve.
        DataPacket packet = DecodePacket(*d.reserveBytes);
        d.reserveBytes.reset();
        d.OpenOn(std::move(packet));
        return;
    }
    d.Fail("Missing data provider or data packet");
}

void TClientDataSet::Close() {
    Impl& d = *d_;
    if (d.state == TDataSetState::dsInactive) return;
    // Without a provider the rows are all there is: they stay as the reserve packet, with
    // their posted changes, so that opening again finds them.
    DataPacket kept;
    // Moved out before DropData, which empties rows. The change log is not kept: after reopening,
    // the posted values count as the base and ChangeCount() starts at 0.
    const bool keep = d.providerName.empty();
    if (keep) kept = std::move(d.rows);
    d.DropData();
    if (keep) {
        d.reservePacket = std::move(kept);
        d.reserveBytes.reset();
    }
    d.Notify(DataEvent::ActiveChanged);
}

bool TClientDataSet::Active() const noexcept { return d_->state != TDataSetState::dsInactive; }

void TClientDataSet::SetReservePacket(std::string bytes) {
    if (bytes.empty()) return;  // nothing to open on: what was kept stays
    // Not decoded until Open, so a damaged packet is reported there. The two reserve forms replace
    // each other.
    d_->reserveBytes = std::move(bytes);
    d_->reservePacket.reset();
}

bool TClientDataSet::HasReservePacket() const noexcept {
    return d_->reserveBytes.has_value() || d_->reservePacket.has_value();
}

void TClientDataSet::OpenPacket(DataPacket packet) {
    Impl& d = *d_;
    if (d.state != TDataSetState::dsInactive) d.DropData();
    d.reserveBytes.reset();
    d.reservePacket.reset();
    d.OpenOn(std::move(packet));
}

std::string TClientDataSet::SaveToBytes(PacketFormat format) {
    d_->CheckActive();
    d_->CheckBrowseMode();
    return EncodePacket(d_->rows, format);
}

// Includes a new row that is not posted yet, since InsertAt puts it into rows at once.
int TClientDataSet::RecordCount() const {
    d_->CheckActive();
    return d_->Count();
}

int TClientDataSet::RecNo() const { return Active() ? d_->current : -1; }

void TClientDataSet::First() {
    Impl& d = *d_;
    d.CheckActive();
    d.CheckBrowseMode();
    d.current = d.Count() > 0 ? 0 : -1;
    d.eof = d.Count() == 0;
    d.Notify(DataEvent::Scrolled);
}

void TClientDataSet::Next() {
    Impl& d = *d_;
    d.CheckActive();
    d.CheckBrowseMode();
    if (d.current + 1 < d.Count()) {
        ++d.current;
        d.eof = false;
        d.Notify(DataEvent::Scrolled);
    } else {
        // Stepping past the last row leaves current on it and sends no event; only eof tells the
        // caller's loop to stop.
        d.eof = true;
    }
}

bool TClientDataSet::Eof() const noexcept { return d_->eof; }

void TClientDataSet::MoveTo(int row) {
    Impl& d = *d_;
    d.CheckActive();
    if (row < 0 || row >= d.Count()) ThrowListIndexError(row);
    // Read before CheckBrowseMode, which may drop the new row. With three rows and an untouched
    // new one at 1, MoveTo(2) leaves two rows; since 2 > 1 the target becomes 1, the same record
    // as before.
    const bool inserting = d.state == TDataSetState::dsInsert;
    const int insertedAt = d.current;
    const int before = d.Count();
    d.CheckBrowseMode();
    // An untouched new row was dropped: the rows after it moved up by one.
    if (inserting && d.Count() < before && row > insertedAt) --row;
    if (row >= d.Count()) row = d.Count() - 1;
    if (row < 0) return;
    d.current = row;
    d.eof = false;
    d.Notify(DataEvent::Scrolled);
}

TDataSetState TClientDataSet::State() const noexcept { return d_->state; }

void TClientDataSet::Edit() {
    Impl& d = *d_;
    d.CheckActive();
    if (d.Editing()) return;
    if (d.Count() == 0) {
        Insert();
        return;
    }
    const auto row = static_cast<std::size_t>(d.current);
    d.buffer.resize(d.fields.size());
    for (std::size_t i = 0; i < d.buffer.size(); ++i)
        d.buffer[i] = d.rows.Value(row, static_cast<int>(i));
    d.state = TDataSetState::dsEdit;
    d.Notify(DataEvent::StateChanged);
}

namespace {

// Expects browse mode and 0 <= at <= Count(). The blank row goes into rows right away, and the log
// indexes are shifted to match, but it gets no log entry until Post; Cancel can therefore undo it
// by deleting the row and shifting back.
void InsertAt(TClientDataSet::Impl& d, int at) {
    d.rows.InsertRow(static_cast<std::size_t>(at));
    d.ShiftChanges(static_cast<std::size_t>(at), +1);
    d.current = at;
    d.eof = false;
    d.buffer.assign(d.fields.size(), Variant{});
    d.state = TDataSetState::dsInsert;
    d.Notify(DataEvent::DataSetChanged);
    d.Notify(DataEvent::StateChanged);
}

}  // namespace

void TClientDataSet::Insert() {
    Impl& d = *d_;
    d.CheckActive();
    d.CheckBrowseMode();
    InsertAt(d, d.current < 0 ? 0 : d.current);
}

void TClientDataSet::Append() {
    Impl& d = *d_;
    d.CheckActive();
    d.CheckBrowseMode();
    InsertAt(d, d.Count());
}

void TClientDataSet::Post() {
    Impl& d = *d_;
    d.CheckActive();
    if (!d.Editing()) d.Fail("Dataset not in edit or insert mode");
    // Checked before anything is changed, so a failed Post leaves the buffer and the edit state as
    // they were. Read-only fields are exempt because CheckWritable would refuse the missing value;
    // auto-increment values come from the database.
    for (const TField& f : d.fields) {
        if (f.Required() && !f.ReadOnly() && !f.AutoInc() &&
            VarIsNull(d.buffer[static_cast<std::size_t>(f.Index())]))
            throw EDatabaseError("Field '" + f.FieldName() + "' must have a value");
    }
    const auto row = static_cast<std::size_t>(d.current);
    if (d.state == TDataSetState::dsInsert) {
        d.changes.push_back({UpdateKind::Insert, row, kNone});
    } else {
        bool logged = false;
        for (const Impl::Change& c : d.changes)
            if (c.row == row) logged = true;  // an earlier edit, or a new row: keep that entry
        // Only the first edit saves the old row, and it must do so before the loop below
        // overwrites it. A value posted as 12 and later as 15 over an original 10 leaves one
        // entry, with old 10 and new 15.
        if (!logged) {
            std::size_t original;
            d.CopyRowToOriginals(row, original);
            d.changes.push_back({UpdateKind::Modify, row, original});
        }
    }
    for (std::size_t i = 0; i < d.buffer.size(); ++i)
        d.rows.SetValueAt(row, static_cast<int>(i), d.buffer[i]);
    d.buffer.clear();
    d.state = TDataSetState::dsBrowse;
    d.Notify(DataEvent::StateChanged);
}

void TClientDataSet::Cancel() {
    Impl& d = *d_;
    if (!d.Editing()) return;
    const bool inserting = d.state == TDataSetState::dsInsert;
    d.buffer.clear();
    d.state = TDataSetState::dsBrowse;
    // The new row has no log entry, so only the entries behind it need shifting. When the last
    // remaining row goes, current becomes -1. A cancelled edit never touched rows and needs no
    // such repair.
    if (inserting) {
        const auto row = static_cast<std::size_t>(d.current);
        d.rows.DeleteRow(row);
        d.ShiftChanges(row + 1, -1);
        if (d.current >= d.Count()) d.current = d.Count() - 1;
        d.eof = d.Count() == 0;
        d.Notify(DataEvent::DataSetChanged);
    } else {
        d.Notify(DataEvent::RecordChanged);
    }
    d.Notify(DataEvent::StateChanged);
}

void TClientDataSet::Delete() {
    Impl& d = *d_;
    d.CheckActive();
    if (d.state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (d.Count() == 0) d.Fail("Cannot perform this operation on an empty dataset");
    const bool wasEditing = d.state == TDataSetState::dsEdit;
    d.buffer.clear();
    d.state = TDataSetState::dsBrowse;
    const auto row = static_cast<std::size_t>(d.current);
    bool handled = false;
    // Runs before DeleteRow, while the indexes in the log still match. Post keeps at most one
    // entry per row, so the first hit is enough. A modified row becomes a deletion that still
    // refers to its first original values, and kNone takes it out of later shifts.
    for (auto it = d.changes.begin(); it != d.changes.end(); ++it) {
        if (it->row != row) continue;
        if (it->kind == UpdateKind::Insert) {
            d.changes.erase(it);  // never reached the database: nothing to undo there
        } else {
            it->kind = UpdateKind::Delete;
            it->row = kNone;
        }
        handled = true;
        break;
    }
    if (!handled) {
        std::size_t original;
        d.CopyRowToOriginals(row, original);
        d.changes.push_back({UpdateKind::Delete, kNone, original});
    }
    d.rows.DeleteRow(row);
    d.ShiftChanges(row + 1, -1);
    // current keeps its number and so stands on the row that followed; after deleting the last row
    // it steps back by one, to -1 if none is left.
    if (d.current >= d.Count()) d.current = d.Count() - 1;
    d.eof = d.Count() == 0;
    d.Notify(DataEvent::DataSetChanged);
    if (wasEditing) d.Notify(DataEvent::StateChanged);
}

bool TClientDataSet::Modified() const noexcept {
    if (!d_->Editing()) return false;
    try {
        return d_->BufferDiffers();
    } catch (...) {
        // Nothing may leave a noexcept function, and an edit that cannot be compared is reported
        // as modified.
        return true;
    }
}

int TClientDataSet::FieldCount() const { return static_cast<int>(d_->fields.size()); }

TField& TClientDataSet::Fields(int index) {
    if (index < 0 || index >= FieldCount()) ThrowListIndexError(index);
    return d_->fields[static_cast<std::size_t>(index)];
}

TField* TClientDataSet::FindField(std::string_view name) {
    auto it = d_->byName.find(name);
    return it == d_->byName.end() ? nullptr : &d_->fields[static_cast<std::size_t>(it->second)];
}

TField& TClientDataSet::FieldByName(std::string_view name) {
    // Fail does not return, which is why no value follows it.
    if (TField* f = FindField(name)) return *f;
    d_->Fail("Field '" + std::string(name) + "' not found");
}

namespace {

void CheckCell(const TClientDataSet::Impl& d, int row, int field) {
    d.CheckActive();
    if (row < 0 || row >= d.Count()) ThrowListIndexError(row);
    if (field < 0 || field >= static_cast<int>(d.fields.size())) ThrowListIndexError(field);
}

}  // namespace

bool TClientDataSet::IsNullAt(int row, int field) const {
    CheckCell(*d_, row, field);
    // The row being edited is read from the buffer, so callers see values that are not posted yet.
    if (d_->Editing() && row == d_->current)
        return VarIsNull(d_->buffer[static_cast<std::size_t>(field)]);
    return d_->rows.IsNull(static_cast<std::size_t>(row), field);
}

Variant TClientDataSet::ValueAt(int row, int field) const {
    CheckCell(*d_, row, field);
    if (d_->Editing() && row == d_->current) return d_->buffer[static_cast<std::size_t>(field)];
    return d_->rows.Value(static_cast<std::size_t>(row), field);
}

std::string TClientDataSet::TextAt(int row, int field, const FormatSettings& fs) const {
    return PlainText(d_->fields[static_cast<std::size_t>(field)].Def(), ValueAt(row, field), fs);
}

void TClientDataSet::AppendTextAt(std::string& out, int row, int field,
                                  const TextFormatter& format) const {
    // Comes first because the lines below index fields and buffer directly.
    CheckCell(*d_, row, field);
    const auto f = static_cast<std::size_t>(field);
    if (d_->Editing() && row == d_->current) {
        format.AppendPlainText(out, d_->fields[f].Def(), d_->buffer[f]);
        return;
    }
    AppendCellText(out, d_->rows.Storage(), static_cast<std::size_t>(row), f, format);
}

int TClientDataSet::ChangeCount() const noexcept { return static_cast<int>(d_->changes.size()); }

Delta TClientDataSet::BuildDelta() const {
    const Impl& d = *d_;
    d.CheckActive();
    Delta delta;
    // Points into this dataset's rows, so the delta must not be used after they are replaced or
    // dropped.
    delta.fields = &d.rows.Fields();
    const std::size_t n = d.fields.size();
    delta.records.reserve(d.changes.size());
    for (const Impl::Change& c : d.changes) {
        DeltaRecord rec;
        rec.kind = c.kind;
        rec.oldValues.resize(n);
        rec.newValues.resize(n);
        rec.changed.assign(n, false);
        // Old values stay empty for an insertion and new values for a deletion. changed marks
        // differing fields of a modification and non-null fields of an insertion; for a deletion
        // it stays false throughout. Record i belongs to changes[i], which ApplyUpdates relies on.
        for (std::size_t i = 0; i < n; ++i) {
            const int f = static_cast<int>(i);
            if (c.original != kNone) rec.oldValues[i] = d.originals.Value(c.original, f);
            if (c.row != kNone) rec.newValues[i] = d.rows.Value(c.row, f);
            if (c.kind == UpdateKind::Modify)
                rec.changed[i] = !SameValue(rec.oldValues[i], rec.newValues[i]);
            else if (c.kind == UpdateKind::Insert)
                rec.changed[i] = !VarIsNull(rec.newValues[i]);
        }
        delta.records.push_back(std::move(rec));
    }
    return delta;
}

int TClientDataSet::ApplyUpdates(int maxErrors) {
    Impl& d = *d_;
    d.CheckActive();
    d.CheckBrowseMode();
    if (d.changes.empty()) return 0;
    TCustomProvider* provider = d.FindProvider();
    if (!provider) d.Fail("Missing data provider or data packet");
    const Delta delta = BuildDelta();
    const ApplyResult result = provider->ApplyUpdates(delta, maxErrors);
    const std::size_t tried = std::min(result.accepted.size(), d.changes.size());
    std::vector<std::size_t> refused;
    // Goes backwards so that erasing does not move entries still to be checked; inserting at the
    // front keeps refused in ascending order. With four changes and accepted = {yes, no, yes},
    // entries 2 and 0 are erased, the result is 1, and the untried fourth change stays in the log
    // uncounted.
    for (std::size_t i = tried; i-- > 0;) {
        if (result.accepted[i])
            d.changes.erase(d.changes.begin() + static_cast<std::ptrdiff_t>(i));
        else
            refused.insert(refused.begin(), i);
    }
    // The saved rows can go only when the log is empty, since a remaining entry may still refer to
    // them by index.
    if (d.changes.empty()) d.originals = DataPacket(d.rows.Fields());
    if (OnReconcileError) {
        // The indexes in refused are those of the delta, whose records hold their own values, so
        // they stay right although the log has shrunk. A missing message is passed as an empty
        // string.
        for (std::size_t i : refused)
            OnReconcileError(i < result.messages.size() ? result.messages[i] : std::string(),
                             delta.records[i]);
    }
    return static_cast<int>(refused.size());
}

void TClientDataSet::MergeChangeLog() {
    d_->CheckActive();
    // Takes the current rows as the new base without sending anything to a provider. Log and
    // originals are emptied together because the entries index into originals.
    d_->changes.clear();
    d_->originals = DataPacket(d_->rows.Fields());
}

void TClientDataSet::DisableControls() { ++d_->disableCount; }

void TClientDataSet::EnableControls() {
    Impl& d = *d_;
    // Calls nest, and only the one that brings the count to 0 goes on. A surplus call is ignored.
    if (d.disableCount == 0 || --d.disableCount > 0) return;
    if (!d.heldChange) return;
    const DataEvent e = d.heldActive ? DataEvent::ActiveChanged : DataEvent::DataSetChanged;
    // Cleared before notifying, so an observer that disables and enables controls itself does not
    // set off the same event again.
    d.heldChange = d.heldActive = false;
    d.Notify(e);
}

bool TClientDataSet::ControlsDisabled() const noexcept { return d_->disableCount > 0; }

// Null and repeated pointers are ignored, so an observer is called once per event. The list holds
// plain pointers and owns nothing; an observer has to be removed before it is destroyed.
void TClientDataSet::AddObserver(DataSetObserver* observer) {
    if (observer &&
        std::find(d_->observers.begin(), d_->observers.end(), observer) == d_->observers.end())
        d_->observers.push_back(observer);
}

void TClientDataSet::RemoveObserver(DataSetObserver* observer) {
    std::erase(d_->observers, observer);
}
