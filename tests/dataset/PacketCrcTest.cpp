// The packet checksum against zlib's crc32 over every length around the folding steps and
// every start alignment, so the fast path and the tail it leaves to zlib join up exactly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/dataset/PacketBinary.h"

namespace {

std::uint32_t ZlibCrc(const char* data, std::size_t n) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data), n));
}

TEST(PacketCrc, SameAsZlibForEveryLengthAndAlignment) {
    std::mt19937_64 rng(3);
    std::string bytes(70000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    for (std::size_t start = 0; start < 16; ++start)
        for (std::size_t n = 0; n <= 300; ++n)
            ASSERT_EQ(PacketCrc(bytes.data() + start, n), ZlibCrc(bytes.data() + start, n))
                << "start " << start << " length " << n;
    for (int i = 0; i < 200; ++i) {
        const std::size_t start = rng() % 64, n = rng() % (bytes.size() - 64);
        ASSERT_EQ(PacketCrc(bytes.data() + start, n), ZlibCrc(bytes.data() + start, n));
    }
    // Runs of one byte value, the all-zero and all-one blocks included.
    for (char fill : {'\0', '\xFF', 'a'}) {
        const std::string same(4096 + 48, fill);
        EXPECT_EQ(PacketCrc(same.data(), same.size()), ZlibCrc(same.data(), same.size()));
    }
    EXPECT_EQ(PacketCrc("123456789", 9), 0xCBF43926u);  // the CRC-32 check value
}

TEST(PacketCrc, ABlockTakenInPiecesGivesTheWholeBlocksValue) {
    std::mt19937_64 rng(5);
    std::string bytes(300000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000},
                              std::size_t{65536}}) {
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            crc = PacketCrc(bytes.data() + at, std::min(piece, bytes.size() - at), crc);
        EXPECT_EQ(crc, ZlibCrc(bytes.data(), bytes.size())) << "pieces of " << piece;
    }
}

}  // namespace
