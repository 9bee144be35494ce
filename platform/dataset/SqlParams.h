// Finding the parameters of an SQL statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> FindSqlParameters(std::string_view sql);
