// Every event handler is connected through Guard: what leaves the handler is caught at the
// slot boundary and shown by the application object, so no exception unwinds through Qt.
//
//   connect(SpeedButton1, &QToolButton::clicked, this, Guard([this] {
//   SpeedButton1Click(SpeedButton1); }));
#pragma once

#include <utility>

#include "platform/forms/TApplication.h"

template <class Handler>
auto Guard(Handler handler) {
    return [handler = std::move(handler)]() noexcept {
        try {
            handler();
        } catch (...) {
            HandleCurrentException();
        }
    };
}
