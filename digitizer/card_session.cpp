#include "digitizer/card_session.h"

#include <utility>

#include "digitizer/card_calls.h"
#include "digitizer/card_enumeration.h"
#include "digitizer/card_identity.h"
#include "digitizer/card_parameters.h"
#include "digitizer/transfer_buffer.h"
#include "ivi/ivi_errors.h"
#include "platform/com_boundary.h"
#include "vlkd_win32.h"

namespace kd {
namespace {

// The framework's fixed commands; compared exactly, case included.
constexpr std::u16string_view kIdentityQuery = u"*IDN?";
constexpr std::u16string_view kResetQuery = u"*RST;*OPC?";
constexpr std::u16string_view kClearStatus = u"*CLS";

}  // namespace

// ---- Open and Close ----------------------------------------------------------

HRESULT CMyIoSession::Open(std::u16string_view resourceDescriptor, IInstrErrorPoller* poller,
                           IErrorReporter* reporter, IEnumFormatter* formatter) {
  // A second Open would find its own cards busy and tear down the first;
  // the open session stays exactly as it is.
  if (!cards_.empty()) return E_IVI_ALREADY_INITIALIZED;

  corvexCardIndex_ = -1;
  errors_.Clear();
  lastOpenFailure_ = OpenFailure::kOther;
  if (CIoSession::Open(resourceDescriptor, poller, reporter, formatter) != S_OK) {
    // A warning leaves no card either: nothing of the attempt stays open.
    CIoSession::Close();
    return E_IVI_RESOURCE_UNKNOWN;
  }
  OpenedCards found;
  const HRESULT result =
      Guarded([&] { return OpenCards(WideToAnsi(resourceDescriptor), kMaxCards, errors_, found); });
  if (FAILED(result)) {
    // OpenCards has closed every handle it opened, also when it threw.
    CIoSession::Close();
    lastOpenFailure_ = found.failure;
    return result;
  }
  // Nothing below allocates, so the handles cannot be lost on the way in.
  cards_ = std::move(found.cards);
  corvexHandle_ = found.corvexHandle;
  corvexCardIndex_ = found.corvexCardIndex;
  claims_ = std::move(found.claims);
  return S_OK;
}

HRESULT CMyIoSession::Close() {
  CIoSession::Close();
  if (corvexHandle_ != 0) {
    errors_.Detach(corvexHandle_);
    vlkd_vClose(corvexHandle_);
    corvexHandle_ = 0;
  }
  for (const CardRecord& card : cards_) {
    // Failures are of no use here: the card is closed either way.
    vlkd_dwSetParam_i32(card.handle, card_param::kCommand, card_command::kStop);
    errors_.Detach(card.handle);
    vlkd_vClose(card.handle);
  }
  // Only once the cards are closed: a closed card writes no more.
  for (const auto& [handle, entries] : transferBuffers_) {
    for (const TransferBufferEntry& entry : entries) FreeTransferBuffer(entry.address, entry.length);
  }
  transferBuffers_.clear();
  cards_.clear();
  claims_.Release();
  return S_OK;
}

// ---- The framework's fixed commands ------------------------------------------

HRESULT CMyIoSession::QueryStringCstrChecked(std::u16string_view cmd, std::u16string& result, LONG /*timeout*/) {
  if (cmd != kIdentityQuery) return S_OK;
  return AnswerIdentityQuery(result);
}

HRESULT CMyIoSession::QueryNumberI4Checked(std::u16string_view cmd, LONG& value, bool flushRead, LONG timeout) {
  if (cmd != kResetQuery) return CIoSession::QueryNumberI4Checked(cmd, value, flushRead, timeout);
  return EmulateResetQuery(value);
}

HRESULT CMyIoSession::WriteStringPszChecked(const WCHAR* text, bool flushEnd, LONG timeout) {
  if (text == nullptr || std::u16string_view(text) != kClearStatus) {
    return CIoSession::WriteStringPszChecked(text, flushEnd, timeout);
  }
  EmulateClearStatus();
  return S_OK;
}

HRESULT CMyIoSession::AnswerIdentityQuery(std::u16string& reply) {
  const LONG main = GetMainCardHandle();
  LONG boxType = 0;
  if (const HRESULT hr = ReadCardParam32(main, card_param::kBoxType, boxType); FAILED(hr)) return hr;

  std::string text;
  if (boxType != 0) {
    LONG serial = 0;
    LONG version = 0;
    if (const HRESULT hr = ReadCardParam32(main, card_param::kBoxSerialNumber, serial); FAILED(hr)) return hr;
    if (const HRESULT hr = ReadCardParam32(main, card_param::kBoxVersion, version); FAILED(hr)) return hr;
    text = BoxIdentityReply(boxType, serial, version);
  } else {
    LONG cardType = 0;
    LONG serial = 0;
    if (const HRESULT hr = ReadCardParam32(main, card_param::kCardType, cardType); FAILED(hr)) return hr;
    if (const HRESULT hr = ReadCardParam32(main, card_param::kSerialNumber, serial); FAILED(hr)) return hr;
    text = CardIdentityReply(cardType, serial);
  }
  reply = AnsiToWide(text);
  return S_OK;
}

HRESULT CMyIoSession::EmulateResetQuery(LONG& reply) {
  for (const CardRecord& card : cards_) {
    if (const HRESULT hr = WriteCardParam32(card.handle, card_param::kCommand, card_command::kReset); FAILED(hr)) {
      return hr;
    }
    reply = 0;
  }
  return S_OK;
}

void CMyIoSession::EmulateClearStatus() {
  // Discards each card's pending error; the last card error stays as it is.
  for (const CardRecord& card : cards_) vlkd_dwGetErrorInfo_i32(card.handle, nullptr, nullptr, nullptr);
}

// ---- No device behind the formatted path -------------------------------------

HRESULT CMyIoSession::ReadStatusByte(SHORT* /*statusByte*/) { return S_OK; }
HRESULT CMyIoSession::Clear() { return S_OK; }
HRESULT CMyIoSession::SetTimeout(LONG /*milliseconds*/) { return S_OK; }
HRESULT CMyIoSession::GetTimeout(LONG* /*milliseconds*/) { return S_OK; }
HRESULT CMyIoSession::SetTermCharEnabled(bool /*enabled*/) { return S_OK; }
HRESULT CMyIoSession::GetTermCharEnabled(bool* /*enabled*/) { return S_OK; }
HRESULT CMyIoSession::SetSendEndEnabled(bool /*enabled*/) { return S_OK; }
HRESULT CMyIoSession::GetSendEndEnabled(bool* /*enabled*/) { return S_OK; }
HRESULT CMyIoSession::Read(BYTE* /*buffer*/, LONG /*count*/, LONG* /*read*/, LONG /*timeout*/) { return S_OK; }
HRESULT CMyIoSession::ReadBstr(BSTR* /*text*/, LONG /*count*/, LONG /*timeout*/) { return S_OK; }
HRESULT CMyIoSession::Write(const BYTE* /*buffer*/, LONG /*count*/, LONG* /*written*/, LONG /*timeout*/) {
  return S_OK;
}

// ---- Cards ---------------------------------------------------------------------

ULONG CMyIoSession::GetCardCount() { return static_cast<ULONG>(cards_.size()); }

LONG CMyIoSession::GetHubCardIndex() { return corvexHandle_ != 0 ? corvexCardIndex_ : 0; }

LONG CMyIoSession::GetMainCardHandle() { return GetCardHandle(static_cast<ULONG>(GetHubCardIndex())); }

LONG CMyIoSession::GetHubHandle() { return corvexHandle_; }

LONG CMyIoSession::GetCardHandle(ULONG cardIndex) {
  return cardIndex < cards_.size() ? cards_[cardIndex].handle : 0;
}

LONG CMyIoSession::GetCardType(ULONG cardIndex) {
  return cardIndex < cards_.size() ? cards_[cardIndex].cardType : 0;
}

LONG CMyIoSession::GetCardChannelCount(ULONG cardIndex) {
  return cardIndex < cards_.size() ? cards_[cardIndex].channelCount : 0;
}

// ---- Transfer buffers ------------------------------------------------------------

void CMyIoSession::SetTransferBuffer(LONG cardHandle, ULONG bufferIndex, void* address, ULONGLONG length) {
  if (bufferIndex >= kTransferBuffersPerCard) return;
  transferBuffers_[cardHandle][bufferIndex] = TransferBufferEntry{address, length};
}

void* CMyIoSession::GetTransferBuffer(LONG cardHandle, ULONG bufferIndex) {
  const TransferBufferEntry* entry = FindTransferBuffer(cardHandle, bufferIndex);
  return entry ? entry->address : nullptr;
}

ULONGLONG CMyIoSession::GetTransferBufferLength(LONG cardHandle, ULONG bufferIndex) {
  const TransferBufferEntry* entry = FindTransferBuffer(cardHandle, bufferIndex);
  return entry ? entry->length : 0;
}

const CMyIoSession::TransferBufferEntry* CMyIoSession::FindTransferBuffer(LONG cardHandle,
                                                                          ULONG bufferIndex) const {
  if (bufferIndex >= kTransferBuffersPerCard) return nullptr;
  const auto it = transferBuffers_.find(cardHandle);
  return it == transferBuffers_.end() ? nullptr : &it->second[bufferIndex];
}

}  // namespace kd
