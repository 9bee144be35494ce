/*
 * Keeps rows of typed fields as fixed-size byte records, hands single cells out as variants or
 * text, and passes whole packets to the XML or the binary codec. The field list is laid out once
 * into columns; after that a record is a presence bitmap followed by one slot per field, and long
 * byte values go to a shared arena that the slots refer to by offset. A row is built by appending
 * a null row and then setting its fields, because the plain setters write to the last row; the
 * indexed calls reach the others. Values pass checks of kind and range first and are marked
 * present only once stored, so a refused value leaves its cell as it was.
 */
#include "platform/dataset/DataPacket.h"

#include <sys/mman.h>

#include <charconv>
#include <limits>

#include "platform/dataset/DecimalMath.h"
#include "platform/dataset/Exceptions.h"
#include "platform/dataset/PacketBinary.h"
#include "platform/dataset/PacketStore.h"
#include "platform/dataset/PacketXml.h"
#include "platform/dataset/ValueText.h"

// Rounds the start up and the end down to 2 MiB, so the advice covers only whole huge pages inside
// the block and never a neighbour's memory. A 9 MiB block starting at 3 MiB is advised from 4 to
// 12 MiB. Blocks under 8 MiB are left alone, and the result of madvise is ignored because the call
// is a mere hint: the data is the same without it.
void AdviseHugePages(void* data, std::size_t size) noexcept {
    constexpr std::uintptr_t kHuge = 2u << 20;
    if (size < 4 * kHuge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Several field types share one slot kind, so the kind alone decides storage and checks. Code that
// must tell such types apart, as AppendCellText does for the two BCD types, has to look at the
// field's type as well.
SlotKind SlotKindOf(TFieldType t) noexcept {
    switch (t) {
        case ftBoolean:
            return SlotKind::Bool;
        case ftSmallint:
            return SlotKind::I16;
        case ftWord:
            return SlotKind::U16;
        case ftInteger:
        case ftAutoInc:
            return SlotKind::I32;
        case ftLargeint:
            return SlotKind::I64;
        case ftFloat:
        case ftCurrency:
            return SlotKind::F64;
        case ftBCD:
        case ftFMTBcd:
            return SlotKind::Dec;
        case ftDate:
            return SlotKind::Date;
        case ftTime:
            return SlotKind::Time;
        case ftDateTime:
        case ftTimeStamp:
            return SlotKind::Stamp;
        // Everything without a fixed-size form is held as bytes. ftUnknown would land here too,
        // which is why the Store constructor refuses it before asking for a kind.
        default:
            return SlotKind::Var;
    }
}

// These widths must equal the sizes that PutFixed and GetFixed copy for each kind, or a write
// would spill into the next slot. A Stamp is two 4-byte halves, the day number and then the ticks.
std::uint8_t SlotWidth(SlotKind k) noexcept {
    switch (k) {
        case SlotKind::Bool:
            return 1;
        case SlotKind::I16:
        case SlotKind::U16:
            return 2;
        case SlotKind::I32:
        case SlotKind::Date:
        case SlotKind::Time:
            return 4;
        case SlotKind::I64:
        case SlotKind::F64:
        case SlotKind::Dec:
        case SlotKind::Stamp:
            return 8;
        case SlotKind::Var:
            return kVarSlot;
    }
    return kVarSlot;
}

// Slots are packed in field order without padding, so they may be unaligned and have to be copied
// with memcpy. For an integer, a string and a boolean field the bitmap takes (3 + 7) / 8 = 1 byte,
// the integer sits at offset 1, the string at 5 and the boolean at 5 + kVarSlot. Without fields
// the row size is 0, and adding rows is then refused.
DataPacket::Store::Store(std::vector<FieldDef> f) : fields(std::move(f)) {
    bitmapBytes = (fields.size() + 7) / 8;
    std::size_t offset = bitmapBytes;
    columns.reserve(fields.size());
    for (const FieldDef& def : fields) {
        if (def.type == ftUnknown || def.type > ftFmtMemo)
            throw EDBClient("Field '" + def.name + "' has no supported data type");
        const SlotKind kind = SlotKindOf(def.type);
        // Only decimal columns use the scale; for the others it is taken as 0, so whatever their
        // definition carries is neither checked nor kept in the column.
        const int scale = kind == SlotKind::Dec ? def.scale : 0;
        if (scale < 0 || scale > kMaxDecimalScale)
            throw EDBClient("Field '" + def.name + "' has a scale outside 0 to 18");
        columns.push_back({static_cast<std::uint32_t>(offset), SlotWidth(kind), kind,
                           static_cast<std::uint8_t>(scale)});
        offset += SlotWidth(kind);
    }
    rowSize = offset;
}

// The returned pointer holds only until the record block changes again, since growing the block
// may move it.
std::uint8_t* DataPacket::Store::AddRow() {
    if (rowSize == 0) throw EDBClient("A data packet without fields holds no rows");
    std::uint8_t* row = rows.Extend(rowSize);
    std::memset(row, 0, rowSize);  // every cell null
    ++rowCount;
    return row;
}

// The zeroed record reads as a row of nulls, as in AddRow. A position equal to the row count is
// allowed and appends; the rows from `at` on move up by one.
void DataPacket::Store::InsertRow(std::size_t at) {
    if (at > rowCount) ThrowListIndexError(static_cast<long long>(at));
    if (rowSize == 0) throw EDBClient("A data packet without fields holds no rows");
    rows.InsertZeros(at * rowSize, rowSize);
    ++rowCount;
}

// Only the record goes. Long values of the row stay in the arena, so the offsets held by the other
// rows remain valid.
void DataPacket::Store::EraseRow(std::size_t at) {
    if (at >= rowCount) ThrowListIndexError(static_cast<long long>(at));
    rows.Erase(at * rowSize, rowSize);
    --rowCount;
}

// Stores bytes of any length in a fixed-size slot. Up to kInlineMax bytes sit in the slot behind a
// length byte; longer ones are appended to the arena, and the slot keeps kOutOfLine, the offset
// and the length. kOutOfLine must therefore never equal an inline length. The presence bit is left
// to the caller.
void DataPacket::Store::PutVar(std::uint8_t* row, const Column& c, const char* data,
                               std::size_t len) {
    std::uint8_t* slot = row + c.offset;
    if (len <= kInlineMax) {
        slot[0] = static_cast<std::uint8_t>(len);
        if (len) std::memcpy(slot + 1, data, len);
        return;
    }
    // The length is kept in 32 bits, so a longer one would be cut off silently without this check.
    if (len > std::numeric_limits<std::uint32_t>::max())
        throw EDBClient("A value of more than 4 GiB cannot be held");
    const std::uint64_t off = arena.size();
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const auto base = reinterpret_cast<std::uintptr_t>(arena.data());
    // The source may be a view that Bytes() gave out for this same packet.
    if (arena.size() && at >= base && at < base + arena.size()) {
        // A value of this very arena: growing it may move the bytes.
        const std::size_t from = at - base;
        // The source is found again through its offset, as Extend may have moved the arena. With
        // 1000 bytes in the arena and a 300-byte value at offset 40, the copy is taken from the
        // new base + 40 and lands at 1000.
        std::uint8_t* to = arena.Extend(len);
        std::memmove(to, arena.data() + from, len);
    } else {
        std::memcpy(arena.Extend(len), data, len);
    }
    // An offset is stored rather than a pointer, so that the slot survives a move of the arena. It
    // has 56 bits: the low 32 at bytes 8 to 11, the next 24 in bytes 1 to 3. Offset 0x500001000
    // gives lo = 0x1000, slot[1] = 5 and zeros in slot[2] and slot[3]. VarBytes has to read the
    // same layout.
    const std::uint32_t len32 = static_cast<std::uint32_t>(len);
    const std::uint32_t lo = static_cast<std::uint32_t>(off);
    slot[0] = kOutOfLine;
    slot[1] = static_cast<std::uint8_t>(off >> 32);
    slot[2] = static_cast<std::uint8_t>(off >> 40);
    slot[3] = static_cast<std::uint8_t>(off >> 48);
    std::memcpy(slot + 4, &len32, 4);
    std::memcpy(slot + 8, &lo, 4);
}

namespace {

using Store = DataPacket::Store;

[[noreturn]] void WrongKind(const FieldDef& def) {
    throw EDBClient("Value of the wrong kind for field '" + def.name + "' (" +
                    FieldTypeName(def.type) + ")");
}

[[noreturn]] void OutOfRange(const FieldDef& def) {
    throw EDBClient("Value out of range for field '" + def.name + "'");
}

// T must have exactly the width of the slot; memcpy is used because slots need not be aligned.
template <typename T>
void PutFixed(std::uint8_t* row, const Column& c, T v) {
    std::memcpy(row + c.offset, &v, sizeof v);
}

// Narrow columns refuse a number they cannot hold instead of wrapping it: 40000 fails in an I16
// column but fits a U16 one. Booleans, dates, times and byte columns take no integers.
void PutInt(Store& s, std::uint8_t* row, int field, std::int64_t v) {
    const Column& c = s.columns[static_cast<std::size_t>(field)];
    const FieldDef& def = s.fields[static_cast<std::size_t>(field)];
    switch (c.kind) {
        case SlotKind::I16:
            if (v < INT16_MIN || v > INT16_MAX) OutOfRange(def);
            PutFixed(row, c, static_cast<std::int16_t>(v));
            break;
        case SlotKind::U16:
            if (v < 0 || v > UINT16_MAX) OutOfRange(def);
            PutFixed(row, c, static_cast<std::uint16_t>(v));
            break;
        case SlotKind::I32:
            if (v < INT32_MIN || v > INT32_MAX) OutOfRange(def);
            PutFixed(row, c, static_cast<std::int32_t>(v));
            break;
        case SlotKind::I64:
            PutFixed(row, c, v);
            break;
        case SlotKind::F64:
            PutFixed(row, c, static_cast<double>(v));
            break;
        case SlotKind::Dec: {
            // The integer is brought to the column's scale, so 5 in a column of scale 2 is stored
            // as 500. An empty result means that the scaled number does not fit.
            auto d = RescaleDecimal(Decimal{v, 0}, c.scale);
            if (!d) OutOfRange(def);
            PutFixed(row, c, d->unscaled);
            break;
        }
        default:
            WrongKind(def);
    }
    Store::MarkPresent(row, static_cast<std::size_t>(field));
}

// The case numbers are the positions of the alternatives in Variant, so reordering that type means
// renumbering here. Each check comes before the first write to the slot, and the presence bit is
// set last.
void PutValue(Store& s, std::uint8_t* row, int field, const Variant& v) {
    const auto f = static_cast<std::size_t>(field);
    const Column& c = s.columns[f];
    const FieldDef& def = s.fields[f];
    switch (v.index()) {
        case 0:
            Store::MarkNull(row, f);
            return;
        case 1:
            if (c.kind != SlotKind::Bool) WrongKind(def);
            row[c.offset] = std::get<bool>(v) ? 1 : 0;
            break;
        case 2:
            PutInt(s, row, field, std::get<std::int64_t>(v));
            // PutInt has already set the presence bit.
            return;
        case 3:
            // A double goes into float and decimal columns only; an integer column refuses even a
            // whole one such as 2.0.
            if (c.kind == SlotKind::F64) {
                PutFixed(row, c, std::get<double>(v));
            } else if (c.kind == SlotKind::Dec) {
                auto d = DoubleToDecimal(std::get<double>(v), c.scale);
                if (!d) OutOfRange(def);
                PutFixed(row, c, d->unscaled);
            } else {
                WrongKind(def);
            }
            break;
        case 4: {
            const Decimal d = std::get<Decimal>(v);
            if (c.kind == SlotKind::Dec) {
                auto r = RescaleDecimal(d, c.scale);
                if (!r) OutOfRange(def);
                PutFixed(row, c, r->unscaled);
            } else if (c.kind == SlotKind::F64) {
                PutFixed(row, c, DecimalToDouble(d));
            } else {
                WrongKind(def);
            }
            break;
        }
        case 5: {
            const Date d = std::get<Date>(v);
            if (d.days < 1 || d.days > kLastDay) OutOfRange(def);
            if (c.kind == SlotKind::Date) {
                PutFixed(row, c, d.days);
            } else if (c.kind == SlotKind::Stamp) {
                PutFixed(row, c, d.days);
                // A plain date in a timestamp column means midnight. The ticks have to be cleared
                // explicitly, because an overwritten cell still holds its old time.
                std::memset(row + c.offset + 4, 0, 4);
            } else {
                WrongKind(def);
            }
            break;
        }
        case 6: {
            const Time t = std::get<Time>(v);
            if (c.kind != SlotKind::Time) WrongKind(def);
            if (t.ticks >= kTicksPerDay) OutOfRange(def);
            PutFixed(row, c, t.ticks);
            break;
        }
        case 7: {
            const DateTime dt = std::get<DateTime>(v);
            if (c.kind != SlotKind::Stamp) WrongKind(def);
            if (dt.date.days < 1 || dt.date.days > kLastDay || dt.time.ticks >= kTicksPerDay)
                OutOfRange(def);
            PutFixed(row, c, dt.date.days);
            std::memcpy(row + c.offset + 4, &dt.time.ticks, 4);
            break;
        }
        case 8: {
            // Text is not parsed into other kinds: "12" is refused by an integer column.
            if (c.kind != SlotKind::Var) WrongKind(def);
            const std::string& str = std::get<std::string>(v);
            s.PutVar(row, c, str.data(), str.size());
            break;
        }
    }
    Store::MarkPresent(row, f);
}

template <typename T>
T GetFixed(const std::uint8_t* row, const Column& c) {
    T v;
    std::memcpy(&v, row + c.offset, sizeof v);
    return v;
}

// The counterpart of PutValue. A null cell gives the empty variant, and all integer widths come
// back as int64, so a value that was read can be put back into the same column. A date stored in a
// timestamp column returns as a DateTime with zero ticks.
Variant GetValue(const Store& s, const std::uint8_t* row, std::size_t f) {
    if (!Store::Present(row, f)) return {};
    const Column& c = s.columns[f];
    switch (c.kind) {
        case SlotKind::Bool:
            return row[c.offset] != 0;
        case SlotKind::I16:
            return std::int64_t{GetFixed<std::int16_t>(row, c)};
        case SlotKind::U16:
            return std::int64_t{GetFixed<std::uint16_t>(row, c)};
        case SlotKind::I32:
            return std::int64_t{GetFixed<std::int32_t>(row, c)};
        case SlotKind::I64:
            return GetFixed<std::int64_t>(row, c);
        case SlotKind::F64:
            return GetFixed<double>(row, c);
        case SlotKind::Dec:
            return Decimal{GetFixed<std::int64_t>(row, c), c.scale};
        case SlotKind::Date:
            return Date{GetFixed<std::int32_t>(row, c)};
        case SlotKind::Time:
            return Time{GetFixed<std::uint32_t>(row, c)};
        case SlotKind::Stamp: {
            DateTime dt;
            std::memcpy(&dt.date.days, row + c.offset, 4);
            std::memcpy(&dt.time.ticks, row + c.offset + 4, 4);
            return dt;
        }
        case SlotKind::Var:
            return std::string(s.VarBytes(row, c));
    }
    return {};
}

}  // namespace

DataPacket::DataPacket() : store_(std::make_unique<Store>(std::vector<FieldDef>{})) {}
DataPacket::DataPacket(std::vector<FieldDef> fields)
    : store_(std::make_unique<Store>(std::move(fields))) {}
// The source is left without a store, so a moved-from packet may only be destroyed or assigned to;
// its other methods would go through a null pointer.
DataPacket::DataPacket(DataPacket&& other) noexcept : store_(std::move(other.store_)) {}
DataPacket& DataPacket::operator=(DataPacket&& other) noexcept {
    store_ = std::move(other.store_);
    return *this;
}
DataPacket::DataPacket(const DataPacket& other) : store_(std::make_unique<Store>(*other.store_)) {}
DataPacket& DataPacket::operator=(const DataPacket& other) {
    // The copy is complete before the old store is released, so a failed allocation leaves this
    // packet unchanged.
    if (this != &other) store_ = std::make_unique<Store>(*other.store_);
    return *this;
}
DataPacket::~DataPacket() = default;

const std::vector<FieldDef>& DataPacket::Fields() const noexcept { return store_->fields; }
PacketParams& DataPacket::Params() noexcept { return store_->params; }
const PacketParams& DataPacket::Params() const noexcept { return store_->params; }
std::size_t DataPacket::RowCount() const noexcept { return store_->rowCount; }
// Makes room for records only; the arena for long values still grows as they arrive.
void DataPacket::Reserve(std::size_t rows) { store_->rows.Reserve(rows * store_->rowSize); }

void DataPacket::AppendRow() { store_->AddRow(); }

namespace {

// Gives the plain setters their target, which is why AppendRow has to come first. A missing row
// and a wrong field index are reported with different errors.
std::uint8_t* LastRow(Store& s, int field) {
    if (s.rowCount == 0) throw EDBClient("No row has been appended to the data packet");
    if (field < 0 || static_cast<std::size_t>(field) >= s.fields.size()) ThrowListIndexError(field);
    return s.Row(s.rowCount - 1);
}

const std::uint8_t* RowOf(const Store& s, std::size_t row, int field) {
    if (row >= s.rowCount) ThrowListIndexError(static_cast<long long>(row));
    if (field < 0 || static_cast<std::size_t>(field) >= s.fields.size()) ThrowListIndexError(field);
    return s.Row(row);
}

}  // namespace

void DataPacket::SetNull(int field) {
    Store::MarkNull(LastRow(*store_, field), static_cast<std::size_t>(field));
}

void DataPacket::SetBool(int field, bool v) {
    std::uint8_t* row = LastRow(*store_, field);
    const Column& c = store_->columns[static_cast<std::size_t>(field)];
    if (c.kind != SlotKind::Bool) WrongKind(store_->fields[static_cast<std::size_t>(field)]);
    row[c.offset] = v ? 1 : 0;
    Store::MarkPresent(row, static_cast<std::size_t>(field));
}

void DataPacket::SetInt(int field, std::int64_t v) {
    PutInt(*store_, LastRow(*store_, field), field, v);
}

// The common case, a float column, skips the detour through a Variant; the others get PutValue's
// conversion and checks.
void DataPacket::SetFloat(int field, double v) {
    std::uint8_t* row = LastRow(*store_, field);
    const Column& c = store_->columns[static_cast<std::size_t>(field)];
    if (c.kind == SlotKind::F64) {
        PutFixed(row, c, v);
        Store::MarkPresent(row, static_cast<std::size_t>(field));
    } else {
        PutValue(*store_, row, field, v);
    }
}

void DataPacket::SetDecimal(int field, Decimal v) {
    std::uint8_t* row = LastRow(*store_, field);
    const Column& c = store_->columns[static_cast<std::size_t>(field)];
    // With equal scales the unscaled number can be stored as it is. Otherwise PutValue rescales
    // it, and 1.5 held as 15 at scale 1 becomes 150 in a column of scale 2.
    if (c.kind == SlotKind::Dec && v.scale == c.scale) {
        PutFixed(row, c, v.unscaled);
        Store::MarkPresent(row, static_cast<std::size_t>(field));
    } else {
        PutValue(*store_, row, field, v);
    }
}

void DataPacket::SetDate(int field, Date v) {
    PutValue(*store_, LastRow(*store_, field), field, v);
}
void DataPacket::SetTime(int field, Time v) {
    PutValue(*store_, LastRow(*store_, field), field, v);
}
void DataPacket::SetDateTime(int field, DateTime v) {
    PutValue(*store_, LastRow(*store_, field), field, v);
}

void DataPacket::SetBytes(int field, std::string_view v) {
    std::uint8_t* row = LastRow(*store_, field);
    const Column& c = store_->columns[static_cast<std::size_t>(field)];
    if (c.kind != SlotKind::Var) WrongKind(store_->fields[static_cast<std::size_t>(field)]);
    store_->PutVar(row, c, v.data(), v.size());
    Store::MarkPresent(row, static_cast<std::size_t>(field));
}

void DataPacket::SetValue(int field, const Variant& v) {
    PutValue(*store_, LastRow(*store_, field), field, v);
}

bool DataPacket::IsNull(std::size_t row, int field) const {
    return !Store::Present(RowOf(*store_, row, field), static_cast<std::size_t>(field));
}

Variant DataPacket::Value(std::size_t row, int field) const {
    return GetValue(*store_, RowOf(*store_, row, field), static_cast<std::size_t>(field));
}

// Gives a view into the packet's own storage, without a copy, so it must not be kept across a
// change to the packet. A null cell and an empty value both give an empty view; IsNull tells them
// apart.
std::string_view DataPacket::Bytes(std::size_t row, int field) const {
    const std::uint8_t* r = RowOf(*store_, row, field);
    const auto f = static_cast<std::size_t>(field);
    const Column& c = store_->columns[f];
    if (c.kind != SlotKind::Var) WrongKind(store_->fields[f]);
    if (!Store::Present(r, f)) return {};
    return store_->VarBytes(r, c);
}

void DataPacket::InsertRow(std::size_t at) { store_->InsertRow(at); }
void DataPacket::DeleteRow(std::size_t row) { store_->EraseRow(row); }

void DataPacket::SetValueAt(std::size_t row, int field, const Variant& v) {
    // Called for its bounds checks alone; its pointer is const, so the writable row is fetched
    // separately below.
    RowOf(*store_, row, field);
    PutValue(*store_, store_->Row(row), field, v);
}

// Copies the record as a whole and then repairs the slots that point into the source's arena.
// Going through a Variant for each field is not needed, as both packets lay out their rows alike.
void DataPacket::AppendRowFrom(const DataPacket& source, std::size_t row) {
    const Store& src = *source.store_;
    if (src.fields.size() != store_->fields.size() || src.rowSize != store_->rowSize)
        throw EDBClient("Rows can only be copied between packets with the same fields");
    // Copying a row of this very packet: adding the row may move the record block.
    std::vector<std::uint8_t> copy(RowOf(src, row, 0), RowOf(src, row, 0) + src.rowSize);
    const std::uint8_t* from = copy.data();
    std::uint8_t* to = store_->AddRow();
    std::memcpy(to, from, store_->rowSize);
    for (std::size_t f = 0; f < store_->columns.size(); ++f) {
        const Column& c = store_->columns[f];
        // Null cells and inline values are complete after the memcpy. An out-of-line slot still
        // holds an offset into the source's arena, which means nothing in this one, so its bytes
        // are stored anew.
        if (c.kind != SlotKind::Var || !Store::Present(from, f) || from[c.offset] != kOutOfLine)
            continue;
        const std::string_view bytes = src.VarBytes(from, c);
        store_->PutVar(to, c, bytes.data(), bytes.size());
    }
}

// Writes a cell's text straight from the record, sparing a Variant per cell. A null cell adds
// nothing, just as an empty string does. Row and field are not checked here, so the caller must
// pass valid indexes.
void AppendCellText(std::string& out, const Store& s, std::size_t row, std::size_t field,
                    const TextFormatter& format) {
    const std::uint8_t* r = s.Row(row);
    if (!Store::Present(r, field)) return;
    const Column& c = s.columns[field];
    // The longest integer, -9223372036854775808, takes 20 characters, so to_chars cannot run out
    // of room.
    char buf[24];
    switch (c.kind) {
        case SlotKind::Bool:
            out.append(r[c.offset] != 0 ? "True" : "False");
            return;
        case SlotKind::I16:
            out.append(buf, std::to_chars(buf, buf + sizeof buf, GetFixed<std::int16_t>(r, c)).ptr);
            return;
        case SlotKind::U16:
            out.append(buf,
                       std::to_chars(buf, buf + sizeof buf, GetFixed<std::uint16_t>(r, c)).ptr);
            return;
        case SlotKind::I32:
            out.append(buf, std::to_chars(buf, buf + sizeof buf, GetFixed<std::int32_t>(r, c)).ptr);
            return;
        case SlotKind::I64:
            out.append(buf, std::to_chars(buf, buf + sizeof buf, GetFixed<std::int64_t>(r, c)).ptr);
            return;
        case SlotKind::F64:
            format.AppendGeneralNumber(out, GetFixed<double>(r, c));
            return;
        case SlotKind::Dec: {
            const Decimal d{GetFixed<std::int64_t>(r, c), c.scale};
            if (s.fields[field].type == ftFMTBcd)
                format.AppendFmtBcd(out, d);
            else
                format.AppendBcd(out, d);
            return;
        }
        case SlotKind::Date:
            format.AppendDate(out, Date{GetFixed<std::int32_t>(r, c)});
            return;
        case SlotKind::Time:
            format.AppendTime(out, Time{GetFixed<std::uint32_t>(r, c)});
            return;
        case SlotKind::Stamp: {
            DateTime dt;
            std::memcpy(&dt.date.days, r + c.offset, 4);
            std::memcpy(&dt.time.ticks, r + c.offset + 4, 4);
            format.AppendDateTime(out, dt);
            return;
        }
        case SlotKind::Var: {
            std::string_view bytes = s.VarBytes(r, c);
            const TFieldType t = s.fields[field].type;
            // String kinds end at their first zero byte, as their text form does.
            if (t == ftString || t == ftFixedChar || t == ftGuid) {
                if (const void* zero = std::memchr(bytes.data(), 0, bytes.size()))
                    bytes = bytes.substr(
                        0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()));
            }
            out.append(bytes);
            return;
        }
    }
}

std::string EncodePacket(const DataPacket& packet, PacketFormat format) {
    return format == PacketFormat::Xml ? EncodeXmlPacket(packet) : EncodeBinaryPacket(packet);
}

// Tells the two forms apart by the first byte that is neither a UTF-8 byte order mark nor a blank:
// '<' means XML. For a mark followed by a line feed and "<?xml", i ends at 4 and the decoder's
// text starts there.
DataPacket DecodePacket(std::string_view bytes) {
    std::size_t i = 0;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    // Blanks before the XML declaration are no XML; a file that was edited by hand may
    // still have them, so the document is handed over from its first '<'.
    if (i < bytes.size() && bytes[i] == '<') return DecodeXmlPacket(bytes.substr(i));
    // The binary decoder gets the bytes from the very start, because what was skipped above may be
    // part of the packet. Empty input also ends up here.
    return DecodeBinaryPacket(bytes);
}
