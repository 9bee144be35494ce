// The provider between a TSQLDataSet and a client dataset. Reading: one request runs the
// statement and brings every row into one data packet, then closes the dataset again.
// Resolving: each posted change becomes one UPDATE, INSERT or DELETE of the statement's table,
// with every value bound as a parameter, in a transaction of its own.
#pragma once

#include <string>
#include <vector>

#include "platform/dataset/TCustomProvider.h"
#include "platform/dbx/TSQLDataSet.h"

enum TProviderOption : unsigned {
    poAllowCommandText = 1u << 0,  // a client dataset may replace the statement
};

// How a changed row is found: by every comparable column, by the key and the changed ones, or
// by the key alone.
enum class TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };

class TDataSetProvider : public TCustomProvider {
  public:
    explicit TDataSetProvider(TComponent* owner = nullptr, std::string name = {});

    TSQLDataSet* DataSet = nullptr;
    unsigned Options = 0;
    TUpdateMode UpdateMode = TUpdateMode::upWhereAll;

    // Every row of commandText (or of the dataset's own statement when it is empty). An error
    // raised inside loses the blanks, control characters and periods at its end.
    DataPacket GetRecords(const std::string& commandText,
                          const std::vector<std::string>& paramNames) override;
    ApplyResult ApplyUpdates(const Delta& delta, int maxErrors) override;

    // The statement and parameter values a change record becomes; empty text when there is
    // nothing to send. Exposed for the tests of the statement's shape.
    struct Statement {
        std::string sql;
        std::vector<Variant> values;
        std::vector<bool> binary;  // the value goes as bytes, not as text
    };
    Statement BuildStatement(const std::vector<FieldDef>& fields, const DeltaRecord& record,
                             const std::string& quote) const;

  private:
    DataPacket ReadPacket();
    // What the last request learnt about each field: the table column it comes from.
    struct FieldOrigin {
        std::string field;
        std::string column;  // empty when the field is no column of the statement's table
    };
    const FieldOrigin* OriginOf(const std::string& field) const;
    std::vector<FieldOrigin> origins_;
};
