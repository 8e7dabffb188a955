// The card session: the driver's I/O session. No instrument command ever
// reaches a card; Open and Close find, open and close the cards, the network
// box's instruments or the Corvex module through the card library, and the
// framework's identity, reset and clear commands are answered from card
// parameters. The driver and channel classes reach the cards through
// IMyIoSession.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "digitizer/card_enumeration.h"
#include "digitizer/card_error.h"
#include "digitizer/card_record.h"
#include "digitizer/device_claims.h"
#include "fmtio/io_session.h"
#include "platform/windows.h"

namespace kd {

class IMyIoSession : public CIoSession {
 public:
  virtual ULONG GetCardCount() = 0;
  // The index of the card that carries the Corvex module while the module is
  // open, else 0.
  virtual LONG GetHubCardIndex() = 0;
  // The card at GetHubCardIndex.
  virtual LONG GetMainCardHandle() = 0;
  // 0 when no Corvex module is open.
  virtual LONG GetHubHandle() = 0;
  // An index past the card list gives 0.
  virtual LONG GetCardHandle(ULONG cardIndex) = 0;
  virtual LONG GetCardType(ULONG cardIndex) = 0;
  virtual LONG GetCardChannelCount(ULONG cardIndex) = 0;

  // The registry of the buffers that the cards deliver into: two per card
  // handle, index 0 or 1. Setting replaces the entry without freeing what
  // was there; Close frees what is registered then.
  virtual void SetTransferBuffer(LONG cardHandle, ULONG bufferIndex, void* address, ULONGLONG length) = 0;
  // Null and 0 for an entry never set.
  virtual void* GetTransferBuffer(LONG cardHandle, ULONG bufferIndex) = 0;
  virtual ULONGLONG GetTransferBufferLength(LONG cardHandle, ULONG bufferIndex) = 0;
};

class CMyIoSession final : public IMyIoSession {
 public:
  static constexpr ULONG kTransferBuffersPerCard = 2;

  CMyIoSession() = default;
  // Closes no card: only Close does.
  ~CMyIoSession() override = default;

  // S_OK with at least one card open. Otherwise E_IVI_RESOURCE_UNKNOWN (also
  // for a failure of the plain session's Open), E_IVI_INSTRUMENT_STATUS or
  // E_OUTOFMEMORY, with nothing left open; never with COM error information.
  // On a session that is open already: E_IVI_ALREADY_INITIALIZED, and the
  // session stays as it was. An Open starts without a card error; the
  // failures of its cards land in Errors().
  HRESULT Open(std::u16string_view resourceDescriptor, IInstrErrorPoller* poller, IErrorReporter* reporter,
               IEnumFormatter* formatter) override;
  // Stops and closes every card and the Corvex module and frees the
  // registered transfer buffers. Never fails.
  HRESULT Close() override;
  // Why the last Open opened nothing, where more can be told than the last
  // card error does: no card at all, or cards (or the Corvex module) that
  // another card session of this process holds.
  OpenFailure LastOpenFailure() const { return lastOpenFailure_; }

  // "*IDN?" only; any other command succeeds without a reply.
  HRESULT QueryStringCstrChecked(std::u16string_view cmd, std::u16string& result, LONG timeout) override;
  // "*RST;*OPC?" resets every card; any other command goes the plain way.
  HRESULT QueryNumberI4Checked(std::u16string_view cmd, LONG& value, bool flushRead, LONG timeout) override;
  // "*CLS" discards every card's pending error; any other text goes the
  // plain way.
  HRESULT WriteStringPszChecked(const WCHAR* text, bool flushEnd, LONG timeout) override;

  // There is no device behind the formatted path: these succeed and move
  // nothing.
  HRESULT ReadStatusByte(SHORT* statusByte) override;
  HRESULT Clear() override;
  HRESULT SetTimeout(LONG milliseconds) override;
  HRESULT GetTimeout(LONG* milliseconds) override;
  HRESULT SetTermCharEnabled(bool enabled) override;
  HRESULT GetTermCharEnabled(bool* enabled) override;
  HRESULT SetSendEndEnabled(bool enabled) override;
  HRESULT GetSendEndEnabled(bool* enabled) override;
  HRESULT Read(BYTE* buffer, LONG count, LONG* read, LONG timeout) override;
  HRESULT ReadBstr(BSTR* text, LONG count, LONG timeout) override;
  HRESULT Write(const BYTE* buffer, LONG count, LONG* written, LONG timeout) override;

  ULONG GetCardCount() override;
  LONG GetHubCardIndex() override;
  LONG GetMainCardHandle() override;
  LONG GetHubHandle() override;
  LONG GetCardHandle(ULONG cardIndex) override;
  LONG GetCardType(ULONG cardIndex) override;
  LONG GetCardChannelCount(ULONG cardIndex) override;
  void SetTransferBuffer(LONG cardHandle, ULONG bufferIndex, void* address, ULONGLONG length) override;
  void* GetTransferBuffer(LONG cardHandle, ULONG bufferIndex) override;
  ULONGLONG GetTransferBufferLength(LONG cardHandle, ULONG bufferIndex) override;

  // The last card error of this session's cards, and of what the driver
  // found wrong with them.
  CardErrorLog& Errors() { return errors_; }

 private:
  struct TransferBufferEntry {
    void* address = nullptr;
    ULONGLONG length = 0;
  };
  using TransferBufferPair = std::array<TransferBufferEntry, kTransferBuffersPerCard>;

  HRESULT AnswerIdentityQuery(std::u16string& reply);
  HRESULT EmulateResetQuery(LONG& reply);
  void EmulateClearStatus();
  const TransferBufferEntry* FindTransferBuffer(LONG cardHandle, ULONG bufferIndex) const;

  std::vector<CardRecord> cards_;
  std::map<LONG, TransferBufferPair> transferBuffers_;
  LONG corvexHandle_ = 0;
  LONG corvexCardIndex_ = -1;
  CardErrorLog errors_;
  DeviceClaims claims_;
  OpenFailure lastOpenFailure_ = OpenFailure::kOther;
};

}  // namespace kd
