// The record settings, the start, abort and status of an acquisition and the
// wait for it, checked against the card simulator's call log; and the same
// members in simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "digitizer/card_error.h"
#include "ivi/ivi_scope.h"
#include "platform/safearray_holder.h"
#include "platform/text.h"

#include "support/driver_fixture.h"
#include "tests/support/record_lengths.h"

namespace digitizer_test {
namespace {

using Lines = std::vector<std::string>;

// The longest simulated record, 2^29 points.
constexpr LONG kLargestRecord = 536870912;

class Acquisition : public DriverTest {
 protected:
  HRESULT PutTimePerRecord(double value) {
    return Call(u"IIviScopeAcquisition.put_TimePerRecord", [&] { return driver->put_TimePerRecord(value); });
  }
  HRESULT PutPoints(LONG value) {
    return Call(u"IIviScopeAcquisition.put_NumberOfPointsMin", [&] { return driver->put_NumberOfPointsMin(value); });
  }
  HRESULT Initiate() { return Call(u"IIviScopeMeasurements.Initiate", [&] { return driver->Initiate(); }); }
  HRESULT Wait(LONG maxTime) {
    return Call(u"IIviScopeMeasurement.ReadWaveform", [&] { return driver->WaitForAcquisitionComplete(maxTime); });
  }
  LONG Status() {
    LONG status = -1;
    EXPECT_EQ(Call(u"IIviScopeMeasurements.Status", [&] { return driver->Status(&status); }), S_OK);
    return status;
  }
  double TimePerRecord() {
    double value = 0.0;
    EXPECT_EQ(Call(u"IIviScopeAcquisition.get_TimePerRecord", [&] { return driver->get_TimePerRecord(&value); }),
              S_OK);
    return value;
  }
};

// ---- Time per record ------------------------------------------------------------

TEST_F(Acquisition, TimePerRecordSetsTheSampleRateOfEveryCard) {
  InitializeOn(LocalCards({Card(), Card()}));
  ASSERT_EQ(PutTimePerRecord(1e-8), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"get64 /dev/vlkd0 2100", "set64 /dev/vlkd0 20000=100000000", "get64 /dev/vlkd1 2100",
                               "set64 /dev/vlkd1 20000=100000000"}));
  EXPECT_DOUBLE_EQ(TimePerRecord(), 1e-8);
  double rate = 0.0;
  EXPECT_EQ(Call(u"IIviScopeAcquisition.get_SampleRate", [&] { return driver->get_SampleRate(&rate); }), S_OK);
  EXPECT_DOUBLE_EQ(rate, 1e8);

  // The rate is truncated, not rounded.
  ASSERT_EQ(PutTimePerRecord(3e-9), S_OK);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd1", 20000), 333333333);
}

TEST_F(Acquisition, ARateAboveACardsHighestStopsAtThatCard) {
  InitializeOn(LocalCards({Card(), Card(), Card()}));
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd1", 2100, 200000000).ok());
  // 2^-28 s: a rate of 268435456, exactly.
  EXPECT_EQ(PutTimePerRecord(std::ldexp(1.0, -28)), kInstrumentStatus);
  EXPECT_EQ(TakeReported().description, InstrumentStatusText());
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 20000), 268435456);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd1", 20000), 100000000);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd2", 20000), 100000000);
  EXPECT_EQ(LastCardErrorText(), "Sample rate out of range");
}

// Nothing that cannot be a card's rate reaches a card or an integer. A
// time of 0 or below is no time between samples; any other value asks for
// the rate 1 / value, and one whose rate is below one sample per second or
// past 64 bits (infinity and NaN included) is a rate no card runs at.
TEST_F(Acquisition, TimesPerRecordThatNoCardCanRunAtAreRefused) {
  InitializeOn(LocalCards({Card()}));
  struct Case {
    double value;
    HRESULT result;
    std::string text;
  };
  const std::string notSupported = "Keldarion: Does not support this class-compliant feature: (enumeration) value ";
  const std::string tail = " passed as the value for parameter TimePerRecord in method put_TimePerRecord.";
  const Case cases[] = {
      {0.0, kValueNotSupported, notSupported + "0.000000" + tail},
      {-1e-9, kValueNotSupported, notSupported + "-0.000000" + tail},
      {-std::numeric_limits<double>::infinity(), kValueNotSupported, notSupported + "-inf" + tail},
      // Past 64 bits, and below one sample per second.
      {1e-300, kInstrumentStatus, InstrumentStatusText()},
      {std::numeric_limits<double>::denorm_min(), kInstrumentStatus, InstrumentStatusText()},
      {2.0, kInstrumentStatus, InstrumentStatusText()},
      {std::numeric_limits<double>::infinity(), kInstrumentStatus, InstrumentStatusText()},
      {std::nan(""), kInstrumentStatus, InstrumentStatusText()},
      {-std::nan(""), kInstrumentStatus, InstrumentStatusText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PutTimePerRecord(c.value), c.result);
    const Reported reported = TakeReported();
    if (!c.text.empty()) {
      EXPECT_EQ(reported.description, c.text);
    }
    if (c.result == kInstrumentStatus) {
      EXPECT_EQ(LastCardErrorText(), "Sample rate out of range");
    }
  }
  EXPECT_TRUE(LogLines().empty());
}

