#include "core/error_reporter.h"

#include "core/ascii_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/combase.h"

namespace kd {
namespace {

// The bound of the "Internal Error" text, terminator included.
constexpr std::size_t kInternalErrorBufferSize = 500;

// The message table is found through the handle of the module that holds
// this code, so a driver module and a test program each find their own.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  const auto address = reinterpret_cast<LPCWSTR>(&ThisModule);
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          address, &module)) {
    return nullptr;
  }
  return module;
}

// Frees a FormatMessageW buffer.
struct LocalBuffer {
  LPWSTR text = nullptr;
  ~LocalBuffer() {
    if (text) LocalFree(text);
  }
};

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
void TruncateUtf8(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  // Back off over continuation bytes to the start of the cut sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

// Text as the calling thread's ANSI code page holds it: what it cannot hold
// becomes its default character.
std::u16string ThroughAnsi(std::u16string_view text) { return AnsiToWide(WideToAnsi(text)); }

struct TaskString {
  LPOLESTR text = nullptr;
  ~TaskString() { CoTaskMemFree(text); }
};

}  // namespace

std::u16string SystemErrorText(DWORD code) {
  LocalBuffer buffer;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer.text), 0, nullptr);
  return length && buffer.text ? std::u16string(buffer.text, length) : std::u16string();
}

CErrorReporter::CErrorReporter(REFCLSID driverClassId, ICallContextProvider* calls, HMODULE messages)
    : driverClassId_(driverClassId), calls_(calls), messages_(messages ? messages : ThisModule()) {}

const CCallContext* CErrorReporter::CurrentCall() const {
  if (!calls_) return nullptr;
  const CCallContext* context = nullptr;
  if (FAILED(calls_->GetCallContext(&context))) return nullptr;
  return context;
}

IID CErrorReporter::CurrentInterfaceId() const {
  const CCallContext* context = CurrentCall();
  return context ? context->InterfaceId() : GUID_NULL;
}

std::u16string CErrorReporter::CurrentMemberName() const {
  const CCallContext* context = CurrentCall();
  return context ? context->MemberName() : std::u16string();
}

void CErrorReporter::PublishErrorInfo(REFGUID guid, std::u16string_view description,
                                      DWORD helpContext) const {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.ReleaseAndGetAddressOf())) || !create) return;

  create->SetGUID(guid);
  TaskString progId;
  if (SUCCEEDED(ProgIDFromCLSID(driverClassId_, &progId.text)) && progId.text) {
    create->SetSource(progId.text);
  }
  if (helpContext != 0) {
    create->SetHelpContext(helpContext);
    std::u16string helpFile(kKeldarionHelpFile);
    create->SetHelpFile(helpFile.data());
  }
  std::u16string text(description);
  create->SetDescription(text.data());

  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
}

HRESULT CErrorReporter::ReportText(HRESULT status, std::u16string_view text) {
  PublishErrorInfo(GUID_NULL, ThroughAnsi(text), 0);
  return status == S_OK ? DISP_E_EXCEPTION : status;
}

HRESULT CErrorReporter::FormatMessageText(DWORD id, InsertList inserts, std::u16string& text) {
  text.clear();

  // The formatter wants terminated strings.
  std::vector<std::u16string> insertTexts(inserts.begin(), inserts.end());
  std::vector<const WCHAR*> arguments;
  arguments.reserve(insertTexts.size() + 1);
  for (const auto& insert : insertTexts) arguments.push_back(insert.c_str());
  arguments.push_back(nullptr);

  LocalBuffer buffer;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                     messages_, id, 0, reinterpret_cast<LPWSTR>(&buffer.text), 0, arguments.data());
  const DWORD lastError = GetLastError();
  if (length != 0 && buffer.text) {
    text = TrimSpace(std::u16string_view(buffer.text, length));
    return S_OK;
  }
  // A message that expands to nothing is an empty description.
  if (length == 0 && lastError == ERROR_NO_WORK_DONE) return S_OK;

  std::string internal =
      FormatNarrow("Internal Error: Unable to retrieve and format error message from message table.\n"
                   "Resource ID = %d\nLanguage ID = %d\nReason = '%s'",
                   static_cast<long long>(id), 0, WideToAnsi(SystemErrorText(lastError)));
  TruncateUtf8(internal, kInternalErrorBufferSize - 1);
  PublishErrorInfo(GUID_NULL, AnsiToWide(internal), 0);
  return DISP_E_EXCEPTION;
}

HRESULT CErrorReporter::ReportV(DWORD id, InsertList inserts) {
  return ReportWithTextV(id, std::u16string_view(), inserts);
}

HRESULT CErrorReporter::ReportWithTextV(DWORD id, std::u16string_view extra, InsertList inserts) {
  std::u16string text;
  if (const HRESULT hr = FormatMessageText(id, inserts, text); FAILED(hr)) return hr;
  if (!extra.empty()) {
    text += u"\r\n";
    text += extra;
  }
  return RaiseError(id, text);
}

}  // namespace kd
