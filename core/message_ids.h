// The driver's message ids, each typed with the number of inserts (%1..%n)
// its message-table text expects.
//
// The typed id lets IErrorReporter::Report and the node's report operations
// refuse, at compile time, a report with the wrong number of inserts.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

namespace kd {

template <std::size_t InsertCount>
struct MessageId {
  static constexpr std::size_t kInserts = InsertCount;
  DWORD value;
};

namespace msg {

inline constexpr MessageId<0> kSuccess{0x01};
inline constexpr MessageId<0> kCannotRecover{0x02};
inline constexpr MessageId<0> kInstrumentStatus{0x03};
inline constexpr MessageId<0> kCannotOpenFile{0x04};
inline constexpr MessageId<0> kReadingFile{0x05};
inline constexpr MessageId<0> kWritingFile{0x06};
inline constexpr MessageId<0> kInvalidPathName{0x07};
// %1 value, %2 method, %3 parameter.
inline constexpr MessageId<3> kInvalidValue{0x08};
// %1 method.
inline constexpr MessageId<1> kMethodNotSupported{0x09};
// %1 property.
inline constexpr MessageId<1> kPropertyNotSupported{0x0A};
// %1 value, %2 parameter, %3 method.
inline constexpr MessageId<3> kValueNotSupported{0x0B};
inline constexpr MessageId<0> kNotInitialized{0x0C};
inline constexpr MessageId<0> kUnknownChannelName{0x0D};
inline constexpr MessageId<0> kTooManyOpenFiles{0x0E};
inline constexpr MessageId<0> kChannelNameRequired{0x0F};
inline constexpr MessageId<0> kMissingOptionName{0x10};
inline constexpr MessageId<0> kMissingOptionValue{0x11};
// %1 option name.
inline constexpr MessageId<1> kBadOptionName{0x12};
// %1 option value.
inline constexpr MessageId<1> kBadOptionValue{0x13};
inline constexpr MessageId<0> kOutOfMemory{0x14};
inline constexpr MessageId<0> kOperationPending{0x15};
// %1 method, %2 parameter.
inline constexpr MessageId<2> kNullPointer{0x16};
inline constexpr MessageId<0> kUnexpectedResponse{0x17};
inline constexpr MessageId<0> kFileNotFound{0x18};
inline constexpr MessageId<0> kInvalidFileFormat{0x19};
inline constexpr MessageId<0> kStatusNotAvailable{0x1A};
inline constexpr MessageId<0> kIdQueryFailed{0x1B};
inline constexpr MessageId<0> kResetFailed{0x1C};
inline constexpr MessageId<0> kResourceUnknown{0x1D};
inline constexpr MessageId<0> kAlreadyInitialized{0x1E};
inline constexpr MessageId<0> kCannotChangeSimulationState{0x1F};
// %1 repeated capability.
inline constexpr MessageId<1> kInvalidNumberOfLevelsInSelector{0x20};
// %1 range, %2 repeated capability.
inline constexpr MessageId<2> kInvalidRangeInSelector{0x21};
inline constexpr MessageId<0> kUnknownNameInSelector{0x22};
inline constexpr MessageId<0> kBadlyFormedSelector{0x23};
inline constexpr MessageId<0> kUnknownPhysicalIdentifier{0x24};
inline constexpr MessageId<0> kIdQueryNotSupported{0x25};
inline constexpr MessageId<0> kResetNotSupported{0x26};
inline constexpr MessageId<0> kSelfTestNotSupported{0x27};
inline constexpr MessageId<0> kErrorQueryNotSupported{0x28};
inline constexpr MessageId<0> kRevisionQueryNotSupported{0x29};
// %1 description of the I/O failure.
inline constexpr MessageId<1> kIoGeneral{0x2A};
inline constexpr MessageId<1> kIoTimeout{0x2B};
// %1 feature.
inline constexpr MessageId<1> kModelNotSupported{0x2C};
inline constexpr MessageId<0> kPersonalityNotActive{0x2D};
// 0x2E is unused.
inline constexpr MessageId<0> kPersonalityNotInstalled{0x2F};
inline constexpr MessageId<0> kChannelNotEnabled{0x30};
inline constexpr MessageId<0> kUnableToPerformMeasurement{0x31};
inline constexpr MessageId<0> kMaxTimeExceeded{0x32};
inline constexpr MessageId<0> kInvalidAcquisitionType{0x33};
inline constexpr MessageId<0> kInvalidWfmElement{0x34};

}  // namespace msg

// The help file named in the error information of the messages that have a
// help context.
inline constexpr const char16_t* kKeldarionHelpFile = u"Keldarion.chm";

}  // namespace kd