// A card whose rate is below one sample per second has no time between
// samples: every member that reads the rate reports it, and writes nothing.
TEST_F(Acquisition, ASampleRateBelowOneIsACardErrorWhereverItIsRead) {
  for (const int64_t rate : {0, -3}) {
    SCOPED_TRACE(rate);
    InitializeOn(LocalCards({Card()}));
    ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 20000, rate).ok());
    Enable(u"Channel1");
    const std::string why = "Card 0 reports a sample rate of " + std::to_string(rate);
    double value = 7.0;
    SafeArrayHolder array;
    double initialX = 7.0;
    struct Case {
      std::u16string_view member;
      std::function<HRESULT()> call;
    };
    const Case cases[] = {
        {u"IIviScopeAcquisition.get_TimePerRecord", [&] { return driver->get_TimePerRecord(&value); }},
        {u"IIviScopeAcquisition.get_SampleRate", [&] { return driver->get_SampleRate(&value); }},
        {u"IIviScopeAcquisition.get_StartTime", [&] { return driver->get_StartTime(&value); }},
        {u"IIviScopeAcquisition.put_StartTime", [&] { return driver->put_StartTime(1e-6); }},
        {u"IIviScopeChannel.get_InputFrequencyMax", [&] { return Channel1().get_InputFrequencyMax(&value); }},
        {u"IIviScopeMeasurements.Initiate", [&] { return driver->Initiate(); }},
        {u"IIviScopeMeasurement.ReadWaveform",
         [&] { return Channel1().ReadWaveform(1000, array.ReleaseAndGetAddressOf(), &initialX, &value); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(kd::WideToAnsi(c.member));
      driver->CardErrors().Clear();
      EXPECT_EQ(Call(c.member, c.call), kInstrumentStatus);
      EXPECT_EQ(TakeReported().description, InstrumentStatusText());
      EXPECT_EQ(LastCardErrorText(), why);
      EXPECT_EQ(value, 7.0);
    }
    EXPECT_EQ(array.Get(), nullptr);
    EXPECT_EQ(initialX, 7.0);
    // Neither a delay nor a start reached the card.
    for (const std::string& line : LogLines()) EXPECT_EQ(line.rfind("set", 0), std::string::npos) << line;
    ASSERT_EQ(Close(), S_OK);
  }
}

TEST_F(Acquisition, InSimulationTheRateIsTheTruncatedReciprocal) {
  InitializeSimulated();
  ASSERT_EQ(PutTimePerRecord(2e-9), S_OK);
  EXPECT_EQ(driver->Simulated().sampleRate, 499999999);
  EXPECT_EQ(PutTimePerRecord(0.0), kValueNotSupported);
  EXPECT_EQ(driver->Simulated().sampleRate, 499999999);
}

// No instrument is involved in simulation: a time between samples that
// gives no rate of at least one sample per second (above 1 s, infinity,
// NaN, or so small that its rate passes 64 bits) is an invalid value of the
// caller's, named with its parameter; a time of 0 or below is not
// supported, as on cards. Either way the simulated rate stays.
TEST_F(Acquisition, InSimulationATimePerRecordWithoutARateIsAnInvalidValue) {
  InitializeSimulated();
  ComPtr<IIviScopeAcquisition> acquisition;
  ASSERT_EQ(driver->QueryInterface(IID_IIviScopeAcquisition, acquisition.ReleaseAndGetVoidAddressOf()), S_OK);
  struct Setter {
    const char* member;
    std::function<HRESULT(double)> put;
  };
  const Setter setters[] = {
      {"put_TimePerRecord", [&](double value) { return acquisition->put_TimePerRecord(value); }},
      {"ConfigureRecord", [&](double value) { return acquisition->ConfigureRecord(value, 1000, 0.0); }},
  };
  struct Case {
    double value;
    HRESULT result;
    const char* text;  // the value as the refusal names it
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1.0, S_OK, ""},
      {0.5, S_OK, ""},
      {1.0000001, kInvalidValue, "1.0000001"},
      {2.0, kInvalidValue, "2"},
      {3600.0, kInvalidValue, "3600"},
      {infinity, kInvalidValue, "inf"},
      {std::nan(""), kInvalidValue, "nan"},
      {1e-300, kInvalidValue, "1e-300"},
      {std::numeric_limits<double>::denorm_min(), kInvalidValue, "4.94065645841247e-324"},
      {0.0, kValueNotSupported, "0.000000"},
      {-2.0, kValueNotSupported, "-2.000000"},
      {-infinity, kValueNotSupported, "-inf"},
  };
  for (const Setter& setter : setters) {
    SCOPED_TRACE(setter.member);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.value);
      driver->Simulated().sampleRate = 100000000;
      const HRESULT hr = setter.put(c.value);
      const std::string description = TakeReported().description;
      EXPECT_EQ(hr, c.result);
      if (c.result == S_OK) {
        EXPECT_EQ(driver->Simulated().sampleRate, static_cast<LONGLONG>(1.0 / c.value));
        continue;
      }
      const std::string expected =
          c.result == kInvalidValue
              ? "Keldarion: Invalid value (" + std::string(c.text) + ") for method " + setter.member +
                    ", parameter TimePerRecord."
              : "Keldarion: Does not support this class-compliant feature: (enumeration) value " +
                    std::string(c.text) + " passed as the value for parameter TimePerRecord in method " +
                    setter.member + ".";
      EXPECT_EQ(description, expected);
      EXPECT_EQ(driver->Simulated().sampleRate, 100000000);
      EXPECT_EQ(LastCardErrorText(), "");
    }
  }
}

