/*
 * Copies an environment variable's value; unset and empty both return empty.
 */
#include "platform/dbx/DatabasePassword.h"

#include <cstdlib>

std::string DatabasePasswordSetting() {
    const char* value = std::getenv("QUARNWELL_DB_PASSWORD");
    return value ? std::string(value) : std::string();
}
