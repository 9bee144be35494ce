#include <gtest/gtest.h>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"

namespace {

DataPacket TwoRows() {
    DataPacket p({{"ID", ftInteger, 0, 0, 0, true}, {"NAME", ftString, 20}});
    p.AppendRow();
    p.SetInt(0, 1);
    p.SetBytes(1, "one");
    p.AppendRow();
    p.SetInt(0, 2);
    return p;
}

TEST(ClientDataSetState, OpensOnPacketAndWalks) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(TwoRows());
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("name").AsText(), "one");
    ds.Next();
    EXPECT_FALSE(ds.Eof());
    EXPECT_TRUE(ds.FieldByName("NAME").IsNull());
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 1);
}

}  // namespace