// ---- Number of points -------------------------------------------------------------

TEST_F(Acquisition, PointsAreRaisedToTheCardsMemoryGrid) {
  InitializeOn(LocalCards({Card()}));  // smallest size 32, step 16
  struct Case {
    LONG asked;
    int64_t written;
  };
  for (const Case c : {Case{1000, 1008}, Case{1008, 1008}, Case{20, 32}, Case{32, 32}, Case{33, 48}}) {
    SCOPED_TRACE(c.asked);
    vlkd_sim::ClearCallLog();
    ASSERT_EQ(PutPoints(c.asked), S_OK);
    EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd0 10201", "get32 /dev/vlkd0 10203",
                                 "set32 /dev/vlkd0 10000=" + std::to_string(c.written)}));
  }
}

TEST_F(Acquisition, EachCardRaisesWhatThePreviousCardWrote) {
  InitializeOn(LocalCards({Card(), Card()}));
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd1", 10201, 100).ok());
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd1", 10203, 100).ok());
  ASSERT_EQ(PutPoints(1000), S_OK);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 10000), 1008);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd1", 10000), 1100);
}

std::string InvalidPointsText(LONG points, const char* member) {
  return "Keldarion: Invalid value (" + std::to_string(points) + ") for method " + member +
         ", parameter NumberOfPointsMin.";
}

TEST_F(Acquisition, PointsThatNoMemorySizeCanHoldAreRefused) {
  InitializeOn(LocalCards({Card()}));
  EXPECT_EQ(PutPoints(0), kInvalidValue);
  EXPECT_EQ(TakeReported().description,
            "Keldarion: Invalid value (0) for method put_NumberOfPointsMin, parameter NumberOfPointsMin.");
  EXPECT_TRUE(LogLines().empty());

  // The grid would push the largest 32-bit count past 32 bits.
  EXPECT_EQ(PutPoints(std::numeric_limits<LONG>::max()), kInvalidValue);
  EXPECT_EQ(TakeReported().description,
            InvalidPointsText(std::numeric_limits<LONG>::max(), "put_NumberOfPointsMin") + "\r\n" +
                kd_test::PastTheLargestMemorySize(0, 2147483648));
  EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd0 10201", "get32 /dev/vlkd0 10203"}));
}

// Both setters of the record length, as a client calls them.
struct RecordSetter {
  const char* member;
  std::function<HRESULT(IIviScopeAcquisition&, LONG)> put;
};
const RecordSetter kRecordSetters[] = {
    {"put_NumberOfPointsMin", [](IIviScopeAcquisition& a, LONG points) { return a.put_NumberOfPointsMin(points); }},
    {"ConfigureRecord", [](IIviScopeAcquisition& a, LONG points) { return a.ConfigureRecord(1e-8, points, 0.0); }},
};

// On cards the card decides how long a record it holds: a length within its
// memory is written as asked and reads back, and what reads back is taken
// back; one past its memory is refused with the card's own error.
TEST_F(Acquisition, EachCardTakesTheRecordLengthsItsMemoryHolds) {
  using kd_test::RecordOutcome;
  for (const kd_test::RecordTopology& topology : kd_test::RecordTopologies()) {
    SCOPED_TRACE(topology.name);
    InitializeOn(LocalCards(topology.cards));
    ComPtr<IIviScopeAcquisition> acquisition;
    ASSERT_EQ(driver->QueryInterface(IID_IIviScopeAcquisition, acquisition.ReleaseAndGetVoidAddressOf()), S_OK);
    for (const RecordSetter& setter : kRecordSetters) {
      SCOPED_TRACE(setter.member);
      for (const kd_test::RecordLength& length : topology.lengths) {
        SCOPED_TRACE(length.asked);
        for (uint32_t card = 0; card < topology.cards.size(); ++card) {
          ASSERT_TRUE(vlkd_sim::Poke(vlkd_sim::LocalDeviceName(card), 10000, kd_test::kDefaultMemorySize).ok());
        }
        driver->CardErrors().Clear();
        const HRESULT hr = setter.put(*acquisition.Get(), length.asked);
        const std::string description = TakeReported().description;
        switch (length.outcome) {
          case RecordOutcome::kTaken: {
            EXPECT_EQ(hr, S_OK);
            LONG points = 0;
            EXPECT_EQ(acquisition->get_RecordLength(&points), S_OK);
            EXPECT_EQ(points, length.asked);
            points = 0;
            EXPECT_EQ(acquisition->get_NumberOfPointsMin(&points), S_OK);
            EXPECT_EQ(points, length.asked);
            EXPECT_EQ(acquisition->put_NumberOfPointsMin(points), S_OK);
            break;
          }
          case RecordOutcome::kRefusedByCard:
            EXPECT_EQ(hr, kInstrumentStatus);
            EXPECT_EQ(description, InstrumentStatusText());
            EXPECT_EQ(LastCardErrorText(), length.reason);
            break;
          case RecordOutcome::kNoMemorySize:
            EXPECT_EQ(hr, kInvalidValue);
            EXPECT_EQ(description, InvalidPointsText(length.asked, setter.member) + "\r\n" + length.reason);
            break;
        }
        std::vector<int64_t> held;
        for (uint32_t card = 0; card < topology.cards.size(); ++card) {
          held.push_back(vlkd_sim::Peek(vlkd_sim::LocalDeviceName(card), 10000).value_or(-1));
        }
        EXPECT_EQ(held, length.held);
      }
    }
    acquisition = nullptr;
    ASSERT_EQ(Close(), S_OK);
  }
}

