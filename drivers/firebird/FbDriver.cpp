// The driver library's one entry: loads the client library and hands out the driver.
#include <memory>

#include "drivers/firebird/FbClient.h"
#include "drivers/firebird/FbConnection.h"
#include "platform/dbx/DriverInterface.h"

namespace fbdriver {
namespace {

class FbDriver : public dbx::Driver {
  public:
    explicit FbDriver(std::unique_ptr<FbClient> client) : client_(std::move(client)) {}
    std::unique_ptr<dbx::Connection> CreateConnection() override {
        return std::make_unique<FbConnection>(*client_);
    }

  private:
    std::unique_ptr<FbClient> client_;
};

}  // namespace
}  // namespace fbdriver

extern "C" __attribute__((visibility("default"))) int getSQLDriverINTERBASE(
    const char* vendorLib, const char* /*errorFile: our texts are built in*/,
    dbx::Driver** driver) {
    if (!driver) return dbx::kInvalidParameter;
    *driver = nullptr;
    try {
        auto client = fbdriver::FbClient::Load(vendorLib ? vendorLib : "");
        if (!client) return dbx::kDriverInitFailed;
        *driver = new fbdriver::FbDriver(std::move(client));
        return dbx::kNoError;
    } catch (const std::bad_alloc&) {
        return dbx::kOutOfMemory;
    }
}
