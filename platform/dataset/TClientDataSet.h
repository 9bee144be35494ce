// The in-memory dataset: rows from a provider or a packet, a current row, the edit and insert
// states, and the change log of posted changes until they are applied or dropped.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/DataSetObserver.h"
#include "platform/dataset/TComponent.h"
#include "platform/dataset/TCustomProvider.h"
#include "platform/dataset/TField.h"

class TextFormatter;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TClientDataSet : public TComponent {
public:
    TClientDataSet(TComponent* owner, std::string name);
    ~TClientDataSet() override;

    // Provider link and command text.
    const std::string& ProviderName() const noexcept;
    void SetProviderName(std::string name);
    const std::string& CommandText() const noexcept;
    // Stores the text unchanged; the parameter names are rebuilt only when the text changes.
    void SetCommandText(const std::string& text);
    const std::vector<std::string>& Params() const noexcept;

    // Opening and closing. Open asks the provider, or else takes the reserve packet, or fails
    // with "<Name>: Missing data provider or data packet".
    void Open();
    // Drops the rows, the change log and an unposted edit; the TField objects go with them.
    // A dataset without ProviderName keeps its rows (posted changes included) as its reserve
    // packet, so that the next Open finds them again.
    void Close();
    bool Active() const noexcept;
    // The reserve packet: the bytes a closed dataset without provider opens on. Empty bytes
    // change nothing (a file of 0 bytes is not taken).
    void SetReservePacket(std::string bytes);
    bool HasReservePacket() const noexcept;
    // Open directly on a packet (taken as the complete data).
    void OpenPacket(DataPacket packet);
    // The packet of the open dataset in the given form, an edit posted (or dropped) first.
    std::string SaveToBytes(PacketFormat format);

    // Rows and movement.
    int RecordCount() const;
    int RecNo() const;  // 0-based index of the current row, -1 when there is none
    void First();       // posts a changed edit first, drops an unchanged one
    void Next();
    bool Eof() const noexcept;
    void MoveTo(int row);  // the grid's click

    // States.
    TDataSetState State() const noexcept;
    void Edit();
    // A new, empty row before the current one. It counts in RecordCount and shows in ValueAt
    // from here on; Cancel, or a move while it is still untouched, removes it again.
    void Insert();
    void Append();  // a new, empty row at the end
    void Post();    // "Field '%s' must have a value" for an empty required field
    void Cancel();
    void Delete();
    bool Modified() const noexcept;  // the edit buffer differs from the row

    // Fields.
    int FieldCount() const;
    TField& Fields(int index);  // "List index out of bounds (%d)"
    // Case-insensitive under the user's locale, first match wins; constant time.
    // "<Name>: Field '%s' not found".
    TField& FieldByName(std::string_view name);
    TField* FindField(std::string_view name);

    // Reading any row without moving the current one: what the grid draws.
    bool IsNullAt(int row, int field) const;
    Variant ValueAt(int row, int field) const;
    std::string TextAt(int row, int field, const FormatSettings& fs = GlobalFormatSettings()) const;
    // The same text, appended to `out`: what a writer of many cells uses.
    void AppendTextAt(std::string& out, int row, int field, const TextFormatter& format) const;

    // Change log.
    int ChangeCount() const noexcept;
    Delta BuildDelta() const;
    // Sends the log through the provider; accepted changes are merged, refused ones stay.
    // Returns the number of refused changes.
    int ApplyUpdates(int maxErrors);
    void MergeChangeLog();
    // Called for each refused change with its message; unset means the refusal is dropped.
    std::function<void(const std::string& message, const DeltaRecord& record)> OnReconcileError;

    // Linked controls.
    void DisableControls();
    // The last one sends what was held back as one notification: ActiveChanged when the
    // dataset was opened or closed meanwhile, DataSetChanged otherwise.
    void EnableControls();
    bool ControlsDisabled() const noexcept;
    void AddObserver(DataSetObserver* observer);
    void RemoveObserver(DataSetObserver* observer);

    struct Impl;

private:
    friend class TField;
    std::unique_ptr<Impl> d_;
};
