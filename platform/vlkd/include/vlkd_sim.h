// Control interface of the card simulator behind vlkd_win32.h: which devices
// exist, what their parameters hold, what an acquisition delivers, which calls
// fail, and what the library was asked. For tests and examples; the driver
// itself uses only the eight vlkd_ functions.
//
// Every function takes the simulator's one lock. A device is named by the
// name that vlkd_hOpen takes.
#ifndef KELDARION_VLKD_SIM_H
#define KELDARION_VLKD_SIM_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vlkd_win32.h"

#define VLKD_SIM_API VLKD_API

namespace vlkd_sim {

// The parameter numbers that the simulator models. c is a channel's index
// within its card, n a trigger channel number.
namespace param {
inline constexpr int32_t kCommand = 100;
inline constexpr int32_t kStatus = 110;
inline constexpr int32_t kChannelFactorA = 1100;
inline constexpr int32_t kChannelFactorB = 1110;
inline constexpr int32_t kBytesPerSample = 1120;
inline constexpr int32_t kLargestSampleCode = 1126;
inline constexpr int32_t kCardType = 2000;
inline constexpr int32_t kSerialNumber = 2030;
inline constexpr int32_t kHighestSampleRate = 2100;
inline constexpr int32_t kFeatures = 2120;
inline constexpr int32_t kTriggerLevelSteps = 2500;
inline constexpr int32_t kInputFeatures = 3101;
inline constexpr int32_t kMemorySize = 10000;
inline constexpr int32_t kPostTrigger = 10100;
inline constexpr int32_t kSmallestMemorySize = 10201;
inline constexpr int32_t kMemorySizeStep = 10203;
inline constexpr int32_t kEnabledMask = 11000;
inline constexpr int32_t kEnabledCount = 11001;
inline constexpr int32_t kSampleOrderMode = 11100;
inline constexpr int32_t kSampleRate = 20000;
inline constexpr int32_t kExtTriggerCoupling = 40120;
inline constexpr int32_t kTriggerSourceMask = 40410;
inline constexpr int32_t kChannelTriggerMask = 40460;
inline constexpr int32_t kExtTriggerSlope = 40510;
inline constexpr int32_t kExtTriggerFeatures = 40520;
inline constexpr int32_t kTriggerDelay = 40810;
inline constexpr int32_t kExtTriggerLevel = 42320;
inline constexpr int32_t kCorvexCards = 49200;
inline constexpr int32_t kCorvexClockCard = 49220;
inline constexpr int32_t kFilterCutOff = 100003;
inline constexpr int32_t kBoxType = 400000;
inline constexpr int32_t kBoxSerialNumber = 400001;
inline constexpr int32_t kBoxVersion = 400004;

constexpr int32_t Offset(int32_t c) { return 30000 + 100 * c; }
constexpr int32_t Range(int32_t c) { return 30010 + 100 * c; }
constexpr int32_t Coupling(int32_t c) { return 30020 + 100 * c; }
constexpr int32_t Impedance(int32_t c) { return 30030 + 100 * c; }
constexpr int32_t Filter(int32_t c) { return 30080 + 100 * c; }
constexpr int32_t InputPath(int32_t c) { return 30090 + 100 * c; }
constexpr int32_t TriggerSlope(int32_t n) { return 40610 + n; }
constexpr int32_t TriggerLevel(int32_t n) { return 42200 + n; }
}  // namespace param

namespace command {
inline constexpr int32_t kReset = 1;
inline constexpr int32_t kStop = 64;
inline constexpr int32_t kStart = 0x3000C;
}  // namespace command

// Values of parameter 110.
namespace status {
inline constexpr int32_t kIdle = 0;
inline constexpr int32_t kRunning = 1 | 2;
inline constexpr int32_t kComplete = 4;
}  // namespace status

// The codes that the vlkd_ functions return. The driver looks only at 0 or
// not 0; tests use the codes to tell one refusal from another.
namespace error {
inline constexpr uint32_t kInvalidHandle = 0x101;
inline constexpr uint32_t kInvalidArgument = 0x102;
inline constexpr uint32_t kUnknownParameter = 0x103;
inline constexpr uint32_t kWrongWidth = 0x104;
inline constexpr uint32_t kReadOnly = 0x105;
inline constexpr uint32_t kWriteOnly = 0x106;
inline constexpr uint32_t kValueRejected = 0x107;
// A start before its transfer, its enabled channels or the Corvex setup.
inline constexpr uint32_t kSequence = 0x108;
// A 32-bit read of a value that needs 64 bits.
inline constexpr uint32_t kValueTooWide = 0x109;
// Only in the call log: why vlkd_hOpen gave 0.
inline constexpr uint32_t kNoDevice = 0x10A;
inline constexpr uint32_t kDeviceBusy = 0x10B;
inline constexpr uint32_t kNoMoreHandles = 0x10C;
// The simulator itself failed (out of memory).
inline constexpr uint32_t kInternal = 0x10D;
// A transfer definition while the card's acquisition runs: the buffer is
// bound from the start command until the run ends.
inline constexpr uint32_t kBusy = 0x10E;
// The default code of an injected fault.
inline constexpr uint32_t kInjected = 0x1FF;
}  // namespace error

inline constexpr std::string_view kCorvexDeviceName = "sync0";
VLKD_SIM_API std::string LocalDeviceName(uint32_t index);                          // "/dev/vlkd<index>"
VLKD_SIM_API std::string BoxDeviceName(std::string_view host, uint32_t instrument);  // "TCPIP::<host>::inst<i>::INSTR"

// What a completed acquisition writes for each enabled channel. F is the
// largest sample code (parameter 1126).
enum class Pattern : uint8_t {
  // The default: a code within -F..F hashed from the device name, the channel
  // and the sample index, so that a sample read from another card, channel,
  // slot or index differs (a chance match is 1 in 2F + 1 per sample). Compare
  // with SampleCode().
  kSignature,
  kChannelIndex,  // (channel << 12) | (index & 0xFFF) as a 16-bit code: readable, but repeats
  kSine,          // round(F * sin(index / 1024))
  kFullScale,     // F throughout
  kArrays,        // the codes of CardSpec::samples[channel]; 0 past the end of an array
};

inline constexpr int32_t kNeverCompletes = -1;

// The identity that a card of a network box reports (parameters 400000,
// 400001, 400004). All 0 for a plain card.
struct BoxIdentity {
  int32_t type = 0;
  int32_t serial = 0;
  int32_t version = 0;
};

// One card. Every parameter not named here takes the simulator's default
// unless `defaults` gives it a value; read-only parameters may be given too.
struct CardSpec {
  int32_t type = 0x00051300;         // family 5 ("Rx6."), series 0x13
  int32_t serial = 1001;
  int32_t channel_factor_a = 1;      // channels = a * b, 1 to 32
  int32_t channel_factor_b = 4;
  int32_t features = 0;              // 0x20 or 0x40: the card carries the Corvex module
  int32_t input_features = 0x1C1;    // 50-ohm input, DC, AC, input filter
  int32_t trigger_features = 0x10C;  // external trigger: DC, AC, settable level
  BoxIdentity box{};                 // for a box's instrument, the box's identity replaces it
  std::map<int32_t, int64_t> defaults{};
  std::optional<uint32_t> enabled_channels{};   // the card's enable state; empty: every channel
  int32_t polls_to_complete = 2;                // status reads that show "running" first; or kNeverCompletes
  Pattern pattern = Pattern::kSignature;
  std::vector<std::vector<int16_t>> samples{};  // per channel, for Pattern::kArrays
  // Parameter 10100 reads as this share of the memory size (parameter 10000),
  // truncated: 50 gives N / 2. 0 to 100.
  int32_t post_trigger_percent = 50;
  // Bytes of sample memory. The memory size may not exceed
  // installed_memory / (bytes per sample * channels); the default memory
  // size must fit.
  uint64_t installed_memory = uint64_t{1} << 30;
};

struct Box {
  std::string host{};
  BoxIdentity identity{};
  std::vector<CardSpec> instruments{};
};

struct Topology {
  std::vector<CardSpec> local_cards{};  // "/dev/vlkd0", "/dev/vlkd1", ... in this order
  std::vector<Box> boxes{};
  bool has_sync0 = false;  // the Corvex module; bit i of its masks is local card i
};

// Empty on success, else what was wrong.
struct [[nodiscard]] Status {
  std::string error;
  bool ok() const { return error.empty(); }
};

// Replaces every device. Handles open before become invalid. Without a call,
// the first use of the library reads the file named by VLKD_SIM_TOPOLOGY (or
// has no devices when the variable is unset or the file is bad).
VLKD_SIM_API Status SetTopology(const Topology& topology);
// The file format of VLKD_SIM_TOPOLOGY (README.md).
VLKD_SIM_API Status ParseTopology(std::string_view text, Topology& topology);
VLKD_SIM_API Status LoadTopologyFile(const std::string& path);

// Back to the state at load: no devices, no handles, faults or call log; the
// next use reads VLKD_SIM_TOPOLOGY again. Handle numbers keep counting up.
VLKD_SIM_API void Reset();

// Parameter values as the card holds them, bypassing widths, the read-only
// flag and the validation rules. Peek of the status does not count as a poll.
// Poke refuses computed parameters (status, enabled mask and count,
// post-trigger samples) and the command. The reset command brings back the
// defaults of the read-write parameters only, so a poked read-only value
// stays.
VLKD_SIM_API std::optional<int64_t> Peek(std::string_view device, int32_t param);
VLKD_SIM_API Status Poke(std::string_view device, int32_t param, int64_t value);

// The card's channel enable state, behind parameters 11000 and 11001. It
// describes the card, so the reset command keeps it.
VLKD_SIM_API Status SetEnabledChannels(std::string_view device, uint32_t mask);
VLKD_SIM_API Status SetPollsToComplete(std::string_view device, int32_t polls);
// `samples` only for Pattern::kArrays, one array per channel at most.
VLKD_SIM_API Status SetPattern(std::string_view device, Pattern pattern,
                               std::vector<std::vector<int16_t>> samples = {});
// The code that the card's pattern gives for sample `index` of `channel`,
// with its current largest sample code; empty for an unknown card or channel.
VLKD_SIM_API std::optional<int64_t> SampleCode(std::string_view device, int32_t channel, int64_t index);

// A running acquisition, from the test's side. Both act on the whole run (every
// card that a Corvex start started) and fail when the card runs none.
// CompleteAcquisition completes it as the last status poll would, writing the
// samples; StopAcquisition ends it as the stop command would, writing nothing.
VLKD_SIM_API Status CompleteAcquisition(std::string_view device);
VLKD_SIM_API Status StopAcquisition(std::string_view device);
// While set, reads of the status (parameter 110) give `status` and are no
// polls: the acquisition neither advances nor completes through them. Empty
// ends the override. The reset command keeps it; Reset and SetTopology end it.
VLKD_SIM_API Status OverrideStatus(std::string_view device, std::optional<int32_t> status);

enum class Function : uint8_t {
  kOpen,
  kClose,
  kSetParam32,
  kSetParam64,
  kGetParam32,
  kGetParam64,
  kDefTransfer,
  kGetErrorInfo,
};

// A fault fires on the calls that match every field given; `occurrence` n
// fires only on the n-th such call (from the n-th on with `and_later`), 0 on
// every one. The call then fails with `code` and `text` and has no other
// effect. vlkd_vClose and vlkd_dwGetErrorInfo_i32 cannot be made to fail; a
// fault on vlkd_hOpen makes it give 0. Faults survive SetTopology; Reset
// clears them.
//
// Failing only the start command, and only from its second call on:
//   AddFault({.device = "/dev/vlkd0", .parameter = param::kCommand,
//             .value = command::kStart, .occurrence = 2, .and_later = true});
struct Fault {
  std::optional<std::string> device{};
  std::optional<int32_t> handle{};
  std::optional<Function> function{};
  std::optional<int32_t> parameter{};  // set and get calls only
  std::optional<int64_t> value{};      // set calls only: the value written (a 32-bit one sign-extended)
  uint32_t occurrence = 0;
  bool and_later = false;
  uint32_t code = error::kInjected;
  std::string text = "Injected fault";
};
VLKD_SIM_API Status AddFault(const Fault& fault);
VLKD_SIM_API void ClearFaults();

// Every argument of a vlkd_dwDefTransfer_i64 call.
struct TransferArguments {
  int32_t buffer_type = 0;
  int32_t direction = 0;
  uint32_t notify_size = 0;
  const void* buffer = nullptr;
  uint64_t board_offset = 0;
  uint64_t length = 0;
};

// One call of a vlkd_ function. parameter: the parameter number, or the
// buffer type of a transfer definition. width: 32 or 64 for set and get
// calls, else 0. value: written, read (0 when the read failed), the transfer
// length, or the error value handed out. result: the code returned; for
// vlkd_hOpen 0 or why it gave 0. transfer: the arguments of a transfer
// definition, all 0 for other calls.
struct CallRecord {
  Function function;
  std::string device;  // the name asked for by vlkd_hOpen; empty for an unknown handle
  int32_t handle;
  int32_t parameter;
  int32_t width;
  int64_t value;
  uint32_t result;
  TransferArguments transfer{};
};
// The most recent calls, oldest first; the log keeps the last 65536.
VLKD_SIM_API std::vector<CallRecord> CallLog();
VLKD_SIM_API void ClearCallLog();

VLKD_SIM_API int32_t OpenHandleCount();
// The device that an open handle names.
VLKD_SIM_API std::optional<std::string> DeviceOf(int32_t handle);

}  // namespace vlkd_sim

#endif  // KELDARION_VLKD_SIM_H
