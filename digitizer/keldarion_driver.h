// Keldarion: the driver object's own class, the framework's driver made into
// an IviScope driver for the cards. It fills the driver's description, names
// the channels over all cards, keeps the simulated settings and the channel
// enable flags, and implements the driver-wide IviScope members: acquisition,
// trigger, reset, self-test and error query.
//
// Each implementation operation is named as the COM member it implements,
// with the member's parameters, so that the COM layer's member table can call
// it. Where two interfaces of the object declare one name for different
// behaviour (Configure, Type, Slope), the interface name comes first:
// IIviScopeTriggerEdge_put_Slope.
//
// The COM identity (IUnknown and the interface maps) is the COM layer's; this
// class leaves it abstract.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver.h"
#include "core/error_reporter.h"
#include "core/repcap.h"
#include "digitizer/acquired_record.h"
#include "digitizer/card_enumeration.h"
#include "digitizer/card_session.h"
#include "digitizer/not_supported_members.h"
#include "platform/windows.h"

namespace kd {

class KeldarionChannel;

// The settings the driver answers with while it simulates. Each has a value
// from the object's making on, so that switching to simulation after an
// Initialize on cards reads no garbage.
struct SimulatedSettings {
  LONG recordLength = 16384;          // samples
  LONGLONG sampleRate = 100000000;    // samples per second
  double startTime = 0.0;             // seconds
  std::string triggerSource;          // 8-bit text, at most kMaxSimulatedSourceLength
  double triggerLevel = 0.0;          // volts
  LONG triggerSlope = 1;              // IviScope slope: positive
  LONG triggerCoupling = 1;           // IviScope trigger coupling: DC
};

// The longest simulated record, in points. The simulated fetch makes the
// whole record in memory, as doubles, so it is bounded here; a card bounds
// its own record by its memory and refuses a longer one itself.
inline constexpr LONG kMaxSimulatedRecordPoints = LONG{1} << 29;

// Bit c of entry i: the Enabled flag of channel c of card i. Kept by the
// driver, never written to a card.
using ChannelEnableMasks = std::array<ULONG, kMaxCards>;

class Keldarion : public _Driver<Keldarion> {
 public:
  // The channels' repeated-capability name, also their node name.
  static constexpr std::u16string_view kChannelRepCapName = u"KeldarionChannel";
  // The simulated trigger source's bytes, without the terminator.
  static constexpr std::size_t kMaxSimulatedSourceLength = 49;

  // ---- Made and destroyed by the COM object framework.
  // Fills the driver's description and makes the reporter, then the
  // framework's step.
  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  HRESULT OnFinalConstruct() override { return S_OK; }
  HRESULT OnFinalRelease() override { return S_OK; }

  // ---- Node operations.
  // Clears the simulated trigger source, what the last acquisition left and
  // the last card error; when simulating, sets the simulation defaults. Runs
  // before the channels'.
  HRESULT OnInitialize() override;
  HRESULT OnClose() override { return S_OK; }
  IIoSession* GetIoSession() override;
  IErrorReporter* GetErrorReporter() override { return reporter_.get(); }
  std::u16string GetNodeName() override { return u"Keldarion"; }
  // "Channel2", "Channel3", ... over every channel of every card; "Channel1"
  // is the default name. None while simulating.
  HRESULT GetPhysicalNames(std::u16string_view repCapName, std::vector<std::u16string>* names) override;
  const CRepCapInfo* const* GetRepCapInfos() override;

  // Every card-touching member of the driver and its channels goes through it.
  virtual IMyIoSession* GetCardSession() { return &cardSession_; }
  // The last card error of this instrument, which ErrorQuery hands out.
  CardErrorLog& CardErrors() { return cardSession_.Errors(); }

  // The framework's open step; where nothing answered, or what did not is
  // held by another instrument of this process, the text says so.
  HRESULT OpenIoSession() override;