// The simulated record is made in memory by each fetch: from one point up
// to 2^29 points. Anything else is refused before it is stored, and the
// fetch goes on with the record that was there.
TEST_F(Acquisition, InSimulationOnlyCountsFromOneToTheLimitAreTaken) {
  InitializeSimulated();
  ComPtr<IIviScopeAcquisition> acquisition;
  ASSERT_EQ(driver->QueryInterface(IID_IIviScopeAcquisition, acquisition.ReleaseAndGetVoidAddressOf()), S_OK);
  struct Case {
    LONG points;
    bool taken;
  };
  const Case cases[] = {
      {std::numeric_limits<LONG>::min(), false}, {-1, false}, {0, false}, {1, true}, {1000, true},
      {kLargestRecord, true}, {kLargestRecord + 1, false}, {1000000000, false},
      {std::numeric_limits<LONG>::max(), false},
  };
  for (const RecordSetter& setter : kRecordSetters) {
    SCOPED_TRACE(setter.member);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.points);
      driver->Simulated().recordLength = 16384;
      const HRESULT hr = setter.put(*acquisition.Get(), c.points);
      const std::string description = TakeReported().description;
      LONG points = 0;
      EXPECT_EQ(acquisition->get_NumberOfPointsMin(&points), S_OK);
      if (c.taken) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(points, c.points);
      } else {
        EXPECT_EQ(hr, kInvalidValue);
        EXPECT_EQ(description, InvalidPointsText(c.points, setter.member));
        EXPECT_EQ(points, 16384);
      }
    }
  }
  driver->Simulated().recordLength = 16384;
  ASSERT_EQ(acquisition->put_NumberOfPointsMin(0), kInvalidValue);
  Enable(u"Channel1");
  SafeArrayHolder array;
  double initialX = 0.0;
  double xIncrement = 0.0;
  ASSERT_EQ(Call(u"IIviScopeMeasurement.ReadWaveform",
                 [&] { return Channel1().ReadWaveform(1000, array.ReleaseAndGetAddressOf(), &initialX, &xIncrement); }),
            S_OK);
  LONG upper = 0;
  ASSERT_EQ(SafeArrayGetUBound(array.Get(), 1, &upper), S_OK);
  EXPECT_EQ(upper, 16383);
  EXPECT_DOUBLE_EQ(initialX, -8.192e-5);
}

TEST_F(Acquisition, AMemorySizeStepBelowOneIsACardError) {
  InitializeOn(LocalCards({Card()}));
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 10203, 0).ok());
  EXPECT_EQ(PutPoints(1000), kInstrumentStatus);
  EXPECT_EQ(LastCardErrorText(), "Card 0 reports a memory size step of 0");
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 10000), 16384);
}

// ---- Start time and type --------------------------------------------------------------

TEST_F(Acquisition, StartTimeIsATriggerDelayInSamplesOnTheFirstCard) {
  InitializeOn(LocalCards({Card(), Card()}));
  ASSERT_EQ(Call(u"IIviScopeAcquisition.put_StartTime", [&] { return driver->put_StartTime(1e-6); }), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"get64 /dev/vlkd0 20000", "set64 /dev/vlkd0 40810=100"}));
  double start = 0.0;
  EXPECT_EQ(Call(u"IIviScopeAcquisition.get_StartTime", [&] { return driver->get_StartTime(&start); }), S_OK);
  EXPECT_DOUBLE_EQ(start, 1e-6);

  vlkd_sim::ClearCallLog();
  for (const double value : {1e300, std::nan("")}) {
    EXPECT_EQ(Call(u"IIviScopeAcquisition.put_StartTime", [&] { return driver->put_StartTime(value); }),
              kInvalidValue);
  }
  EXPECT_EQ(LogLines(), (Lines{"get64 /dev/vlkd0 20000", "get64 /dev/vlkd0 20000"}));
}

