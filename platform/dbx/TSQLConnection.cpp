/*
 * Opens and closes a database connection through a driver library loaded at run time. Open loads
 * the driver, creates a connection from it, lets a login hook change the user and password, passes
 * the options on, connects, and only then stores the connection in the object. The name lists, the
 * quote character and the parsed settings are read from that connection or from the parameter
 * list. Driver errors become EDatabaseError through RaiseDriverError, except in the name lists,
 * which answer false. The two hooks and the hourglass count are shared by all connections in the
 * process.
 */
#include "platform/dbx/TSQLConnection.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "platform/dataset/Exceptions.h"
#include "platform/dbx/DbxError.h"

namespace {

// A function-local static is built on first use, so the hook can be set even while other static
// objects are still being initialised. LoginHook works the same way.
TSQLConnection::CursorFunction& CursorHook() {
    static TSQLConnection::CursorFunction hook;
    return hook;
}

TSQLConnection::LoginFunction& LoginHook() {
    static TSQLConnection::LoginFunction hook;
    return hook;
}

void ShowCursor(TCursorShape shape) {
    if (CursorHook()) CursorHook()(shape);
}

std::string Trim(std::string_view s) {
    // Everything up to and including the blank counts as blank, so tabs, line ends and other
    // control characters go as well; a text of nothing else becomes empty.
    size_t begin = 0, end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
    return std::string(s.substr(begin, end - begin));
}

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

// A yes/no parameter is on only for a trimmed, upper-cased "TRUE".
bool YesNo(const std::string& value) {
    std::string t = Trim(value);
    for (char& c : t) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return t == "TRUE";
}

std::string ProgramFolder() {
    char path[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. If the
    // link cannot be read, the current folder stands in.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    // For a program directly under the root the folder is empty, and the "/" that OpenLibrary adds
    // still gives a correct path.
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Driver libraries stay loaded for the life of the process: the drivers they hand out and the
// client libraries those load run code (and threads) from them.
void* OpenLibrary(const std::string& name) {
    static std::map<std::string, void*> loaded;
    // A bare file name is looked for beside the program and not along the loader's search path; a
    // name with a slash is taken as it is.
    const std::string path =
        name.find('/') == std::string::npos ? ProgramFolder() + "/" + name : name;
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call. Only a successful
    // load is remembered, so a failed one is tried again next time.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) loaded.emplace(path, handle);
    return handle;
}

// The names in the driver's order, each only once (upper and lower case count as different).
void FillDistinct(std::vector<std::string>& list, std::vector<std::string> names) {
    list.clear();
    for (std::string& name : names) {
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(std::move(name));
    }
}

}  // namespace

// The hourglass from the first opening step to the last; nested openings and table lists
// share it, and the normal pointer comes back when the outermost one ends, however it ends.
class TSQLConnection::BusyCursor {
  public:
    BusyCursor() {
        // Only the step from 0 to 1 shows the hourglass, and only the step back to 0 removes it,
        // so a table list that has to open the connection first does not make the pointer flicker.
        if (depth_++ == 0) ShowCursor(TCursorShape::HourGlass);
    }
    ~BusyCursor() {
        if (--depth_ == 0) ShowCursor(TCursorShape::Default);
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    // The login dialog shows the normal pointer.
    class Pause {
      public:
        Pause() { ShowCursor(TCursorShape::Default); }
        ~Pause() {
            // The count is left alone during the pause, so it still tells whether an opening is
            // under way when the dialog ends.
            if (depth_ > 0) ShowCursor(TCursorShape::HourGlass);
        }
    };

  private:
    static inline int depth_ = 0;
};

TSQLConnection::TSQLConnection(TComponent* owner, std::string name)
    : TComponent(owner, std::move(name)) {}

TSQLConnection::~TSQLConnection() {
    // The order matters: clients are told while the connection still works, then the connection
    // goes, and last the driver that created it.
    Close();
    connection_.reset();
    driver_.reset();
}

void TSQLConnection::SetCursorFunction(CursorFunction function) {
    CursorHook() = std::move(function);
}

void TSQLConnection::SetLoginFunction(LoginFunction function) { LoginHook() = std::move(function); }

std::string TSQLConnection::DefaultLibraryName() { return "libdbxfb.so"; }

bool TSQLConnection::Connected() const noexcept { return connection_ && connection_->Connected(); }

void TSQLConnection::Close() noexcept {
    if (!Connected()) return;
    // Walks over a copy because a client may detach itself while it is being told, which would
    // change clients_ under the loop. The connection is still open at this point, so clients can
    // release what they hold on it.
    for (TSQLConnectionClient* client : std::vector<TSQLConnectionClient*>(clients_)) {
        client->ConnectionClosing();
    }
    connection_->Close();
}

void TSQLConnection::AttachClient(TSQLConnectionClient* client) {
    // Attaching twice has no further effect, so a client is told once per closing and a single
    // detach removes it.
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) {
        clients_.push_back(client);
    }
}

void TSQLConnection::DetachClient(TSQLConnectionClient* client) noexcept {
    std::erase(clients_, client);
}

// Each check that can fail comes before the members are touched, so a failed load leaves the
// previous driver and connection objects as they were.
void TSQLConnection::LoadDriver() {
    const std::string library = Trim(LibraryName);
    const std::string entryName = Trim(GetDriverFunc);
    void* handle = OpenLibrary(library);
    if (!handle) throw EDatabaseError("Unable to Load " + library);
    auto entry = reinterpret_cast<dbx::GetDriverFunc>(dlsym(handle, entryName.c_str()));
    if (!entry) throw EDatabaseError("Unable to Find Procedure " + entryName);

    const std::string vendor = Trim(VendorLib);
    const std::string errorFile = params_.Value("ErrorResourceFile");
    dbx::Driver* driver = nullptr;
    // Both tests are needed: the call has to report success and also hand over a driver.
    if (entry(vendor.c_str(), errorFile.c_str(), &driver) != dbx::kNoError || !driver) {
        throw EDatabaseError("Unable to Load " + vendor);
    }
    // A new driver replaces the old one only once nothing of the old one is left.
    connection_.reset();
    driver_.reset(driver);
}

// Runs before Connect, on a connection that is not yet stored. A parameter with no line in the
// list is not sent at all, so the driver keeps its own setting.
void TSQLConnection::ApplyOptions(dbx::Connection& connection) const {
    // What the driver answers is not examined: a refused option raises nothing.
    if (params_.Has("RoleName")) {
        const std::string role = Trim(params_.Value("RoleName"));
        // A blank role or character set is skipped, unlike the yes/no options, where a blank value
        // is sent as "False".
        if (!role.empty()) connection.SetOption(dbx::Option::RoleName, role);
    }
    if (params_.Has("WaitOnLocks")) {
        connection.SetOption(dbx::Option::WaitOnLocks,
                             YesNo(params_.Value("WaitOnLocks")) ? "True" : "False");
    }
    if (params_.Has("CommitRetain")) {
        connection.SetOption(dbx::Option::CommitRetain,
                             YesNo(params_.Value("CommitRetain")) ? "True" : "False");
    }
    if (params_.Has("ServerCharSet")) {
        const std::string charSet = Trim(params_.Value("ServerCharSet"));
        if (!charSet.empty()) connection.SetOption(dbx::Option::ServerCharSet, charSet);
    }
    // The line's name starts with the driver's name, so a level entered for another driver is not
    // sent.
    if (params_.Has(DriverName + " TransIsolation")) {
        const char* level = "ReadCommitted";
        if (TransIsolation() == dbx::Isolation::RepeatableRead) level = "RepeatableRead";
        if (TransIsolation() == dbx::Isolation::DirtyRead) level = "DirtyRead";
        connection.SetOption(dbx::Option::TransIsolation, level);
    }
    if (params_.Has("SqlDialect")) {
        const std::string text = Trim(params_.Value("SqlDialect"));
        int dialect = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dialect);
        const bool whole = ec == std::errc() && end == text.data() + text.size();
        // A whole number is sent in its plain form, so "03" becomes "3". Text such as "3x", or a
        // number too large for an int, goes to the driver unchanged.
        connection.SetOption(dbx::Option::SqlDialect, whole ? std::to_string(dialect) : text);
    }
    if (params_.Has("Trim Char")) {
        connection.SetOption(dbx::Option::TrimChar,
                             YesNo(params_.Value("Trim Char")) ? "True" : "False");
    }
}

// Does nothing when already connected. On any failure before the connection is stored Connected()
// stays false, and the hourglass is taken down as the exception leaves.
void TSQLConnection::Open() {
    if (Connected()) return;
    // 3a: a blank path passes; only a missing line fails.
    if (!params_.Has("Database")) throw EDatabaseError("Connection name missing");
    BusyCursor busy;

    // 3c, 3d
    LoadDriver();
    std::unique_ptr<dbx::Connection> connection = driver_->CreateConnection();
    if (!connection) RaiseDriverError(dbx::DriverError(dbx::kConnectionFailed, {}));

    // 3e: the login set; a login changes it, never Params.
    std::string user = params_.Value("User_Name");
    std::string password = params_.Value("Password");
    const std::string database = Trim(params_.Value("Database"));

    // 3f
    if (LoginPrompt && LoginHook()) {
        // Without a hook the prompt is skipped and the values from the parameter list are used.
        // The inner block ends the pause as soon as the hook returns, so the hourglass is back for
        // the connecting itself.
        bool accepted;
        {
            BusyCursor::Pause normalPointer;
            accepted = LoginHook()(ConnectionName, user, password);
        }
        if (!accepted) throw EDatabaseError("Cannot connect to database '" + ConnectionName + "'");
    }

    // 3g, 3h
    ApplyOptions(*connection);
    // The new connection is still a local here, so a refused connect destroys it on the way out.
    try {
        connection->Connect(database, user, password);
    } catch (const dbx::DriverError& e) {
        RaiseDriverError(e);
    }

    // 3i
    const std::string blobSize = Trim(params_.Value("BlobSize"));
    int size = -1;
    const auto [end, ec] =
        std::from_chars(blobSize.data(), blobSize.data() + blobSize.size(), size);
    // The number counts only if it fills the whole text: "32" gives 32, while "32k", a blank or a
    // missing line gives -1.
    blobSize_ = ec == std::errc() && end == blobSize.data() + blobSize.size() ? size : -1;
    // Stored before AfterConnect is called, so the handler already finds the object connected; an
    // exception from it leaves the connection open.
    connection_ = std::move(connection);

    // 3j
    if (AfterConnect) AfterConnect(this);
}

bool TSQLConnection::GetTableNames(std::vector<std::string>& list) {
    EnsureConnected();
    BusyCursor busy;
    std::vector<std::string> names;
    try {
        // Names are gathered in a local list first, so a failure in the views does not leave the
        // caller with half a list. Tables come first, and a view of the same name adds no second
        // entry.
        if (TableScope.tables) names = connection_->Tables();
        if (TableScope.views) {
            std::vector<std::string> views = connection_->Views();
            names.insert(names.end(), views.begin(), views.end());
        }
    } catch (const dbx::DriverError&) {
        return false;  // the request did not open: the list keeps its lines, nothing is shown
    }
    FillDistinct(list, std::move(names));
    return true;
}

bool TSQLConnection::GetFieldNames(const std::string& table, std::vector<std::string>& list) {
    EnsureConnected();
    BusyCursor busy;
    std::vector<std::string> names;
    try {
        for (dbx::ColumnDesc& column : connection_->Columns(table)) {
            names.push_back(std::move(column.name));
        }
    } catch (const dbx::DriverError&) {
        return false;  // as for the table list
    }
    FillDistinct(list, std::move(names));
    return true;
}

// Does not open the connection by itself. RaiseDriverError always throws, so the dereference below
// is reached only when connected.
dbx::Connection& TSQLConnection::DriverConnection() {
    if (!Connected()) RaiseDriverError(dbx::DriverError(dbx::kNotConnected, {}));
    return *connection_;
}

std::string TSQLConnection::IdentifierQuote() {
    EnsureConnected();
    return connection_->IdentifierQuote();
}

// Case does not matter, but the value is compared untrimmed. A missing or unknown level counts as
// ReadCommitted.
dbx::Isolation TSQLConnection::TransIsolation() const {
    const std::string level = Lower(params_.Value(DriverName + " TransIsolation"));
    if (level == "repeatableread") return dbx::Isolation::RepeatableRead;
    if (level == "dirtyread") return dbx::Isolation::DirtyRead;
    return dbx::Isolation::ReadCommitted;
}

unsigned TSQLConnection::LocaleCode() const {
    const std::string text = Trim(params_.Value("LocaleCode"));
    unsigned value = 0;
    // Read as hexadecimal without a prefix: "1F" gives 31, while "0x1F" stops at the x and gives
    // 0, as does any other text that is not a number throughout.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The text composed last time goes into composing this one, so the result can depend on earlier
// errors; call it once per error.
std::string TSQLConnection::DriverErrorMessage(const dbx::DriverError& error) {
    previousError_ = dbx::ComposeDriverMessage(error.Code(), error.ServerMessage(), previousError_);
    return previousError_;
}

// Callers rely on this never returning, since several of them go straight on as if the failed step
// had succeeded.
void TSQLConnection::RaiseDriverError(const dbx::DriverError& error) {
    throw EDatabaseError(DriverErrorMessage(error));
}