  // ---- IIviDriver, IIviDriverUtility.
  HRESULT Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset, BSTR OptionString) override;
  // The reset command on every card; a card that refuses it fails the reset.
  HRESULT Reset() override;
  // The framework's resets, which reset the cards too: like Reset, they end
  // what the driver knew of the last acquisition.
  HRESULT ResetWithDefaults() override;
  HRESULT Disable() override;
  // Runs no test: 0, "" and the warning that self-test is not supported.
  HRESULT SelfTest(LONG* TestResult, BSTR* TestMessage) override;
  // The last card error of this instrument's cards, handed out once; then 0
  // and "No error." until the next one. No card is asked.
  HRESULT ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage) override;

  // ---- IIviScopeAcquisition (keldarion_acquisition.cpp).
  virtual HRESULT ConfigureRecord(double TimePerRecord, LONG MinNumPts, double AcquisitionStartTime);
  virtual HRESULT get_RecordLength(LONG* val);
  virtual HRESULT get_SampleRate(double* val);
  virtual HRESULT IIviScopeAcquisition_get_Type(LONG* val);
  virtual HRESULT IIviScopeAcquisition_put_Type(LONG val);
  virtual HRESULT get_NumberOfPointsMin(LONG* val);
  virtual HRESULT put_NumberOfPointsMin(LONG val);
  virtual HRESULT get_StartTime(double* val);
  virtual HRESULT put_StartTime(double val);
  // The time between two samples, the reciprocal of the sample rate.
  virtual HRESULT get_TimePerRecord(double* val);
  virtual HRESULT put_TimePerRecord(double val);

  // ---- IIviScopeMeasurements (keldarion_acquisition.cpp).
  virtual HRESULT Initiate();
  virtual HRESULT Abort();
  virtual HRESULT Status(LONG* val);
  virtual HRESULT IsWaveformElementInvalid(double Element, VARIANT_BOOL* val);

  // ---- IIviScopeTrigger and its sub-interfaces (keldarion_trigger.cpp).
  virtual HRESULT IIviScopeTrigger_Configure(LONG Type, double Holdoff);
  virtual HRESULT get_Coupling(LONG* val);
  virtual HRESULT put_Coupling(LONG val);
  virtual HRESULT get_Level(double* val);
  virtual HRESULT put_Level(double val);
  virtual HRESULT get_Source(BSTR* val);
  virtual HRESULT put_Source(BSTR val);
  virtual HRESULT get_Holdoff(double* val);
  virtual HRESULT put_Holdoff(double val);
  virtual HRESULT IIviScopeTrigger_get_Type(LONG* val);
  virtual HRESULT IIviScopeTrigger_put_Type(LONG val);
  virtual HRESULT IIviScopeTriggerEdge_Configure(BSTR Source, double Level, LONG Slope);
  virtual HRESULT IIviScopeTriggerEdge_get_Slope(LONG* val);
  virtual HRESULT IIviScopeTriggerEdge_put_Slope(LONG val);
  // These set the source (the width trigger also the level), then report
  // that the rest is not supported.
  virtual HRESULT IIviScopeTriggerRunt_Configure(BSTR Source, double ThresholdLow, double ThresholdHigh,
                                                 LONG polarity);
  virtual HRESULT IIviScopeTriggerTv_Configure(BSTR Source, LONG SignalFormat, LONG Event, LONG polarity);
  virtual HRESULT IIviScopeTriggerWidth_Configure(BSTR Source, double Level, double ThresholdLow,
                                                  double ThresholdHigh, LONG polarity, LONG condition);

  // ---- Not supported (not_supported_members.cpp).
  KD_KELDARION_NOT_SUPPORTED(KD_DECLARE_NOT_SUPPORTED)

  // ---- For the channels.
  // After a start, polls the main card's status until the acquisition is
  // complete. A status that shows it neither complete nor running ends the
  // wait at once, as a card error ("The acquisition stopped before it
  // completed"); so does a Close or an Abort that another thread called
  // meanwhile, saying which. A limit of -1 is no limit; otherwise the limit
  // is in milliseconds and a running acquisition once it has passed ends in
  // the time-out error.
  virtual HRESULT WaitForAcquisitionComplete(LONG maxTimeMilliseconds);

  SimulatedSettings& Simulated() { return simulated_; }
  ULONG& ChannelEnableMask(ULONG cardIndex) { return enableMasks_[cardIndex]; }
  // Why the transfer buffer of card `cardIndex` holds no samples of a
  // completed acquisition ("" when it does), asking the card for its status.
  // A failed status read comes back as E_IVI_INSTRUMENT_STATUS.
  HRESULT CheckAcquired(ULONG cardIndex, std::string& why);
  // The record that card `cardIndex` was started with by the last Initiate
  // that reached it.
  const AcquiredRecord& AcquiredRecordOf(ULONG cardIndex) const { return acquisitions_[cardIndex].record; }

  // Message 3 with COM error information: a card call failed or the driver
  // found the card unusable; the last card error says which.
  HRESULT ReportCardError() { return ReportError(msg::kInstrumentStatus); }
  // As ReportCardError, with `why` as the last card error's text first.
  HRESULT ReportCardError(std::string_view why);
  // As ReportCardError(why), with `why` also after the message's text, for
  // a reason the caller must see without ErrorQuery.
  HRESULT ReportCardErrorWithReason(std::string_view why);

 protected:
  Keldarion();
  ~Keldarion() override;

 private:
  // What the last Initiate left on each card.
  struct CardAcquisition {
    bool started = false;   // the card took part in the last started acquisition
    AcquiredRecord record;  // as the card held it then; the transfer buffer is sized for it
  };

  // The cards that a start starts, bit i = card i: every card through the
  // Corvex module, else the main card alone.
  ULONG StartedCards();
  // No acquisition is known to the fetch until the next start.
  void ForgetAcquisition();
  // The record of card `cardIndex` as an acquisition would start with it;
  // refused unless its samples are the ones the fetch reads.
  HRESULT ReadStartingRecord(ULONG cardIndex, AcquiredRecord& record);
  // A fresh transfer buffer for the card, sized for `record`; the old buffer
  // is given back only once the card has stopped and names the new one.
  HRESULT PrepareTransfer(ULONG cardIndex, const AcquiredRecord& record);
  HRESULT StartAcquisition(ULONG cards);
  // Parameter 110 of the main card, as the card reports it; a failed read
  // is reported.
  HRESULT ReadCardStatus(LONG& status);
  // The trigger source as the cards hold it (trigger.cpp).
  struct TriggerSource;
  HRESULT ReadTriggerSource(TriggerSource& source);
  HRESULT TriggerChannelRange(double& range);

  CMyIoSession cardSession_;
  std::unique_ptr<CKeldarionErrorReporter> reporter_;
  SimulatedSettings simulated_;
  ChannelEnableMasks enableMasks_{};
  std::array<CardAcquisition, kMaxCards> acquisitions_{};
  // An Initiate has started an acquisition since Initialize.
  bool acquisitionStarted_ = false;
  // Abort came after that start.
  bool acquisitionAborted_ = false;
};

// Reports message 9 for the member of the current call, by its display name.
HRESULT ReportNotSupportedMember(CNode& node);

// Makes a new channel object with reference count 0, or null. The module
// that supplies the channel's COM class (the COM server) defines it.
CRepCap* NewKeldarionChannelObject();

}  // namespace kd
