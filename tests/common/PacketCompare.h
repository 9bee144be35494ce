// Test support: two data packets compared field by field and cell by cell, for the round
// trips through the packet forms.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "platform/dataset/DataPacket.h"

namespace qwtest {

// Same fields, parameters, nulls and cells; doubles compared bit for bit, so that NaN and
// -0.0 count.
inline void ExpectSamePacket(const DataPacket& a, const DataPacket& b) {
    ASSERT_EQ(a.Fields(), b.Fields());
    EXPECT_EQ(a.Params(), b.Params());
    ASSERT_EQ(a.RowCount(), b.RowCount());
    for (std::size_t r = 0; r < a.RowCount(); ++r)
        for (int f = 0; f < static_cast<int>(a.Fields().size()); ++f) {
            EXPECT_EQ(a.IsNull(r, f), b.IsNull(r, f))
                << "row " << r << " field " << a.Fields()[f].name;
            const Variant va = a.Value(r, f), vb = b.Value(r, f);
            const auto* da = std::get_if<double>(&va);
            const auto* db = std::get_if<double>(&vb);
            if (da && db)
                EXPECT_EQ(std::memcmp(da, db, sizeof(double)), 0)
                    << "row " << r << " field " << a.Fields()[f].name << ": " << *da << " vs "
                    << *db;
            else
                EXPECT_TRUE(va == vb) << "row " << r << " field " << a.Fields()[f].name;
        }
}

}  // namespace qwtest
