// The database connection component: its parameter list, the loading of the driver library,
// the login, the opening in its fixed order of steps, opening on demand, the table and column
// lists, and the composition of driver error messages. No Qt: the forms layer installs the
// login dialog and the mouse pointer through the hooks below; tests install scripted ones.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/TComponent.h"
#include "platform/dbx/DriverInterface.h"
#include "platform/dbx/TConnectionParams.h"

// What an SQL dataset on the connection implements so that closing the connection closes it.
// ConnectionClosing runs while the connection is still open; the dataset closes and lets go of
// its driver Commands and Cursors, which cannot be used afterwards.
class TSQLConnectionClient {
  public:
    virtual void ConnectionClosing() = 0;

  protected:
    ~TSQLConnectionClient() = default;
};

enum class TCursorShape { Default, HourGlass };

struct TTableScope {
    bool tables = true;
    bool views = true;
};

class TSQLConnection : public TComponent {
  public:
    // The mouse pointer during the opening and the table lists.
    using CursorFunction = std::function<void(TCursorShape)>;
    // Shows the login: connectionName for the "Database:" label, user and password to edit in
    // place. Returns false when the login is refused.
    using LoginFunction = std::function<bool(const std::string& connectionName, std::string& user,
                                             std::string& password)>;
    using NotifyEvent = std::function<void(TComponent* sender)>;

    explicit TSQLConnection(TComponent* owner = nullptr, std::string name = {});
    ~TSQLConnection() override;

    static void SetCursorFunction(CursorFunction function);
    static void SetLoginFunction(LoginFunction function);

    // Stored settings.
    std::string DriverName = "Interbase";
    std::string GetDriverFunc = "getSQLDriverINTERBASE";
    // A bare file name is looked for next to the program.
    std::string LibraryName = DefaultLibraryName();
    std::string VendorLib = "libfbclient.so.2";
    std::string ConnectionName;
    bool LoginPrompt = true;
    // The connection stays open while no dataset is open; no other mode is offered.
    bool KeepConnection = true;
    // No configuration file exists to load parameters from; the setting is kept for its value.
    bool LoadParamsOnConnect = false;
    TTableScope TableScope;
    NotifyEvent AfterConnect;

    TConnectionParams& Params() noexcept { return params_; }
    const TConnectionParams& Params() const noexcept { return params_; }

    // Opens with the parameter list of this moment (login and AfterConnect included).
    void Open();
    // Closes the attached SQL datasets, then ends the connection. Nothing when closed.
    void Close() noexcept;
    bool Connected() const noexcept;
    // Opening on demand, for datasets and catalogue requests.
    void EnsureConnected() {
        if (!Connected()) Open();
    }

    // The table list: tables and views as TableScope says, system tables left out, in the
    // driver's order, a name skipped when the identical line is already there. Opens on
    // demand (its failure is raised); when the request itself fails the list keeps its lines.
    // Returns whether the list was filled.
    bool GetTableNames(std::vector<std::string>& list);
    // The column names of one table, under the same rules.
    bool GetFieldNames(const std::string& table, std::vector<std::string>& list);

    // For the SQL datasets and the provider. DriverConnection requires an open connection.
    dbx::Connection& DriverConnection();
    std::string IdentifierQuote();
    dbx::Isolation TransIsolation() const;
    int BlobSize() const noexcept { return blobSize_; }
    // "LocaleCode" read as hexadecimal; 0 when missing.
    unsigned LocaleCode() const;
    // The composed message for a driver error; it becomes the connection's previous message.
    std::string DriverErrorMessage(const dbx::DriverError& error);
    [[noreturn]] void RaiseDriverError(const dbx::DriverError& error);

    void AttachClient(TSQLConnectionClient* client);
    void DetachClient(TSQLConnectionClient* client) noexcept;

    // The driver library's file name as the build produces it.
    static std::string DefaultLibraryName();

  private:
    class BusyCursor;

    void LoadDriver();
    void ApplyOptions(dbx::Connection& connection) const;

    TConnectionParams params_;
    std::unique_ptr<dbx::Driver> driver_;
    std::unique_ptr<dbx::Connection> connection_;
    std::vector<TSQLConnectionClient*> clients_;
    std::string previousError_;
    int blobSize_ = -1;
};
