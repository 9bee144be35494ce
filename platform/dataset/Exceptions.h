// The exception classes every layer throws. They carry the exact text the operator reads;
// TApplication is the one place that shows them. They live at the bottom layer because the
// dataset engine already raises data-access errors and nothing below it may depend upward.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    const char* Message() const noexcept { return what(); }
    // The class name the "Application Error" box shows.
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

#define QUARNWELL_EXCEPTION(Name, Base)                                          \
    class Name : public Base {                                                   \
    public:                                                                      \
        explicit Name(const std::string& message) : Base(message) {}             \
        const char* ClassName() const noexcept override { return #Name; }        \
    }

// The silent kind: the error display shows nothing for it.
QUARNWELL_EXCEPTION(EAbort, Exception);
QUARNWELL_EXCEPTION(EListError, Exception);
QUARNWELL_EXCEPTION(EDatabaseError, Exception);
QUARNWELL_EXCEPTION(EDBClient, EDatabaseError);
QUARNWELL_EXCEPTION(EStreamError, Exception);
QUARNWELL_EXCEPTION(EFCreateError, EStreamError);
QUARNWELL_EXCEPTION(EFOpenError, EStreamError);
QUARNWELL_EXCEPTION(EWriteError, EStreamError);
QUARNWELL_EXCEPTION(EReadError, EStreamError);

#undef QUARNWELL_EXCEPTION

// "List index out of bounds (%d)"
[[noreturn]] inline void ThrowListIndexError(long long index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The "%s: %s" form of an error that concerns a named component.
inline std::string ComponentMessage(const std::string& componentName, const std::string& message) {
    return componentName.empty() ? message : componentName + ": " + message;
}
