// The kernel's report on a sound card's raw MIDI device, read for what the
// output buffer of one subdevice holds: only while it is open (the report
// gives no buffer otherwise), and never from another subdevice's or an
// input's lines.

#include "engine/midi/DriverBufferReport.h"

#include <gtest/gtest.h>

namespace
{
    // As the kernel writes it: the device's name, each output substream,
    // then each input substream.
    const std::string twoOutputsFirstOpen =
        "UM-ONE\n\n"
        "Output 0\n  Tx bytes     : 81920\n  Owner PID    : 1234\n  Mode         : native\n"
        "  Buffer size  : 4096\n  Avail        : 3996\n"
        "Output 1\n  Tx bytes     : 0\n"
        "Input 0\n  Rx bytes     : 0\n  Owner PID    : 99\n  Buffer size  : 4096\n  Avail        : 0\n  Overruns     : 0\n";

    struct ReportCase
    {
        const char* name;
        std::string report;
        int subdevice;
        std::optional<DriverBufferReport::Buffer> expected;
    };

    void PrintTo (const ReportCase& c, std::ostream* os) { *os << c.name; }
}

class DriverBufferReportParse : public ::testing::TestWithParam<ReportCase> {};

TEST_P (DriverBufferReportParse, ReadsTheOpenOutputsBufferOnly)
{
    const auto& c = GetParam();
    const auto got = DriverBufferReport::parse (c.report, c.subdevice);
    ASSERT_EQ (got.has_value(), c.expected.has_value());

    if (got.has_value())
    {
        EXPECT_EQ (got->size, c.expected->size);
        EXPECT_EQ (got->room, c.expected->room);
        EXPECT_EQ (got->held(), c.expected->size - c.expected->room);
    }
}

INSTANTIATE_TEST_SUITE_P (Reports, DriverBufferReportParse, ::testing::Values (
    ReportCase { "OpenOutput", twoOutputsFirstOpen, 0, DriverBufferReport::Buffer { 4096, 3996 } },
    // Closed: its lines stop at the count, and the input's buffer below is not its.
    ReportCase { "ClosedOutput", twoOutputsFirstOpen, 1, std::nullopt },
    ReportCase { "NoSuchOutput", twoOutputsFirstOpen, 2, std::nullopt },
    ReportCase { "Empty", "", 0, std::nullopt },
    ReportCase { "RoomAboveTheSize", "X\n\nOutput 0\n  Buffer size  : 100\n  Avail        : 101\n", 0, std::nullopt },
    ReportCase { "NotANumber", "X\n\nOutput 0\n  Buffer size  : many\n  Avail        : 1\n", 0, std::nullopt },
    ReportCase { "LargeBuffer", "X\n\nOutput 0\n  Buffer size  : 65536\n  Avail        : 0\n", 0,
                 DriverBufferReport::Buffer { 65536, 0 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (DriverBufferReport, NoReportForACardThatIsNotThere)
{
    EXPECT_EQ (DriverBufferReport::path (3, 1), "/proc/asound/card3/midi1");
    EXPECT_FALSE (DriverBufferReport::read (31, 7, 0).has_value());
}
