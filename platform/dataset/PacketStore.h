// The row storage behind DataPacket. Internal to the engine: the packet codecs and the client
// dataset work on it directly, everything else goes through DataPacket.
//
// Each row is one fixed-size record in one contiguous block: first a bit per field that is
// set when the field holds a value (so a freshly zeroed record is all null), then one slot
// per field. Fixed-size kinds keep their value in the slot, little-endian. Strings, large
// objects and byte values use a 12-byte slot: up to 11 bytes live in the slot itself (byte 0
// is the length), longer values live in the arena (byte 0 is 0xFF, bytes 4..7 the length,
// bytes 8..11 and 1..3 the arena offset). No cell ever owns a heap allocation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "platform/dataset/DataPacket.h"

class TextFormatter;

enum class SlotKind : std::uint8_t { Bool, I16, U16, I32, I64, F64, Dec, Date, Time, Stamp, Var };

struct Column {
    std::uint32_t offset;  // of the slot inside the record
    std::uint8_t width;    // bytes of the slot
    SlotKind kind;
    std::uint8_t scale;  // decimals only
};

inline constexpr std::size_t kVarSlot = 12;
inline constexpr std::size_t kInlineMax = 11;
inline constexpr std::uint8_t kOutOfLine = 0xFF;

SlotKind SlotKindOf(TFieldType t) noexcept;
std::uint8_t SlotWidth(SlotKind k) noexcept;

// Asks the kernel to back a large block with huge pages where it allows it: a million rows
// otherwise cost tens of thousands of page faults.
void AdviseHugePages(void* data, std::size_t size) noexcept;

// A growable block of bytes on malloc/realloc. Large blocks are grown by the kernel remapping
// their pages (no copy, no freed block left behind in the heap), and bytes never written stay
// unbacked, so the resident size follows what the rows really use.
class ByteBlock {
  public:
    ByteBlock() = default;
    ByteBlock(const ByteBlock& o) { Assign(o); }
    ByteBlock(ByteBlock&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    ByteBlock& operator=(const ByteBlock& o) {
        if (this != &o) Assign(o);
        return *this;
    }
    ByteBlock& operator=(ByteBlock&& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
        return *this;
    }
    ~ByteBlock() { std::free(data_); }

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

    void Reserve(std::size_t n) {
        if (n > capacity_) Reallocate(n);
    }
    // n more bytes at the end, not initialised.
    std::uint8_t* Extend(std::size_t n) {
        if (n > capacity_ - size_)
            Reallocate(std::max({size_ + n, capacity_ * 2, std::size_t{4096}}));
        std::uint8_t* p = data_ + size_;
        size_ += n;
        return p;
    }
    void InsertZeros(std::size_t at, std::size_t n) {
        Extend(n);
        std::memmove(data_ + at + n, data_ + at, size_ - n - at);
        std::memset(data_ + at, 0, n);
    }
    void Erase(std::size_t at, std::size_t n) {
        std::memmove(data_ + at, data_ + at + n, size_ - at - n);
        size_ -= n;
    }

  private:
    void Reallocate(std::size_t n) {
        void* p = std::realloc(data_, n);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(p);
        capacity_ = n;
        AdviseHugePages(data_, capacity_);
    }
    void Assign(const ByteBlock& o) {
        ByteBlock copy;
        if (o.size_) {
            copy.Reallocate(o.size_);
            std::memcpy(copy.data_, o.data_, o.size_);
            copy.size_ = o.size_;
        }
        *this = std::move(copy);
    }

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct DataPacket::Store {
    std::vector<FieldDef> fields;
    PacketParams params;
    std::vector<Column> columns;
    std::size_t bitmapBytes = 0;
    std::size_t rowSize = 0;
    std::size_t rowCount = 0;
    ByteBlock rows;   // rowCount * rowSize bytes
    ByteBlock arena;  // long variable-size values

    explicit Store(std::vector<FieldDef> f);

    std::uint8_t* Row(std::size_t r) noexcept { return rows.data() + r * rowSize; }
    const std::uint8_t* Row(std::size_t r) const noexcept { return rows.data() + r * rowSize; }

    static bool Present(const std::uint8_t* row, std::size_t field) noexcept {
        return (row[field >> 3] >> (field & 7)) & 1u;
    }
    static void MarkPresent(std::uint8_t* row, std::size_t field) noexcept {
        row[field >> 3] |= static_cast<std::uint8_t>(1u << (field & 7));
    }
    static void MarkNull(std::uint8_t* row, std::size_t field) noexcept {
        row[field >> 3] &= static_cast<std::uint8_t>(~(1u << (field & 7)));
    }

    // Appends a zeroed (all-null) record and returns it.
    std::uint8_t* AddRow();
    void InsertRow(std::size_t at);
    void EraseRow(std::size_t at);

    std::string_view VarBytes(const std::uint8_t* row, const Column& c) const noexcept {
        const std::uint8_t* slot = row + c.offset;
        if (slot[0] != kOutOfLine)
            return {reinterpret_cast<const char*>(slot + 1), static_cast<std::size_t>(slot[0])};
        std::uint32_t len, lo;
        std::memcpy(&len, slot + 4, 4);
        std::memcpy(&lo, slot + 8, 4);
        const std::uint64_t hi = slot[1] | (slot[2] << 8) | (std::uint64_t(slot[3]) << 16);
        return {reinterpret_cast<const char*>(arena.data()) + ((hi << 32) | lo), len};
    }
    // Writes a string-like value into a slot, copying long values into the arena.
    void PutVar(std::uint8_t* row, const Column& c, const char* data, std::size_t len);
};

// Appends the plain text of one stored cell (nothing for a null), read straight from the
// record: the same text as PlainText of DataPacket::Value.
void AppendCellText(std::string& out, const DataPacket::Store& s, std::size_t row,
                    std::size_t field, const TextFormatter& format);