TEST_F(Acquisition, OnlyTheNormalAcquisitionTypeIsAccepted) {
  InitializeSimulated();
  EXPECT_EQ(Call(u"IIviScopeAcquisition.put_Type", [&] { return driver->IIviScopeAcquisition_put_Type(0); }), S_OK);
  EXPECT_EQ(Call(u"IIviScopeAcquisition.put_Type", [&] { return driver->IIviScopeAcquisition_put_Type(4); }),
            kValueNotSupported);
  EXPECT_EQ(TakeReported().description,
            "Keldarion: Does not support this class-compliant feature: (enumeration) value 4 passed as the value "
            "for parameter Type in method put_Type.");
}

TEST_F(Acquisition, ConfigureRecordStopsAtARefusedTimePerRecord) {
  InitializeOn(LocalCards({Card()}));
  EXPECT_EQ(Call(u"IIviScopeAcquisition.ConfigureRecord", [&] { return driver->ConfigureRecord(0.0, 1000, 1e-6); }),
            kValueNotSupported);
  EXPECT_NE(TakeReported().description.find("in method ConfigureRecord."), std::string::npos);
  EXPECT_TRUE(LogLines().empty());

  ASSERT_EQ(Call(u"IIviScopeAcquisition.ConfigureRecord", [&] { return driver->ConfigureRecord(1e-8, 1000, 1e-6); }),
            S_OK);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 10000), 1008);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 40810), 100);
}

// ---- Initiate -------------------------------------------------------------------------

// The reads that size a card's buffer and describe its record (the range of
// each of its four enabled channels last), then the transfer into the
// buffer: the data buffer, card to memory, no notification, from the start
// of the card's memory, 16384 samples of 2 bytes on 4 channels.
Lines RecordReadsOf(const std::string& device) {
  Lines reads;
  for (const char* param : {"10000", "1120", "11001", "11000", "1126", "20000", "10100", "11100", "30010", "30110",
                            "30210", "30310"}) {
    reads.push_back((std::string_view(param) == "20000" ? "get64 " : "get32 ") + device + " " + param);
  }
  return reads;
}
Lines TransferOf(const std::string& device) {
  return Concat(
      {RecordReadsOf(device), {"transfer " + device + " type=1000 direction=1 notify=0 offset=0 length=131072"}});
}

TEST_F(Acquisition, WithTheCorvexModuleEveryCardStartsThroughIt) {
  InitializeOn(LocalCards({Card(), Card(kRx613Type, 1, 4, 0x20), Card()}, true));
  ASSERT_EQ(Initiate(), S_OK);
  // Every card's record is read before any buffer is taken.
  EXPECT_EQ(LogLines(), Concat({RecordReadsOf("/dev/vlkd0"), RecordReadsOf("/dev/vlkd1"), RecordReadsOf("/dev/vlkd2"),
                                {TransferOf("/dev/vlkd0").back(), TransferOf("/dev/vlkd1").back(),
                                 TransferOf("/dev/vlkd2").back(), "set32 sync0 49200=7", "set32 sync0 49220=2",
                                 "set32 sync0 100=196620"}}));
}

