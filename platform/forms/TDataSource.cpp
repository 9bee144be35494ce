/*
 * Relays what one dataset reports to the controls linked to this source. SetDataSet moves the
 * observer registration to the new dataset and then sends ActiveChanged through Broadcast, the
 * same path the dataset's own events take.
 */
#include "platform/forms/TDataSource.h"

#include <algorithm>

TDataSource::TDataSource(TComponent* owner, std::string name)
    : TComponent(owner, std::move(name)) {}

TDataSource::~TDataSource() {
    if (dataSet_) dataSet_->RemoveObserver(this);
    // The links are told from a copy, with links_ already empty, so a RemoveLink call made from
    // DataSourceDestroyed cannot disturb this loop.
    const std::vector<DataLink*> links = links_;
    links_.clear();
    for (DataLink* link : links) link->DataSourceDestroyed();
}

void TDataSource::SetDataSet(TClientDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->RemoveObserver(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddObserver(this);
    Broadcast(DataEvent::ActiveChanged);
}

void TDataSource::AddLink(DataLink* link) {
    if (link && std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

void TDataSource::RemoveLink(DataLink* link) noexcept { std::erase(links_, link); }

void TDataSource::DataSetNotify(DataEvent event) { Broadcast(event); }

// A link removed by an earlier link's handler is skipped, as it may be destroyed by then; one
// added meanwhile waits for the next event.
void TDataSource::Broadcast(DataEvent event) noexcept {
    const std::vector<DataLink*> links = links_;  // a link may unlink itself meanwhile
    for (DataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end())
            link->DataSourceNotify(event);
}
