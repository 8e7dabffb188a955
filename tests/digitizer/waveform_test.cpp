// Waveforms: the sample order, the scaling of card codes to volts, the times
// of the points, the refusal of a buffer that holds no acquired samples, the
// read members, and the synthetic waveform of the simulated instrument.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "digitizer/card_error.h"
#include "digitizer/sample_order.h"
#include "ivi/ivi_driver.h"
#include "platform/safearray_holder.h"
#include "platform/text.h"
#include "support/driver_fixture.h"

namespace digitizer_test {
namespace {

using Lines = std::vector<std::string>;

// The volts of sample `index` of `channel` of the card, at the simulator's
// default range (1000 mV of half the span) and largest code.
double CardVolts(std::string_view device, int channel, int index) {
  // value_or(0) lets a missing code fail only the expectation above, rather than reading an empty
  // optional.
  const std::optional<int64_t> code = vlkd_sim::SampleCode(device, channel, index);
  EXPECT_TRUE(code.has_value());
  return ScaledVolts(code.value_or(0));
}

// The fields start at values that no successful fetch here gives, so a test can see whether the
// driver wrote them.
struct Waveform {
  HRESULT result = E_FAIL;
  std::vector<double> values;
  double initialX = -1.0;
  double xIncrement = -1.0;
};

class WaveformTest : public DriverTest {
 protected:
  Waveform Fetch(std::u16string_view channelName) {
    Waveform waveform;
    kd::KeldarionChannel* channel = Channel(channelName);
    EXPECT_NE(channel, nullptr);
    // A name that matches no channel fails the expectation and returns the waveform with its
    // E_FAIL result untouched.
    if (!channel) return waveform;
    SafeArrayHolder array;
    waveform.result = Call(u"IIviScopeMeasurement.FetchWaveform", [&] {
      return channel->FetchWaveform(array.ReleaseAndGetAddressOf(), &waveform.initialX, &waveform.xIncrement);
    });
    // The array is converted only when the driver handed one back; on a failure, values stays
    // empty.
    if (array) waveform.values = Values(array.Get());
    return waveform;
  }
  // Checks that the array is one-dimensional, holds doubles and starts at 0 before copying it. The
  // element count is upper - lower + 1, so bounds 0 and 63 give 64 values.
  static std::vector<double> Values(SAFEARRAY* array) {
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
    EXPECT_EQ(type, VT_R8);
    LONG lower = -1;
    LONG upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(lower, 0);
    SafeArrayAccess access(array);
    const auto* data = static_cast<const double*>(access.Data());
    return std::vector<double>(data, data + (upper - lower + 1));
  }
  HRESULT Acquire() {
    // The wait runs only after a successful Initiate, with 1000 as its maximum time, so a test
    // cannot hang on an acquisition that never completes.
    HRESULT hr = Call(u"IIviScopeMeasurements.Initiate", [&] { return driver->Initiate(); });
    if (hr == S_OK) {
      hr = Call(u"IIviScopeMeasurement.ReadWaveform", [&] { return driver->WaitForAcquisitionComplete(1000); });
    }
    return hr;
  }
  // One card of `factorA` x 4 channels with `points` samples per channel,
  // the channels of `cardMask` enabled on the card and every channel on the
  // driver's side.
  void InitializeCard(int32_t factorA, uint32_t cardMask, int32_t orderMode, LONG points = 64) {
    // Card(kRx613Type, factorA, 4) gives factorA x 4 channels. The card's own enabled mask may
    // differ from the driver's, which enables every channel, so a channel's samples can sit in a
    // slot other than its number.
    vlkd_sim::CardSpec card = Card(kRx613Type, factorA, 4);
    card.enabled_channels = cardMask;
    card.defaults[10000] = points;
    card.defaults[11100] = orderMode;
    InitializeOn(LocalCards({card}));
    // Channel names count from 1: channel c of the card is named Channel(c + 1).
    for (int c = 1; c <= factorA * 4; ++c) Enable(u"Channel" + kd::AnsiToWide(std::to_string(c)));
  }
};

// ---- Sample order ------------------------------------------------------------------

TEST(SampleOrder, TheHalvesOfTheEnabledChannelsAlternateUnlessTheModeIsZeroOrK) {
  struct Case {
    LONG mode;
    LONG k;
    std::vector<ULONG> order;  // empty: none can be made
  };
  // For k from 1 to 16, mode 0 or a mode equal to k keeps the channels in order. Any other mode
  // needs k of 2, 4, 8 or 16 and alternates the lower and upper halves, so mode 2 with k 4 gives
  // 0, 2, 1, 3. Outside these rules, as for k 0, k 17 or mode 1 with k 3, no order exists.
  const Case cases[] = {
      {0, 4, {0, 1, 2, 3}},
      {4, 4, {0, 1, 2, 3}},
      {2, 2, {0, 1}},
      {1, 2, {0, 1}},
      {2, 4, {0, 2, 1, 3}},
      {1, 8, {0, 4, 1, 5, 2, 6, 3, 7}},
      {1, 16, {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15}},
      {0, 3, {0, 1, 2}},
      {3, 3, {0, 1, 2}},
      {1, 3, {}},
      {2, 6, {}},
      {0, 17, {}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    // mode * 100 + k tells the cases apart in a failure message, since k stays below 100.
    SCOPED_TRACE(c.mode * 100 + c.k);
    const std::optional<kd::SampleOrder> order = kd::SampleOrderFor(c.mode, c.k);
    ASSERT_EQ(order.has_value(), !c.order.empty());
    if (order) {
      // Only the first k entries are compared, since the order may hold more slots than k.
      EXPECT_EQ(std::vector<ULONG>(order->begin(), order->begin() + c.k), c.order);
    }
  }
}

// ---- Fetch from a card ----------------------------------------------------------------

// Each case fetches a channel whose samples the card put in another slot
// than its channel number would suggest.
TEST_F(WaveformTest, EachChannelGetsItsOwnSamplesWhateverTheLayout) {
  struct Case {
    int32_t factorA;
    uint32_t cardMask;
    int32_t mode;
    int channel;  // within the card
  };
  // Each mask and mode puts the wanted channel's samples at a stride and offset other than its
  // channel number. Every sample is then compared exactly against the simulator's code scaled to
  // volts.
  const Case cases[] = {
      {1, 0x3, 0, 1},   // p 1, k 2: indexes 1, 3, 5, ...
      {1, 0xF, 2, 1},   // order 0, 2, 1, 3: indexes 2, 6, 10, ...
      {1, 0x5, 0, 2},   // p 1, k 2
      {1, 0x1, 0, 0},   // k 1: contiguous
      {2, 0xFF, 1, 5},  // k 8, order 0 4 1 5 2 6 3 7: slot 6
      {2, 0xA4, 0, 7},  // p 2, k 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cardMask * 10 + c.channel);
    InitializeCard(c.factorA, c.cardMask, c.mode);
    ASSERT_EQ(Acquire(), S_OK);
    const Waveform waveform = Fetch(u"Channel" + kd::AnsiToWide(std::to_string(c.channel + 1)));
    ASSERT_EQ(waveform.result, S_OK);
    ASSERT_EQ(waveform.values.size(), 64u);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(waveform.values[i], CardVolts("/dev/vlkd0", c.channel, i)) << "sample " << i;
    }
    // Closing at the end of each case lets the next InitializeCard build a fresh card.
    ASSERT_EQ(Close(), S_OK);
  }
}

TEST_F(WaveformTest, FullScaleCodesAreHalfTheRange) {
  vlkd_sim::CardSpec card = Card(kRx613Type, 1, 1);
  card.defaults[10000] = 32;
  card.defaults[30010] = 500;  // 1.0 V peak to peak
  card.pattern = vlkd_sim::Pattern::kArrays;
  card.samples = {{32767, -32768, 0, 16384}};
  InitializeOn(LocalCards({card}));
  Enable(u"Channel1");
  ASSERT_EQ(Acquire(), S_OK);
  // The log is cleared after the acquisition, so the check below sees only the fetch's own reads.
  vlkd_sim::ClearCallLog();

  const Waveform waveform = Fetch(u"Channel1");
  ASSERT_EQ(waveform.result, S_OK);
  // With largest code 32767 and 500 mV of half span, code 32767 scales to exactly 0.5 V. Code
  // -32768 is one step past full scale, so it gives -0.5 x 32768 / 32767, about -0.500015.
  EXPECT_EQ(waveform.values[0], 0.5);
  EXPECT_NEAR(waveform.values[1], -0.500015, 1e-6);
  EXPECT_EQ(waveform.values[1], ScaledVolts(-32768, 500.0));
  EXPECT_EQ(waveform.values[2], 0.0);
  EXPECT_EQ(waveform.values[3], ScaledVolts(16384, 500.0));
  // What the record is made of was taken at Initiate: the fetch asks the
  // card only whether the acquisition completed.
  EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd0 110"}));
}

// Every card of a Corvex start, each with its own largest code and its
// channels with their own ranges: each element is code x (R / F) / 1000 to
// the last bit, for full-scale, zero and negative codes alike.
TEST_F(WaveformTest, EveryCardScalesItsCodesExactly) {
  // Each channel takes halfSpans[(card + c) % 4], so every card sees all four spans across its
  // channels, each in a different position.
  const LONG largestCodes[] = {32767, 8191, 2047};
  const LONG halfSpans[] = {1000, 500, 37, 10000};
  std::vector<vlkd_sim::CardSpec> cards;
  for (size_t card = 0; card < 3; ++card) {
    // Card 1 carries the module flag, which together with LocalCards(..., true) starts all three
    // cards.
    vlkd_sim::CardSpec spec = Card(kRx613Type, 1, 4, card == 1 ? 0x40 : 0);
    const LONG f = largestCodes[card];
    spec.defaults[10000] = 48;
    // The largest code is preset per card, so the scaling must read it from each card rather than
    // assume 32767.
    spec.defaults[1126] = f;
    spec.pattern = vlkd_sim::Pattern::kArrays;
    for (int c = 0; c < 4; ++c) {
      spec.defaults[30010 + 100 * c] = halfSpans[(card + c) % 4];
      // Besides ±f, 0 and ±1, the list holds the int16 extremes, which lie outside ±f for 8191 and
      // 2047, and fractions of f; f / 3 and -f / 7 truncate toward zero.
      std::vector<int16_t> codes = {static_cast<int16_t>(f), static_cast<int16_t>(-f), 0, 1, -1,
                                    -32768, 32767, static_cast<int16_t>(f / 3), static_cast<int16_t>(-f / 7)};
      for (int i = 0; codes.size() < 48; ++i) {
        // Because i * 7919 + c is never negative, the remainder lies in 0..2f, and subtracting f
        // spreads the remaining codes up to 48 over -f..f.
        codes.push_back(static_cast<int16_t>((i * 7919 + c) % (2 * f + 1) - f));
      }
      spec.samples.push_back(codes);
    }
    cards.push_back(spec);
  }
  InitializeOn(LocalCards(cards, true));
  for (int n = 1; n <= 12; ++n) Enable(u"Channel" + kd::AnsiToWide(std::to_string(n)));
  ASSERT_EQ(Acquire(), S_OK);
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    // Channels are numbered across cards, four per card: Channel6 is channel 1 of card 1.
    const size_t card = static_cast<size_t>(n - 1) / 4;
    const int c = (n - 1) % 4;
    const std::string device = "/dev/vlkd" + std::to_string(card);
    const Waveform waveform = Fetch(u"Channel" + kd::AnsiToWide(std::to_string(n)));
    ASSERT_EQ(waveform.result, S_OK);
    ASSERT_EQ(waveform.values.size(), 48u);
    for (int i = 0; i < 48; ++i) {
      // The expected value uses the same scaling with this card's span and largest code, and is
      // compared with ==, so any rounding difference fails.
      const double expected = ScaledVolts(*vlkd_sim::SampleCode(device, c, i), halfSpans[(card + c) % 4],
                                          largestCodes[card]);
      ASSERT_EQ(waveform.values[i], expected) << "sample " << i;
    }
  }
}

// One acquisition, then settings change one after the other: each fetch
// gives the acquired record and its times, bit for bit.
TEST_F(WaveformTest, SettingsChangedAfterTheAcquisitionLeaveItsRecordAsAcquired) {
  InitializeCard(1, 0xF, 2);
  // 1000 points at 1e-8 s become 1008, the next multiple of 16. The trigger sits at the middle, so
  // the first point lies 504 increments before it.
  ASSERT_EQ(Call(u"IIviScopeAcquisition.ConfigureRecord", [&] { return driver->ConfigureRecord(1e-8, 1000, 0.0); }),
            S_OK);
  ASSERT_EQ(Acquire(), S_OK);
  const Waveform acquired = Fetch(u"Channel2");
  ASSERT_EQ(acquired.result, S_OK);
  ASSERT_EQ(acquired.values.size(), 1008u);
  for (int i = 0; i < 1008; ++i) ASSERT_EQ(acquired.values[i], CardVolts("/dev/vlkd0", 1, i)) << i;
  EXPECT_EQ(acquired.xIncrement, 1.0 / 100000000.0);
  EXPECT_EQ(acquired.initialX, (504.0 - 1008.0) * (1.0 / 100000000.0));

  kd::KeldarionChannel& second = *Channel(u"Channel2");
  const BStr source(u"Channel1");
  struct Case {
    const char* change;
    std::u16string_view member;
    std::function<HRESULT()> apply;
  };
  // Maps a simulator status to an HRESULT so that card-side changes fit the same Call pattern;
  // those cases carry the fetch member's name.
  auto onCard = [](const vlkd_sim::Status& status) { return status.ok() ? S_OK : E_FAIL; };
  // The changes touch the driver's record length, timing, range, trigger and enable flag, and the
  // card's own mask, order, largest code and bytes per sample. None of them may alter a record
  // that was already acquired.
  const Case cases[] = {
      {"fewer points", u"IIviScopeAcquisition.put_NumberOfPointsMin",
       [&] { return driver->put_NumberOfPointsMin(512); }},
      {"more points", u"IIviScopeAcquisition.put_NumberOfPointsMin",
       [&] { return driver->put_NumberOfPointsMin(4000); }},
      {"time per record", u"IIviScopeAcquisition.put_TimePerRecord", [&] { return driver->put_TimePerRecord(4e-8); }},
      {"range", u"IIviScopeChannel.put_Range", [&] { return second.put_Range(0.2); }},
      {"start time", u"IIviScopeAcquisition.put_StartTime", [&] { return driver->put_StartTime(1e-6); }},
      {"trigger", u"IIviScopeTriggerEdge.Configure",
       [&] { return driver->IIviScopeTriggerEdge_Configure(source.Get(), 0.1, 0); }},
      {"another channel's flag", u"IIviScopeChannel.put_Enabled",
       [&] { return Channel(u"Channel4")->put_Enabled(VARIANT_FALSE); }},
      {"the card's enabled channels", u"IIviScopeMeasurement.FetchWaveform",
       [&] { return onCard(vlkd_sim::SetEnabledChannels("/dev/vlkd0", 0x3)); }},
      {"the card's sample order", u"IIviScopeMeasurement.FetchWaveform",
       [&] { return onCard(vlkd_sim::Poke("/dev/vlkd0", 11100, 0)); }},
      {"the card's largest code", u"IIviScopeMeasurement.FetchWaveform",
       [&] { return onCard(vlkd_sim::Poke("/dev/vlkd0", 1126, 8191)); }},
      {"the card's bytes per sample", u"IIviScopeMeasurement.FetchWaveform",
       [&] { return onCard(vlkd_sim::Poke("/dev/vlkd0", 1120, 4)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The changes pile up from case to case, and each fetch must still match the original
    // acquisition.
    ASSERT_EQ(Call(c.member, c.apply), S_OK);
    const Waveform waveform = Fetch(u"Channel2");
    ASSERT_EQ(waveform.result, S_OK);
    EXPECT_EQ(waveform.values, acquired.values);
    EXPECT_EQ(waveform.xIncrement, acquired.xIncrement);
    EXPECT_EQ(waveform.initialX, acquired.initialX);
  }
}

TEST_F(WaveformTest, TheFirstPointIsTimedFromTheTrigger) {
  vlkd_sim::CardSpec card = Card();
  card.defaults[10000] = 64;
  // 64 samples with 25% after the trigger leave 48 before it. At 250,000,000 samples per second
  // each step is 4 ns, so the first point lies at -48 x 4 ns.
  card.post_trigger_percent = 25;
  card.defaults[20000] = 250000000;
  InitializeOn(LocalCards({card}));
  Enable(u"Channel1");
  ASSERT_EQ(Acquire(), S_OK);
  const Waveform waveform = Fetch(u"Channel1");
  ASSERT_EQ(waveform.result, S_OK);
  EXPECT_DOUBLE_EQ(waveform.xIncrement, 4e-9);
  EXPECT_DOUBLE_EQ(waveform.initialX, -48 * 4e-9);
}

TEST_F(WaveformTest, AChannelWhoseFlagIsClearIsNotFetched) {
  InitializeCard(1, 0xF, 0);
  ASSERT_EQ(Acquire(), S_OK);
  // The flag is cleared only after the acquisition. The fetch then refuses at once, leaves its
  // outputs unwritten and logs no card access.
  Enable(u"Channel3", false);
  vlkd_sim::ClearCallLog();
  const Waveform waveform = Fetch(u"Channel3");
  EXPECT_EQ(waveform.result, kChannelNotEnabled);
  EXPECT_EQ(TakeReported().description, "Keldarion: Specified channel is not enabled.");
  EXPECT_EQ(waveform.initialX, -1.0);
  EXPECT_TRUE(LogLines().empty());
}

// A layout the fetch cannot take apart is refused, on every channel of the
// card, with the card, its channel count and its mode; an earlier error does
// not stand in for the reason.
TEST_F(WaveformTest, ALayoutWithoutASampleOrderIsACardErrorThatSaysWhy) {
  struct Case {
    int32_t factorA;
    uint32_t mask;
    int32_t mode;
    std::u16string channel;
  };
  // The masks hold 3, 3, 6 and 5 channels in modes other than 0 and their own count, so none of
  // them has an order. The same reason comes back whichever channel of the card is fetched.
  const Case cases[] = {
      {1, 0x7, 1, u"Channel2"},
      {1, 0x7, 1, u"Channel1"},
      {1, 0x7, 2, u"Channel3"},
      {2, 0x3F, 2, u"Channel6"},
      {2, 0x1F, 4, u"Channel1"},
  };
  for (const Case& c : cases) {
    const int k = std::popcount(c.mask);
    const std::string why = "Card 0 acquired " + std::to_string(k) + " channels in sample order mode " +
                            std::to_string(c.mode) + "; in a mode other than 0 and " + std::to_string(k) +
                            ", the fetch takes apart only 2, 4, 8 or 16 channels";
    SCOPED_TRACE(why + ", " + kd::WideToAnsi(c.channel));
    InitializeCard(c.factorA, c.mask, c.mode);
    ASSERT_EQ(Acquire(), S_OK);
    // A stale error text is planted so the test can see the refusal replace it with its own
    // reason.
    driver->CardErrors().SetText("Earlier error");
    const Waveform waveform = Fetch(c.channel);
    EXPECT_EQ(waveform.result, kInstrumentStatus);
    EXPECT_EQ(TakeReported().description, InstrumentStatusText());
    // The reason goes into the card error text, while the returned error only points to the
    // instrument status.
    EXPECT_EQ(LastCardErrorText(), why);
    EXPECT_TRUE(waveform.values.empty());
    ASSERT_EQ(Close(), S_OK);
  }
}

// A fetch never passes off as a waveform what no acquisition wrote.
TEST_F(WaveformTest, ABufferWithoutAcquiredSamplesIsRefusedWithTheReason) {
  struct Case {
    const char* why;
    std::function<void()> prepare;  // after Initialize, before the fetch of Channel2
    std::u16string channel;
  };
  auto acquire = [&] { ASSERT_EQ(Acquire(), S_OK); };
  // never keeps the card from completing, so initiate after it leaves a run open.
  auto never = [&] { ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd0", vlkd_sim::kNeverCompletes).ok()); };
  auto initiate = [&] { ASSERT_EQ(Call(u"IIviScopeMeasurements.Initiate", [&] { return driver->Initiate(); }), S_OK); };
  const Case cases[] = {
      {"No acquisition has been started", [] {}, u"Channel2"},
      {"The acquisition has not completed", [&] { never(); initiate(); }, u"Channel2"},
      {"The acquisition was aborted before it completed",
       [&] {
         never();
         initiate();
         ASSERT_EQ(Call(u"IIviScopeMeasurements.Abort", [&] { return driver->Abort(); }), S_OK);
       },
       u"Channel2"},
      {"Card 1 took no part in the last acquisition", acquire, u"Channel6"},
      {"Card 0 did not acquire its channel 1",
       [&] {
         ASSERT_TRUE(vlkd_sim::SetEnabledChannels("/dev/vlkd0", 0x5).ok());
         acquire();
       },
       u"Channel2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    vlkd_sim::CardSpec card = Card();
    card.defaults[10000] = 64;
    // Two identical plain cards: without the module only card 0 starts, so Channel6, on card 1, is
    // never acquired. Mask 0x5 in the last case holds channels 0 and 2 but not channel 1.
    InitializeOn(LocalCards({card, card}));
    Enable(u"Channel2");
    Enable(u"Channel6");
    c.prepare();
    const Waveform waveform = Fetch(c.channel);
    EXPECT_EQ(waveform.result, kInstrumentStatus);
    EXPECT_EQ(TakeReported().description, InstrumentStatusText());
    EXPECT_EQ(LastCardErrorText(), c.why);
    EXPECT_TRUE(waveform.values.empty());
    ASSERT_EQ(Close(), S_OK);
  }
}

// However the card describes its record, the fetch never reads past the end
// of the buffer that was registered for it.
TEST_F(WaveformTest, ARecordLongerThanItsBufferIsNotRead) {
  InitializeCard(1, 0xF, 0);
  ASSERT_EQ(Acquire(), S_OK);
  kd::IMyIoSession& session = *driver->GetCardSession();
  const LONG handle = session.GetCardHandle(0);
  void* const buffer = session.GetTransferBuffer(handle, 0);
  const ULONGLONG length = session.GetTransferBufferLength(handle, 0);
  // The registered length is cut by one byte so the record no longer fits. It is put back right
  // after the fetch, so the entry again matches the buffer as allocated.
  session.SetTransferBuffer(handle, 0, buffer, length - 1);
  const Waveform waveform = Fetch(u"Channel4");
  session.SetTransferBuffer(handle, 0, buffer, length);
  EXPECT_EQ(waveform.result, kInstrumentStatus);
  EXPECT_EQ(LastCardErrorText(), "The record of 64 samples does not fit the transfer buffer of Card 0");
  // With the length restored, a fetch from the same buffer succeeds, so the refusal came from the
  // length alone.
  EXPECT_EQ(Fetch(u"Channel3").result, S_OK);
}

// Each reset resets the cards, and so ends what an earlier Abort said of the
// acquisition: the fetch then says what it says before any Initiate. A new
// Initiate judges its own run.
TEST_F(WaveformTest, ResetAndInitiateForgetAnEarlierAbort) {
  struct Case {
    const char* after;
    std::function<void()> steps;
    const char* why;  // empty: what a fetch before any Initiate says
  };
  auto abort = [&] { ASSERT_EQ(Call(u"IIviScopeMeasurements.Abort", [&] { return driver->Abort(); }), S_OK); };
  auto initiate = [&] { ASSERT_EQ(Call(u"IIviScopeMeasurements.Initiate", [&] { return driver->Initiate(); }), S_OK); };
  // Completion, an Abort, then the reset, as a client calls it.
  auto afterAbort = [&](HRESULT (STDMETHODCALLTYPE IIviDriverUtility::*reset)()) {
    // Built once per reset member: complete an acquisition, abort it, then call Reset,
    // ResetWithDefaults or Disable through the utility interface by member pointer.
    return [this, abort, reset] {
      ASSERT_EQ(Acquire(), S_OK);
      abort();
      ComPtr<IIviDriverUtility> utility;
      ASSERT_EQ(driver->QueryInterface(IID_IIviDriverUtility, utility.ReleaseAndGetVoidAddressOf()), S_OK);
      ASSERT_EQ((utility.Get()->*reset)(), S_OK);
    };
  };
  // An empty why means the fetch must give the same text as before any Initiate. The last case
  // expects the second Initiate's open run, not the abort.
  const Case cases[] = {
      {"completion, abort, Reset", afterAbort(&IIviDriverUtility::Reset), ""},
      {"completion, abort, ResetWithDefaults", afterAbort(&IIviDriverUtility::ResetWithDefaults), ""},
      {"completion, abort, Disable", afterAbort(&IIviDriverUtility::Disable), ""},
      {"abort while running, initiate",
       [&] {
         ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd0", vlkd_sim::kNeverCompletes).ok());
         initiate();
         abort();
         initiate();
       },
       "The acquisition has not completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    InitializeCard(1, 0xF, 0);
    // The text a fetch gives before any Initiate is captured first, for comparison after the
    // steps.
    EXPECT_EQ(Fetch(u"Channel1").result, kInstrumentStatus);
    const std::string beforeAnyInitiate = LastCardErrorText();
    EXPECT_EQ(beforeAnyInitiate, "No acquisition has been started");
    c.steps();
    EXPECT_EQ(Fetch(u"Channel1").result, kInstrumentStatus);
    // *c.why is the first character, so an empty string selects the captured text.
    EXPECT_EQ(LastCardErrorText(), *c.why ? c.why : beforeAnyInitiate);
    ASSERT_EQ(Close(), S_OK);
  }
}

// A group of more than 16 samples has no sample order the fetch can take
// apart; 16 can be.
TEST_F(WaveformTest, MoreThanSixteenChannelsInAGroupAreRefused) {
  // Factor 8 gives 32 channels, and mask 0x1FFFF enables 17 of them, one past the largest group.
  InitializeCard(8, 0x1FFFF, 0);
  ASSERT_EQ(Acquire(), S_OK);
  EXPECT_EQ(Fetch(u"Channel17").result, kInstrumentStatus);
  EXPECT_EQ(LastCardErrorText(), "Card 0 acquired 17 channels; the fetch takes apart at most 16");
  ASSERT_EQ(Close(), S_OK);

  // 0x8000FFFE enables channels 1 to 15 plus 31, exactly 16, which mode 1 can take apart;
  // Channel32 is card channel 31.
  InitializeCard(8, 0x8000FFFE, 1);
  ASSERT_EQ(Acquire(), S_OK);
  const Waveform waveform = Fetch(u"Channel32");
  ASSERT_EQ(waveform.result, S_OK);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(waveform.values[i], CardVolts("/dev/vlkd0", 31, i)) << i;
}

TEST_F(WaveformTest, AnAbortAfterTheAcquisitionCompletedKeepsItsSamples) {
  InitializeCard(1, 0xF, 0);
  ASSERT_EQ(Acquire(), S_OK);
  // An Abort after completion keeps the acquired samples, and the fetch still returns them.
  ASSERT_EQ(Call(u"IIviScopeMeasurements.Abort", [&] { return driver->Abort(); }), S_OK);
  const Waveform waveform = Fetch(u"Channel4");
  ASSERT_EQ(waveform.result, S_OK);
  EXPECT_EQ(waveform.values[5], CardVolts("/dev/vlkd0", 3, 5));
}

// ---- Read members ----------------------------------------------------------------------------

TEST_F(WaveformTest, ReadWaveformAcquiresWaitsAndFetches) {
  InitializeCard(1, 0xF, 0);
  SafeArrayHolder array;
  double initialX = 0.0;
  double xIncrement = 0.0;
  kd::KeldarionChannel& channel = *Channel(u"Channel3");
  // ReadWaveform initiates, waits up to its maximum time and fetches, all in one call.
  ASSERT_EQ(Call(u"IIviScopeMeasurement.ReadWaveform",
                 [&] { return channel.ReadWaveform(1000, array.ReleaseAndGetAddressOf(), &initialX, &xIncrement); }),
            S_OK);
  const std::vector<double> values = Values(array.Get());
  ASSERT_EQ(values.size(), 64u);
  EXPECT_EQ(values[63], CardVolts("/dev/vlkd0", 2, 63));
  EXPECT_DOUBLE_EQ(xIncrement, 1e-8);
}

TEST_F(WaveformTest, ReadWaveformMinMaxAcquiresThenIsNotSupported) {
  InitializeCard(1, 0xF, 0);
  SAFEARRAY* low = nullptr;
  SAFEARRAY* high = nullptr;
  double initialX = 7.0;
  double xIncrement = 7.0;
  kd::KeldarionChannel& channel = *Channel(u"Channel1");
  // The acquisition still runs, as the final completion read in the log shows, before the call
  // reports not supported and leaves every output as it was.
  EXPECT_EQ(Call(u"IIviScopeMeasurement.ReadWaveformMinMax",
                 [&] { return channel.ReadWaveformMinMax(1000, &low, &high, &initialX, &xIncrement); }),
            kMethodNotSupported);
  EXPECT_EQ(TakeReported().description, NotSupportedText("IIviScopeMeasurement.ReadWaveformMinMax"));
  EXPECT_EQ(low, nullptr);
  EXPECT_EQ(initialX, 7.0);
  const Lines log = LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "get32 /dev/vlkd0 110");
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 110), 4);
}

TEST_F(WaveformTest, AReadThatTimesOutFetchesNothing) {
  InitializeCard(1, 0xF, 0);
  ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd0", vlkd_sim::kNeverCompletes).ok());
  SAFEARRAY* array = nullptr;
  double initialX = 7.0;
  double xIncrement = 7.0;
  kd::KeldarionChannel& channel = *Channel(u"Channel1");
  // A maximum time of 0 on a card that never completes times out, and neither the array nor the
  // times are written.
  EXPECT_EQ(Call(u"IIviScopeMeasurement.ReadWaveform",
                 [&] { return channel.ReadWaveform(0, &array, &initialX, &xIncrement); }),
            kIoTimeout);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(initialX, 7.0);
}

// ---- Simulation ---------------------------------------------------------------------------------

TEST_F(WaveformTest, TheSimulatedInstrumentGivesASineWaveOfHalfTheRange) {
  InitializeSimulated();
  // Simulation still requires the channel's enabled flag.
  EXPECT_EQ(Fetch(u"Channel1").result, kChannelNotEnabled);
  Enable(u"Channel1");
  const Waveform waveform = Fetch(u"Channel1");
  ASSERT_EQ(waveform.result, S_OK);
  // The default simulated record is 16384 points at 1e-8 s, triggered at its middle: -8192 x 1e-8
  // = -8.192e-5 s. Each point is half the range, 0.5 V for the default 1.0, times sin(i / 1024).
  ASSERT_EQ(waveform.values.size(), 16384u);
  EXPECT_DOUBLE_EQ(waveform.xIncrement, 1e-8);
  EXPECT_DOUBLE_EQ(waveform.initialX, -8.192e-5);
  EXPECT_EQ(waveform.values[0], 0.0);
  for (const int i : {1, 1000, 1608, 16383}) EXPECT_DOUBLE_EQ(waveform.values[i], 0.5 * std::sin(i / 1024.0)) << i;
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(WaveformTest, ASimulatedRecordFollowsTheSimulatedSettings) {
  InitializeSimulated();
  Enable(u"Channel1");
  ASSERT_EQ(Call(u"IIviScopeChannel.put_Range", [&] { return Channel1().put_Range(4.0); }), S_OK);
  ASSERT_EQ(Call(u"IIviScopeAcquisition.ConfigureRecord", [&] { return driver->ConfigureRecord(1e-6, 100, 0.0); }),
            S_OK);
  Waveform waveform = Fetch(u"Channel1");
  ASSERT_EQ(waveform.result, S_OK);
  ASSERT_EQ(waveform.values.size(), 100u);
  // A range of 4.0 gives an amplitude of 2.0. In simulation the 100 points stay 100, so the
  // trigger at point 50 puts the first point at -50 x 1e-6.
  EXPECT_DOUBLE_EQ(waveform.values[99], 2.0 * std::sin(99 / 1024.0));
  EXPECT_DOUBLE_EQ(waveform.initialX, -50 * 1e-6);

  // A record length below 1 is refused; the record stays as it was.
  ASSERT_EQ(Call(u"IIviScopeAcquisition.put_NumberOfPointsMin", [&] { return driver->put_NumberOfPointsMin(-5); }),
            kInvalidValue);
  // The refused length leaves the 100-point record in place.
  waveform = Fetch(u"Channel1");
  EXPECT_EQ(waveform.result, S_OK);
  EXPECT_EQ(waveform.values.size(), 100u);
}

// ---- Every topology, end to end ---------------------------------------------------------------

TEST_F(WaveformTest, EveryTopologyAcquiresAndReturnsTheChannelsOfItsStartedCards) {
  struct Case {
    const char* name;
    vlkd_sim::Topology topology;
    std::u16string resource;
    std::vector<std::string> devices;  // in card order, four channels each
    size_t started;                     // cards that took part
  };
  vlkd_sim::Topology box;
  // A network box holding two plain cards; its devices are named by resource strings rather than
  // device paths.
  box.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card(), Card()}});
  // Only the Corvex case starts every card; the others start just the main card, so channels of
  // later cards must fail.
  const Case cases[] = {
      {"one card", LocalCards({Card()}), u"PXI0::1::INSTR", {"/dev/vlkd0"}, 1},
      // Without the Corvex module only the main card starts.
      {"two cards of four", LocalCards({Card(), Card()}), u"PXI0::1::INSTR", {"/dev/vlkd0", "/dev/vlkd1"}, 1},
      {"Corvex on card 1", LocalCards({Card(), Card(kRx613Type, 1, 4, 0x40), Card()}, true), u"PXI0::1::INSTR",
       {"/dev/vlkd0", "/dev/vlkd1", "/dev/vlkd2"}, 3},
      {"network box", box, u"TCPIP::box7::inst0::INSTR",
       {"TCPIP::box7::inst0::INSTR", "TCPIP::box7::inst1::INSTR"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitializeOn(c.topology, c.resource);
    const int channels = static_cast<int>(c.devices.size()) * 4;
    for (int n = 1; n <= channels; ++n) Enable(u"Channel" + kd::AnsiToWide(std::to_string(n)));
    ASSERT_EQ(Call(u"IIviScopeAcquisition.ConfigureRecord", [&] { return driver->ConfigureRecord(2e-8, 100, 0.0); }),
              S_OK);
    ASSERT_EQ(Acquire(), S_OK);
    for (int n = 1; n <= channels; ++n) {
      SCOPED_TRACE(n);
      const size_t card = static_cast<size_t>(n - 1) / 4;
      const Waveform waveform = Fetch(u"Channel" + kd::AnsiToWide(std::to_string(n)));
      // Channels of cards that did not start report the instrument status error instead of
      // samples.
      if (card >= c.started) {
        EXPECT_EQ(waveform.result, kInstrumentStatus);
        continue;
      }
      ASSERT_EQ(waveform.result, S_OK);
      ASSERT_EQ(waveform.values.size(), 112u);  // 100 raised to the grid
      EXPECT_DOUBLE_EQ(waveform.xIncrement, 2e-8);
      // 100 points become 112, the next multiple of 16, with the trigger at point 56, so the first
      // point lies at (56 - 112) x 2e-8.
      EXPECT_DOUBLE_EQ(waveform.initialX, (56 - 112) * 2e-8);
      for (int i = 0; i < 112; ++i) {
        ASSERT_EQ(waveform.values[i], CardVolts(c.devices[card], (n - 1) % 4, i)) << "sample " << i;
      }
    }
    // Closing lets the next case initialize a different topology.
    ASSERT_EQ(Close(), S_OK);
  }
}

}  // namespace
}  // namespace digitizer_test