// The driver reads 16-bit samples. A card that delivers others is refused
// at the start, with the reason in the error itself, before any card is
// given a buffer or started: with the Corvex module, the 8-bit card that
// comes second keeps the first card from starting too.
TEST_F(Acquisition, ACardThatDeliversOtherThan16BitSamplesIsRefusedBeforeAnyBufferIsTaken) {
  struct Case {
    const char* why;
    vlkd_sim::Topology topology;
  };
  auto sampleBytes = [](LONG bytes, int32_t features = 0) {
    vlkd_sim::CardSpec card = Card(kRx613Type, 1, 4, features);
    card.defaults[1120] = bytes;
    return card;
  };
  const Case cases[] = {
      {"Card 0 delivers 8-bit samples (1 byte per sample); the driver reads only 16-bit samples",
       LocalCards({sampleBytes(1)})},
      {"Card 0 delivers 32-bit samples (4 bytes per sample); the driver reads only 16-bit samples",
       LocalCards({sampleBytes(4)})},
      {"Card 1 delivers 8-bit samples (1 byte per sample); the driver reads only 16-bit samples",
       LocalCards({sampleBytes(2, 0x20), sampleBytes(1)}, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    InitializeOn(c.topology);
    EXPECT_EQ(Initiate(), kInstrumentStatus);
    EXPECT_EQ(TakeReported().description, InstrumentStatusText() + "\r\n" + c.why);
    EXPECT_EQ(LastCardErrorText(), c.why);
    for (const std::string& line : LogLines()) {
      EXPECT_EQ(line.rfind("transfer", 0), std::string::npos) << line;
      EXPECT_EQ(line.find("100=196620"), std::string::npos) << line;
    }
    kd::IMyIoSession& session = *driver->GetCardSession();
    for (ULONG card = 0; card < session.GetCardCount(); ++card) {
      EXPECT_EQ(session.GetTransferBuffer(session.GetCardHandle(card), 0), nullptr);
    }
    ASSERT_EQ(Close(), S_OK);
  }
}

// Only the main card starts without the module: the second card, which
// enables no channel, is neither asked nor given a buffer.
TEST_F(Acquisition, WithoutTheModuleOnlyTheMainCardStarts) {
  vlkd_sim::CardSpec idle = Card();
  idle.enabled_channels = 0;
  InitializeOn(LocalCards({Card(), idle}));
  ASSERT_EQ(Initiate(), S_OK);
  EXPECT_EQ(LogLines(), Concat({TransferOf("/dev/vlkd0"), {"set32 /dev/vlkd0 100=196620"}}));
  // The card is given the buffer the driver keeps for it.
  kd::IMyIoSession& session = *driver->GetCardSession();
  std::vector<const void*> given;
  for (const vlkd_sim::CallRecord& call : vlkd_sim::CallLog()) {
    if (call.function == vlkd_sim::Function::kDefTransfer) given.push_back(call.transfer.buffer);
  }
  EXPECT_EQ(given, (std::vector<const void*>{session.GetTransferBuffer(session.GetCardHandle(0), 0)}));
  EXPECT_EQ(session.GetTransferBufferLength(session.GetCardHandle(0), 0), 4u * 2u * 16384u);
  EXPECT_EQ(session.GetTransferBuffer(session.GetCardHandle(1), 0), nullptr);

  // And a read of the main card's channel goes through.
  Enable(u"Channel1");
  SafeArrayHolder array;
  double initialX = 0.0;
  double xIncrement = 0.0;
  kd::KeldarionChannel& channel = Channel1();
  EXPECT_EQ(Call(u"IIviScopeMeasurement.ReadWaveform",
                 [&] { return channel.ReadWaveform(1000, array.ReleaseAndGetAddressOf(), &initialX, &xIncrement); }),
            S_OK);
}

// The card may still be writing into the earlier buffer: it is stopped first.
TEST_F(Acquisition, ASecondInitiateStopsTheCardBeforeReplacingItsBuffer) {
  InitializeOn(LocalCards({Card()}));
  ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd0", vlkd_sim::kNeverCompletes).ok());
  ASSERT_EQ(Initiate(), S_OK);
  kd::IMyIoSession& session = *driver->GetCardSession();
  const LONG handle = session.GetCardHandle(0);
  void* const first = session.GetTransferBuffer(handle, 0);
  vlkd_sim::ClearCallLog();

  ASSERT_EQ(Initiate(), S_OK);
  EXPECT_EQ(LogLines(), Concat({RecordReadsOf("/dev/vlkd0"), {"set32 /dev/vlkd0 100=64"},
                                {TransferOf("/dev/vlkd0").back(), "set32 /dev/vlkd0 100=196620"}}));
  EXPECT_NE(session.GetTransferBuffer(handle, 0), first);
}

TEST_F(Acquisition, ATransferBufferThatCannotBeHadIsOutOfMemory) {
  // 32 channels of 2^31 - 1 samples of 2 bytes: 128 GiB, more than this
  // machine's memory and swap, which a mapping cannot commit.
  InitializeOn(LocalCards({Card(kRx613Type, 8, 4)}));
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 10000, std::numeric_limits<LONG>::max()).ok());
  EXPECT_EQ(Initiate(), kOutOfMemory);
  EXPECT_EQ(TakeReported().description, "Keldarion: Could not allocate necessary memory.");
  EXPECT_EQ(LogLines().back(), "get32 /dev/vlkd0 33110");
  kd::IMyIoSession& session = *driver->GetCardSession();
  EXPECT_EQ(session.GetTransferBuffer(session.GetCardHandle(0), 0), nullptr);
}

TEST_F(Acquisition, AFailedTransferDefinitionKeepsNothingOfTheAttempt) {
  InitializeOn(LocalCards({Card()}));
  AddFault({.device = "/dev/vlkd0", .function = vlkd_sim::Function::kDefTransfer, .code = 0x66,
            .text = "No transfer"});
  EXPECT_EQ(Initiate(), kInstrumentStatus);
  EXPECT_EQ(LastCardErrorText(), "No transfer");
  kd::IMyIoSession& session = *driver->GetCardSession();
  EXPECT_EQ(session.GetTransferBuffer(session.GetCardHandle(0), 0), nullptr);
  EXPECT_EQ(LogLines().back(), "error /dev/vlkd0");
}

// ---- The last card error of the driver's own reasons --------------------------------------

