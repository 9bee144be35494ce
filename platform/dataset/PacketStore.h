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

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/dataset/DataPacket.h"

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

struct DataPacket::Store {
    std::vector<FieldDef> fields;
    PacketParams params;
    std::vector<Column> columns;
    std::size_t bitmapBytes = 0;
    std::size_t rowSize = 0;
    std::size_t rowCount = 0;
    std::vector<std::uint8_t> rows;  // rowCount * rowSize bytes
    std::vector<char> arena;         // long variable-size values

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
        return {arena.data() + ((hi << 32) | lo), len};
    }
    // Writes a string-like value into a slot, copying long values into the arena.
    void PutVar(std::uint8_t* row, const Column& c, const char* data, std::size_t len);
};
