// A data packet: field descriptions, packet parameters and rows, held compactly in memory.
// This is what a provider hands to a client dataset, and what the binary and XML forms
// encode. Rows are appended through the Set* calls; every cell starts out null.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/FieldTypes.h"

enum class PacketFormat { Binary, Xml };

class DataPacket {
  public:
    DataPacket();
    explicit DataPacket(std::vector<FieldDef> fields);
    DataPacket(DataPacket&&) noexcept;
    DataPacket& operator=(DataPacket&&) noexcept;
    DataPacket(const DataPacket&);
    DataPacket& operator=(const DataPacket&);
    ~DataPacket();

    const std::vector<FieldDef>& Fields() const noexcept;
    PacketParams& Params() noexcept;
    const PacketParams& Params() const noexcept;
    std::size_t RowCount() const noexcept;
    void Reserve(std::size_t rows);

    // Writing the last appended row.
    void AppendRow();
    void SetNull(int field);
    void SetBool(int field, bool v);
    void SetInt(int field, std::int64_t v);
    void SetFloat(int field, double v);
    void SetDecimal(int field, Decimal v);
    void SetDate(int field, Date v);
    void SetTime(int field, Time v);
    void SetDateTime(int field, DateTime v);
    void SetBytes(int field, std::string_view v);  // strings, large objects, byte values
    void SetValue(int field, const Variant& v);    // the value must already be of the field's kind

    // Reading any row.
    bool IsNull(std::size_t row, int field) const;
    Variant Value(std::size_t row, int field) const;
    std::string_view Bytes(std::size_t row, int field) const;  // string-like kinds only

    // Changing rows other than the last: what the client dataset's edits need.
    void InsertRow(std::size_t at);  // a new all-null row before `at`
    void DeleteRow(std::size_t row);
    void SetValueAt(std::size_t row, int field, const Variant& v);
    // Appends a copy of another packet's row; the fields must be the same.
    void AppendRowFrom(const DataPacket& source, std::size_t row);

    struct Store;  // the engine's row storage
    Store& Storage() noexcept { return *store_; }
    const Store& Storage() const noexcept { return *store_; }

  private:
    std::unique_ptr<Store> store_;
};

// Produce the whole packet as one block. Throws EDBClient.
std::string EncodePacket(const DataPacket& packet, PacketFormat format);
// Take a packet in either form, told apart by content. Throws EDBClient saying what is wrong.
DataPacket DecodePacket(std::string_view bytes);
