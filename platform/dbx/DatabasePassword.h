// The one setting the program reads from outside: the database password that "Connect" writes
// into the connection's parameter list. It comes from the environment variable
// QUARNWELL_DB_PASSWORD; nothing is built in, and the value is never logged or shown.
#pragma once

#include <string>

std::string DatabasePasswordSetting();