// A reason that the driver finds itself never pairs with the code of an
// older card error: it carries the driver's own code, the HRESULT of the
// instrument error it is reported with.
TEST_F(Acquisition, TheDriversOwnReasonsCarryTheDriversCode) {
  InitializeOn(LocalCards({Card()}));
  struct Case {
    const char* why;
    std::u16string_view member;
    std::function<HRESULT()> call;
  };
  SafeArrayHolder array;
  double x = 0.0;
  const Case cases[] = {
      {"Sample rate out of range", u"IIviScopeAcquisition.put_TimePerRecord",
       [&] { return driver->put_TimePerRecord(1e-9); }},
      {"No acquisition has been started", u"IIviScopeMeasurement.FetchWaveform",
       [&] {
         Enable(u"Channel1");
         return Channel1().FetchWaveform(array.ReleaseAndGetAddressOf(), &x, &x);
       }},
      {"Card 0 reports a memory size step of 0", u"IIviScopeAcquisition.put_NumberOfPointsMin",
       [&] {
         EXPECT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 10203, 0).ok());
         return driver->put_NumberOfPointsMin(100);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // An older card error, with the library's code 511.
    AddFault({.device = "/dev/vlkd0", .parameter = 10000, .occurrence = 1, .text = "Older"});
    LONG points = 0;
    ASSERT_EQ(Call(u"IIviScopeAcquisition.get_RecordLength", [&] { return driver->get_RecordLength(&points); }),
              kInstrumentStatus);
    vlkd_sim::ClearFaults();
    LONG code = 0;
    BStr message;
    ASSERT_EQ(driver->ErrorQuery(&code, message.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(code, 511);

    EXPECT_EQ(Call(c.member, c.call), kInstrumentStatus);
    EXPECT_EQ(driver->ErrorQuery(&code, message.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(kd::WideToAnsi(message.View()), c.why);
    EXPECT_EQ(code, kInstrumentStatus);
  }
}

// ---- Status, abort, wait ----------------------------------------------------------------

TEST_F(Acquisition, StatusFollowsTheMainCard) {
  InitializeOn(LocalCards({Card(), Card(kRx613Type, 1, 4, 0x40)}, true));
  ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd1", 1).ok());
  ASSERT_EQ(Initiate(), S_OK);
  vlkd_sim::ClearCallLog();
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(Status(), 1);
  EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd1 110", "get32 /dev/vlkd1 110"}));
}

TEST_F(Acquisition, StatusIsCompleteOnlyWithTheCompleteBit) {
  InitializeOn(LocalCards({Card()}));
  for (const auto& [cardStatus, status] : {std::pair{6, 1}, std::pair{4, 1}, std::pair{2, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(cardStatus);
    ASSERT_TRUE(vlkd_sim::OverrideStatus("/dev/vlkd0", cardStatus).ok());
    EXPECT_EQ(Status(), status);
  }
}

TEST_F(Acquisition, AbortStopsTheMainCardOnly) {
  InitializeOn(LocalCards({Card(), Card()}));
  EXPECT_EQ(Call(u"IIviScopeMeasurements.Abort", [&] { return driver->Abort(); }), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 100=64"}));
}

TEST_F(Acquisition, TheWaitEndsWithTheAcquisitionOrItsTime) {
  InitializeOn(LocalCards({Card()}));
  struct Case {
    int32_t polls;
    LONG maxTime;
    HRESULT result;
    size_t statusReads;
  };
  const Case cases[] = {
      {0, 0, S_OK, 1},         // complete at once: no time is needed
      {3, -1, S_OK, 4},        // -1 is no limit
      {vlkd_sim::kNeverCompletes, 0, kIoTimeout, 1},
      {vlkd_sim::kNeverCompletes, -5, kIoTimeout, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.polls * 100 + c.maxTime);
    ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd0", c.polls).ok());
    ASSERT_EQ(Initiate(), S_OK);
    vlkd_sim::ClearCallLog();
    EXPECT_EQ(Wait(c.maxTime), c.result);
    EXPECT_EQ(LogLines(), Lines(c.statusReads, "get32 /dev/vlkd0 110"));
    if (c.result == kIoTimeout) {
      const std::string limit = std::to_string(c.maxTime);
      EXPECT_EQ(TakeReported().description,
                "Keldarion: I/O timeout error: maximum time of " + limit + " ms passed.\r\nAcquisition did not finish");
    }
  }
}

TEST_F(Acquisition, AWaitWithATimeLimitPollsUntilItHasPassed) {
  InitializeOn(LocalCards({Card()}));
  ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd0", vlkd_sim::kNeverCompletes).ok());
  ASSERT_EQ(Initiate(), S_OK);
  LARGE_INTEGER frequency{};
  LARGE_INTEGER start{};
  LARGE_INTEGER end{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  EXPECT_EQ(Wait(20), kIoTimeout);
  QueryPerformanceCounter(&end);
  EXPECT_EQ(TakeReported().description,
            "Keldarion: I/O timeout error: maximum time of 20 ms passed.\r\nAcquisition did not finish");
  EXPECT_GE(static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart, 0.020);
  EXPECT_GT(LogLines().size(), 1u);
}

// After a start, a card that shows neither a running nor a complete
// acquisition has stopped: the wait ends at once with the reason instead of
// waiting out its time.
TEST_F(Acquisition, AWaitEndsWhenTheCardStopsBeforeCompletion) {
  InitializeOn(LocalCards({Card()}));
  Enable(u"Channel1");
  struct Case {
    const char* how;
    std::function<void()> stop;
  };
  const Case cases[] = {
      {"the card's own stop", [] { ASSERT_TRUE(vlkd_sim::StopAcquisition("/dev/vlkd0").ok()); }},
      {"a status without a state bit", [] { ASSERT_TRUE(vlkd_sim::OverrideStatus("/dev/vlkd0", 0).ok()); }},
      {"a status of other bits", [] { ASSERT_TRUE(vlkd_sim::OverrideStatus("/dev/vlkd0", 0x10).ok()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd0", vlkd_sim::kNeverCompletes).ok());
    ASSERT_EQ(Initiate(), S_OK);
    c.stop();
    vlkd_sim::ClearCallLog();
    EXPECT_EQ(Wait(3000), kInstrumentStatus);
    EXPECT_EQ(TakeReported().description, InstrumentStatusText());
    EXPECT_EQ(LastCardErrorText(), "The acquisition stopped before it completed");
    EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd0 110"}));
    ASSERT_TRUE(vlkd_sim::OverrideStatus("/dev/vlkd0", std::nullopt).ok());
  }

  // A read whose card shows no running acquisition right after the start.
  ASSERT_TRUE(vlkd_sim::OverrideStatus("/dev/vlkd0", 0).ok());
  SafeArrayHolder array;
  double initialX = 7.0;
  double xIncrement = 7.0;
  EXPECT_EQ(Call(u"IIviScopeMeasurement.ReadWaveform",
                 [&] { return Channel1().ReadWaveform(3000, array.ReleaseAndGetAddressOf(), &initialX, &xIncrement); }),
            kInstrumentStatus);
  EXPECT_EQ(LastCardErrorText(), "The acquisition stopped before it completed");
  EXPECT_EQ(array.Get(), nullptr);
}

// A start that the card refuses leaves the buffers defined but nothing
// started; the next Initiate replaces them without piling up.
TEST_F(Acquisition, ARefusedStartLeavesNoAcquisitionBehind) {
  InitializeOn(LocalCards({Card()}));
  AddFault({.device = "/dev/vlkd0", .parameter = 100, .value = 0x3000C, .occurrence = 1, .code = 0x77,
            .text = "Start refused"});
  EXPECT_EQ(Initiate(), kInstrumentStatus);
  EXPECT_EQ(LastCardErrorText(), "Start refused");
  std::string why;
  EXPECT_EQ(driver->CheckAcquired(0, why), S_OK);
  EXPECT_EQ(why, "No acquisition has been started");

  ASSERT_EQ(Initiate(), S_OK);
  EXPECT_EQ(Wait(1000), S_OK);
  EXPECT_EQ(driver->CheckAcquired(0, why), S_OK);
  EXPECT_EQ(why, "");
}

// Any card call of an acquisition may fail: the member reports it with the
// card's text, and nothing is left open or allocated after Close.
TEST_F(Acquisition, EveryCardCallOfAnAcquisitionMayFail) {
  for (uint32_t call = 1;; ++call) {
    SCOPED_TRACE(call);
    InitializeOn(LocalCards({Card(), Card(kRx613Type, 1, 4, 0x40)}, true));
    Enable(u"Channel5");
    const std::string text = "Fault " + std::to_string(call);
    for (const std::string device : {"/dev/vlkd0", "/dev/vlkd1", "sync0"}) {
      AddFault({.device = device, .occurrence = call, .code = 0x700 + call, .text = text});
    }
    SafeArrayHolder array;
    double initialX = 0.0;
    double xIncrement = 0.0;
    kd::KeldarionChannel& channel = *Channel(u"Channel5");
    const HRESULT hr = Call(u"IIviScopeMeasurement.ReadWaveform", [&] {
      return channel.ReadWaveform(1000, array.ReleaseAndGetAddressOf(), &initialX, &xIncrement);
    });
    const Reported reported = TakeReported();
    vlkd_sim::ClearFaults();
    ASSERT_EQ(Close(), S_OK);
    EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
    if (hr == S_OK) {
      EXPECT_TRUE(array);
      EXPECT_EQ(call, 18u);  // the main card has the most calls: 17
      break;
    }
    EXPECT_EQ(hr, kInstrumentStatus);
    EXPECT_EQ(reported.description, InstrumentStatusText());
    LONG code = 0;
    BStr message;
    EXPECT_EQ(driver->ErrorQuery(&code, message.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(code, static_cast<LONG>(0x700 + call));
    EXPECT_EQ(kd::WideToAnsi(message.View()), text);
    ASSERT_LT(call, 100u);
  }
}

TEST_F(Acquisition, InSimulationTheAcquisitionIsAlwaysComplete) {
  InitializeSimulated();
  EXPECT_EQ(Initiate(), S_OK);
  EXPECT_EQ(Call(u"IIviScopeMeasurements.Abort", [&] { return driver->Abort(); }), S_OK);
  EXPECT_EQ(Status(), 1);
  EXPECT_EQ(Wait(0), S_OK);
  // A record of fewer than one point is refused, as on cards.
  EXPECT_EQ(PutPoints(-3), kInvalidValue);
  EXPECT_EQ(driver->Simulated().recordLength, 16384);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(Acquisition, IsWaveformElementInvalidTestsForNaN) {
  InitializeSimulated();
  for (const auto& c : {std::pair{std::nan(""), VARIANT_TRUE}, std::pair{0.5, VARIANT_FALSE},
                        std::pair{std::numeric_limits<double>::infinity(), VARIANT_FALSE}}) {
    VARIANT_BOOL answer = 1;
    EXPECT_EQ(Call(u"IIviScopeMeasurements.IsWaveformElementInvalid",
                   [&] { return driver->IsWaveformElementInvalid(c.first, &answer); }),
              S_OK);
    EXPECT_EQ(answer, c.second);
  }
}

}  // namespace
}  // namespace digitizer_test
