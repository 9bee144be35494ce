// The contract between a client dataset and the provider it finds by ProviderName. The
// provider lives in a higher layer (platform/dbx) and implements this.
#pragma once

#include <string>
#include <vector>

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/TComponent.h"

enum class UpdateKind { Modify, Insert, Delete };

// One posted change of the change log, as the provider sees it.
struct DeltaRecord {
    UpdateKind kind = UpdateKind::Modify;
    std::vector<Variant> oldValues;  // Modify and Delete: the values as read
    std::vector<Variant> newValues;  // Modify and Insert: the values as posted
    std::vector<bool> changed;       // Modify: which fields the edit changed; Insert: which carry a value
};

struct Delta {
    const std::vector<FieldDef>* fields = nullptr;
    std::vector<DeltaRecord> records;
};

struct ApplyResult {
    int errorCount = 0;
    std::vector<bool> accepted;          // one per delta record that was tried
    std::vector<std::string> messages;   // why a record was refused; empty when accepted
};

class TCustomProvider : public TComponent {
public:
    using TComponent::TComponent;
    // One request: every row of commandText (or of the provider's own statement when empty).
    virtual DataPacket GetRecords(const std::string& commandText,
                                  const std::vector<std::string>& paramNames) = 0;
    // Write the changes. A refused record raises nothing; it is counted and reported. Stops
    // after more than maxErrors refusals (0: at the first).
    virtual ApplyResult ApplyUpdates(const Delta& delta, int maxErrors) = 0;
};
