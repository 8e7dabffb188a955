// The numbered parameters of the card library that the driver reads and
// writes, with the width of the call that carries each one. The numbers and
// widths are the interface to the cards: nothing else in the driver spells a
// parameter number.
//
// c is a channel's index within its card (0-based); n is a trigger channel
// number.
#pragma once

#include "platform/wintypes.h"

namespace kd::card_param {

// number                                          width  use         meaning
inline constexpr LONG kCommand = 100;              // 32  write       one of card_command::
inline constexpr LONG kStatus = 110;               // 32  read        card_status:: bits
inline constexpr LONG kChannelFactorA = 1100;      // 32  read        channel count = A x B
inline constexpr LONG kChannelFactorB = 1110;      // 32  read
inline constexpr LONG kBytesPerSample = 1120;      // 32  read
inline constexpr LONG kLargestSampleCode = 1126;   // 32  read        code of a full-range sample
inline constexpr LONG kCardType = 2000;            // 32  read        bits 16-23 family, 8-15 series
inline constexpr LONG kSerialNumber = 2030;        // 32  read
inline constexpr LONG kHighestSampleRate = 2100;   // 64  read        samples per second
inline constexpr LONG kFeatures = 2120;            // 32  read        card_feature:: bits
inline constexpr LONG kTriggerLevelSteps = 2500;   // 32  read        level steps of a channel trigger
inline constexpr LONG kInputFeatures = 3101;       // 32  read        input_feature:: bits
inline constexpr LONG kMemorySize = 10000;         // 32  read/write  samples per channel in a record
inline constexpr LONG kPostTrigger = 10100;        // 32  read        post-trigger samples
inline constexpr LONG kSmallestMemorySize = 10201; // 32  read
inline constexpr LONG kMemorySizeStep = 10203;     // 32  read
inline constexpr LONG kEnabledChannelMask = 11000; // 32  read        bit c = channel c
inline constexpr LONG kEnabledChannelCount = 11001;// 32  read
inline constexpr LONG kSampleOrderMode = 11100;    // 32  read        layout of the transfer buffer
inline constexpr LONG kSampleRate = 20000;         // 64  read/write  samples per second
inline constexpr LONG kExtTriggerCoupling = 40120; // 32  read/write  1 AC, 0 DC
inline constexpr LONG kTriggerSourceMask = 40410;  // 32  read/write  2 external input, 0 none
inline constexpr LONG kChannelTriggerMask = 40460; // 32  read/write  bit n = channel n
inline constexpr LONG kExtTriggerSlope = 40510;    // 32  read/write  1 rising, 2 falling
inline constexpr LONG kExtTriggerFeatures = 40520; // 32  read        ext_trigger_feature:: bits
inline constexpr LONG kTriggerDelay = 40810;       // 64  read/write  in samples
inline constexpr LONG kExtTriggerLevel = 42320;    // 32  read/write  millivolts
inline constexpr LONG kCorvexCards = 49200;        // 32  write       Corvex handle: bit i = card i takes part
inline constexpr LONG kCorvexClockCard = 49220;    // 32  write       Corvex handle: bit i = the carrier card
inline constexpr LONG kFilterCutOff = 100003;      // 32  read        hertz
inline constexpr LONG kBoxType = 400000;           // 32  read        0 for a card; bits 24-31, 16-23 box model
inline constexpr LONG kBoxSerialNumber = 400001;   // 32  read
inline constexpr LONG kBoxVersion = 400004;        // 32  read

// Per channel c:                                         width            use         meaning
constexpr LONG ChannelOffset(LONG c) { return 30000 + 100 * c; }     // 64            read/write  mV, or % of half the range
constexpr LONG ChannelRange(LONG c) { return 30010 + 100 * c; }      // 64 (32 fetch) read/write  mV of half the span
constexpr LONG ChannelCoupling(LONG c) { return 30020 + 100 * c; }   // 32            read/write  1 AC, 0 DC
constexpr LONG ChannelImpedance(LONG c) { return 30030 + 100 * c; }  // 32            read/write  1 50 ohm, 0 1 Mohm
constexpr LONG ChannelFilter(LONG c) { return 30080 + 100 * c; }     // 32            read/write  1 on, 0 off
constexpr LONG ChannelInputPath(LONG c) { return 30090 + 100 * c; }  // 32            write       0 before every range change
// Per trigger channel n:
constexpr LONG ChannelTriggerSlope(LONG n) { return 40610 + n; }     // 32            read/write  1 rising, 2 falling
constexpr LONG ChannelTriggerLevel(LONG n) { return 42200 + n; }     // 32            read/write  in level steps

}  // namespace kd::card_param

namespace kd::card_command {
inline constexpr LONG kReset = 1;
inline constexpr LONG kStop = 64;
inline constexpr LONG kStart = 0x3000C;  // start the acquisition and the transfer
}  // namespace kd::card_command

namespace kd::card_status {
inline constexpr LONG kRunningMask = 0x1 | 0x2;
inline constexpr LONG kComplete = 0x4;
}  // namespace kd::card_status

namespace kd::card_feature {
// Either bit in the low byte: the card carries the Corvex module.
inline constexpr LONG kCorvexMask = 0x20 | 0x40;
}  // namespace kd::card_feature

namespace kd::input_feature {
inline constexpr LONG k50Ohm = 0x1;
inline constexpr LONG kOffsetInPercent = 0x8;
inline constexpr LONG kDcCoupling = 0x40;
inline constexpr LONG kAcCoupling = 0x80;
inline constexpr LONG kInputFilter = 0x100;
}  // namespace kd::input_feature

namespace kd::ext_trigger_feature {
inline constexpr LONG kDcCoupling = 0x4;
inline constexpr LONG kAcCoupling = 0x8;
inline constexpr LONG kSettableLevel = 0x100;
}  // namespace kd::ext_trigger_feature

namespace kd::transfer {
// The one transfer definition the driver makes: the data buffer, card to
// memory, no notification, from board offset 0.
inline constexpr LONG kDataBuffer = 1000;
inline constexpr LONG kCardToMemory = 1;
inline constexpr ULONG kNoNotify = 0;
inline constexpr ULONGLONG kBoardOffset = 0;
}  // namespace kd::transfer
