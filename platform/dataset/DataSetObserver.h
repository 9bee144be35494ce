// How a dataset tells the controls linked to it what changed. Held back while the dataset's
// controls are disabled; EnableControls then sends one DataSetChanged.
#pragma once

enum class DataEvent {
    ActiveChanged,   // opened or closed; the fields may be new
    DataSetChanged,  // rows added, removed or replaced
    RecordChanged,   // a value of the current row changed
    Scrolled,        // the current row moved
    StateChanged,    // browse, edit or insert
};

class DataSetObserver {
public:
    virtual ~DataSetObserver() = default;
    virtual void DataSetNotify(DataEvent event) = 0;
};
