// Test support: a field definition in one line, for the tables of fields that the packet
// tests and benchmarks build.
#pragma once

#include <string>
#include <utility>

#include "platform/dataset/FieldTypes.h"

namespace qwtest {

inline FieldDef Def(std::string name, TFieldType type, int size = 0, int precision = 0,
                    int scale = 0) {
    FieldDef f;
    f.name = std::move(name);
    f.type = type;
    f.size = size;
    f.precision = precision;
    f.scale = scale;
    return f;
}

}  // namespace qwtest
