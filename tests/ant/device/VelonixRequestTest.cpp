/*
 * Checks where a request's sequence stands, column by column, once it is put at a chosen stage and
 * step. Each case builds a request through one of the `VelonixRequest` factories, and the loop
 * copies it and sets `stage` and `next` by hand. It then compares `sequenceSteps()` with the
 * expected six columns. Reads, register writes and the bootloader switch expect no columns at all.
 */
#include "ant/device/VelonixRequest.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vant::device {
namespace {

// Where a request's sequence stood when the channel reopened, as the "reopening" log line shows it: the
// columns of cadence, mode, slope, offset, on/off setting and sleep.
TEST(VelonixRequestTest, ASequenceStandsInTheColumnOfItsCommand)
{
    using Steps = std::optional<std::array<int, 6>>;
    using Stage = VelonixRequest::Stage;
    // One three-byte buffer serves every write case; the test never checks its contents.
    const unsigned char bytes[3] = {1, 2, 3};
    // One request with its forced position and the columns it should report. For example, a
    // cadence write at `Send` with `next` 1 expects 2 in the cadence column only.
    struct Case
    {
        std::string name;
        VelonixRequest request;
        Stage stage;
        std::size_t next;
        // `std::nullopt` marks a request that reports no column.
        Steps steps;
    };
    const std::vector<Case> cases = {
        {"cadence, its write next", VelonixRequest::write(PowerMeterCommand::Cadence, false, 0x3D, 1, bytes),
         Stage::Send, 1, std::array<int, 6>{2, 0, 0, 0, 0, 0}},
        {"cadence and mode, its unlock next",
         VelonixRequest::write(PowerMeterCommand::CadenceMode, false, 0x3D, 2, bytes), Stage::Send, 0,
         std::array<int, 6>{1, 1, 0, 0, 0, 0}},
        {"mode, read back", VelonixRequest::write(PowerMeterCommand::Mode, false, 0x3E, 1, bytes),
         Stage::Verify, 0, std::array<int, 6>{0, 3, 0, 0, 0, 0}},
        {"factory slope, its closing unlock next",
         VelonixRequest::write(PowerMeterCommand::Slope, true, 0x21, 3, bytes), Stage::Send, 2,
         std::array<int, 6>{0, 0, 3, 0, 0, 0}},
        {"offset, read back", VelonixRequest::write(PowerMeterCommand::Offset, false, 0x32, 2, bytes),
         Stage::Verify, 0, std::array<int, 6>{0, 0, 0, 3, 0, 0}},
        {"pedal balance, reading its byte",
         VelonixRequest::bitSetting(PowerMeterCommand::PedalBalance, 0x39, 0x08, 0x08), Stage::Read, 0,
         std::array<int, 6>{0, 0, 0, 0, 3, 0}},
        {"sleep, its command next", VelonixRequest::sleep(), Stage::Send, 1,
         std::array<int, 6>{0, 0, 0, 0, 0, 2}},
        {"a read of cadence", VelonixRequest::read(PowerMeterCommand::Cadence, false, 0x3D, 1), Stage::Read,
         0, std::nullopt},
        {"a register write", VelonixRequest::write(PowerMeterCommand::Register, false, 0x40, 1, bytes),
         Stage::Send, 1, std::nullopt},
        {"the bootloader switch", VelonixRequest::bootloadSwitch(), Stage::Send, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied, because `cases` is const and `stage` and `next` are overwritten here.
        VelonixRequest request = c.request;
        request.stage = c.stage;
        request.next = c.next;
        // `std::optional` compares equal only if both are empty, or both are full with equal
        // arrays.
        EXPECT_EQ(request.sequenceSteps(), c.steps);
    }
}

} // namespace
} // namespace vant::device
