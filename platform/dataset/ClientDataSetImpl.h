// The inside of TClientDataSet, shared with TField. Internal to the engine.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"

// Field names fold with the C library's toupper, which follows the locale the program set
// (setlocale(LC_ALL, "")), so lookups match the user's notion of case. The table is taken
// from the locale when a dataset opens.
struct FoldTable {
    unsigned char upper[256];
    void Load();
};
struct FoldedHash {
    const FoldTable* table;
    std::size_t operator()(std::string_view s) const noexcept;
};
struct FoldedEqual {
    const FoldTable* table;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

struct TClientDataSet::Impl {
    explicit Impl(TClientDataSet& owner) : self(owner) {}

    TClientDataSet& self;
    std::string providerName;
    std::string commandText;
    std::vector<std::string> params;

    TDataSetState state = TDataSetState::dsInactive;
    DataPacket rows;       // the rows in their shown order
    DataPacket originals;  // the values as read, of modified and deleted rows
    std::deque<TField> fields;
    FoldTable fold{};
    std::unordered_map<std::string_view, int, FoldedHash, FoldedEqual> byName{16, FoldedHash{&fold},
                                                                              FoldedEqual{&fold}};
    int current = -1;  // -1: no rows
    bool eof = true;
    std::vector<Variant> buffer;  // the edit buffer while editing or inserting

    // One posted change. `row` is the row's position in `rows` (none for a delete);
    // `original` its row in `originals` (none for an insert).
    struct Change {
        UpdateKind kind;
        std::size_t row;
        std::size_t original;
    };
    std::vector<Change> changes;

    // A closed dataset without provider keeps its rows (or the bytes it was given) to open on.
    std::optional<std::string> reserveBytes;
    std::optional<DataPacket> reservePacket;

    int disableCount = 0;
    bool heldChange = false;
    bool heldActive = false;
    std::vector<DataSetObserver*> observers;

    [[noreturn]] void Fail(const std::string& message) const {
        throw EDatabaseError(ComponentMessage(self.Name(), message));
    }
    void CheckActive() const {
        if (state == TDataSetState::dsInactive)
            Fail("Cannot perform this operation on a closed dataset");
    }
    bool Editing() const {
        return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    }
    int Count() const { return static_cast<int>(rows.RowCount()); }

    void Notify(DataEvent e);
    void OpenOn(DataPacket packet);
    void DropData();
    void CheckBrowseMode();
    bool BufferDiffers() const;
    Variant CurrentValue(int field) const;
    void CheckWritable(const TField& field) const;
    void WriteBuffer(int field, Variant v);
    TCustomProvider* FindProvider() const;
    void CopyRowToOriginals(std::size_t row, std::size_t& original);
    void ShiftChanges(std::size_t from, long delta);
    DataPacket RowsForSaving() const { return rows; }
};
