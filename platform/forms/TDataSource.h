// The link between a client dataset and the data-aware controls that show it. A control
// registers as a DataLink; the data source passes on what its dataset reports and tells its
// links when it is pointed at another dataset, so a grid switches at once.
//
// Lifetime: a data source must go before the dataset it is on (the window declares each
// dataset before its source). Links may outlive the data source: they are told when it goes,
// which matters because Qt destroys the window's child widgets only after its members.
#pragma once

#include <string>
#include <vector>

#include "platform/dataset/DataSetObserver.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/dataset/TComponent.h"

// What a data-aware control hears from its data source. Neither call may throw: they run
// inside the dataset's own operations.
class DataLink {
  public:
    virtual ~DataLink() = default;
    // The dataset's events; ActiveChanged also when the source was pointed at another dataset.
    virtual void DataSourceNotify(DataEvent event) noexcept = 0;
    virtual void DataSourceDestroyed() noexcept = 0;
};

class TDataSource : public TComponent, private DataSetObserver {
  public:
    explicit TDataSource(TComponent* owner = nullptr, std::string name = {});
    ~TDataSource() override;

    TClientDataSet* DataSet() const noexcept { return dataSet_; }
    void SetDataSet(TClientDataSet* dataSet);

    void AddLink(DataLink* link);
    void RemoveLink(DataLink* link) noexcept;

  private:
    void DataSetNotify(DataEvent event) override;
    void Broadcast(DataEvent event) noexcept;

    TClientDataSet* dataSet_ = nullptr;
    std::vector<DataLink*> links_;
};
