// Refusals a user can act on, through the C functions, on the driver class
// itself over the card simulator: a card whose samples the driver cannot
// read, no card at all, and a simulated time between samples that gives no
// sample rate. Each text says what is the matter.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "real_driver_fixture.h"

namespace {

using capi_test::kCInstrumentStatus;
using capi_test::kCInvalidValue;
using capi_test::kCResourceUnknown;
using capi_test::kInstrumentErrorText;
using capi_test::RecordedError;
using capi_test::TakeError;

class RefusalsThroughC : public capi_test::RealDriverTest {
 protected:
  RefusalsThroughC() : RealDriverTest("capi-refusals") {}
};

// The driver reads 16-bit samples: a card that delivers others is refused
// when the acquisition is to start, the text naming the card and its sample
// size; no card has started.
TEST_F(RefusalsThroughC, ACardThatDeliversOtherThan16BitSamplesIsRefusedAtTheStart) {
  struct Case {
    ViInt32 bytes;
    const char* why;
  };
  const Case cases[] = {
      {1, "Card 0 delivers 8-bit samples (1 byte per sample); the driver reads only 16-bit samples"},
      {4, "Card 0 delivers 32-bit samples (4 bytes per sample); the driver reads only 16-bit samples"},
  };
  struct Start {
    const char* function;
    std::function<ViStatus(ViSession)> call;
  };
  const Start starts[] = {
      {"Keldarion_InitiateAcquisition", [](ViSession vi) { return Keldarion_InitiateAcquisition(vi); }},
      {"Keldarion_ReadWaveform",
       [](ViSession vi) {
         std::vector<ViReal64> waveform(64);
         ViInt32 points = 0;
         ViReal64 initialX = 0.0;
         ViReal64 xIncrement = 0.0;
         return Keldarion_ReadWaveform(vi, "Channel1", static_cast<ViInt32>(waveform.size()), 1000,
                                       waveform.data(), &points, &initialX, &xIncrement);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    vlkd_sim::CardSpec card;
    card.defaults[vlkd_sim::param::kBytesPerSample] = c.bytes;
    ASSERT_TRUE(vlkd_sim::SetTopology({.local_cards = {card}}).ok());
    const ViSession vi = Open("");
    ASSERT_EQ(Keldarion_ConfigureChannel(vi, "Channel1", 1.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE), VI_SUCCESS);
    for (const Start& start : starts) {
      SCOPED_TRACE(start.function);
      vlkd_sim::ClearCallLog();
      EXPECT_EQ(start.call(vi), kCInstrumentStatus);
      EXPECT_EQ(TakeError(vi), (RecordedError{kCInstrumentStatus, kInstrumentErrorText + std::string("\r\n") + c.why}));
      EXPECT_EQ(ErrorQueryText(vi), c.why);
      for (const vlkd_sim::CallRecord& call : vlkd_sim::CallLog()) {
        EXPECT_NE(call.function, vlkd_sim::Function::kDefTransfer);
      }
    }
    EXPECT_EQ(Keldarion_close(vi), VI_SUCCESS);
  }
}

// Nothing answers at all: the init fails as an unknown resource, and its
// text, the thread's error, says that no card was found.
TEST_F(RefusalsThroughC, WithNoCardTheInitSaysThatNoCardWasFound) {
  struct Case {
    const char* resource;
    const char* text;
  };
  const Case cases[] = {
      {"PXI0::1::INSTR", "Keldarion: Unknown resource.\r\nResource descriptor = PXI0::1::INSTR. No card was found."},
      {"tcpip::box7::INSTR",
       "Keldarion: Unknown resource.\r\nResource descriptor = tcpip::box7::INSTR. No card was found at the network "
       "box box7."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    ViSession vi = 7;
    EXPECT_EQ(Keldarion_InitWithOptions(const_cast<ViRsrc>(c.resource), VI_FALSE, VI_FALSE, "", &vi),
              kCResourceUnknown);
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_EQ(TakeError(VI_NULL), (RecordedError{kCResourceUnknown, c.text}));
  }
}

// In simulation no instrument is involved: a time between samples above
// 1 s, or one whose rate passes 64 bits, is an invalid value, named with its
// parameter, and the rate stays.
TEST_F(RefusalsThroughC, InSimulationATimePerRecordWithoutARateIsAnInvalidValue) {
  const ViSession vi = Open("Simulate=true");
  struct Setter {
    const char* member;
    std::function<ViStatus(ViReal64)> put;
  };
  const Setter setters[] = {
      {"put_TimePerRecord",
       [vi](ViReal64 value) {
         return Keldarion_SetAttributeViReal64(vi, "", IVISCOPE_ATTR_HORZ_TIME_PER_RECORD, value);
       }},
      {"ConfigureRecord",
       [vi](ViReal64 value) { return Keldarion_ConfigureAcquisitionRecord(vi, value, 1000, 0.0); }},
  };
  struct Case {
    ViReal64 value;
    const char* text;
  };
  const Case cases[] = {{2.0, "2"}, {1.5, "1.5"}, {1e-300, "1e-300"}};
  for (const Setter& setter : setters) {
    SCOPED_TRACE(setter.member);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(setter.put(c.value), kCInvalidValue);
      EXPECT_EQ(TakeError(vi), (RecordedError{kCInvalidValue, std::string("Keldarion: Invalid value (") + c.text +
                                                                  ") for method " + setter.member +
                                                                  ", parameter TimePerRecord."}));
      ViReal64 timePerRecord = 0.0;
      EXPECT_EQ(Keldarion_GetAttributeViReal64(vi, "", IVISCOPE_ATTR_HORZ_TIME_PER_RECORD, &timePerRecord),
                VI_SUCCESS);
      EXPECT_DOUBLE_EQ(timePerRecord, 1e-8);
      EXPECT_EQ(ErrorQueryText(vi), "No error.");
    }
  }
  EXPECT_EQ(setters[0].put(1.0), VI_SUCCESS);
  EXPECT_EQ(Keldarion_close(vi), VI_SUCCESS);
}

}  // namespace
