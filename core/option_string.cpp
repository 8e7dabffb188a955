#include "core/option_string.h"

#include <cstddef>
#include <optional>
#include <string>

#include "core/ascii_text.h"
#include "core/message_ids.h"
#include "core/option_pair_scanner.h"
#include "core/trace_writer.h"

namespace kd {

namespace {

// ---- Inherent options -------------------------------------------------------

struct InherentOption {
  std::u16string_view name;  // lower case
  bool CDriver::InherentFlags::*flag;
};

constexpr InherentOption kInherentOptions[] = {
    {u"cache", &CDriver::InherentFlags::cache},
    {u"interchangecheck", &CDriver::InherentFlags::interchangeCheck},
    {u"queryinstrstatus", &CDriver::InherentFlags::queryInstrStatus},
    {u"rangecheck", &CDriver::InherentFlags::rangeCheck},
    {u"recordcoercions", &CDriver::InherentFlags::recordCoercions},
    {u"simulate", &CDriver::InherentFlags::simulate},
};

const InherentOption* FindInherentOption(std::u16string_view lowerName) {
  for (const InherentOption& option : kInherentOptions) {
    if (option.name == lowerName) return &option;
  }
  return nullptr;
}

// ---- Values -----------------------------------------------------------------

struct BooleanWord {
  std::u16string_view word;
  bool value;
};

constexpr BooleanWord kBooleanWords[] = {
    {u"true", true}, {u"VI_TRUE", true}, {u"1", true}, {u"false", false}, {u"VI_FALSE", false}, {u"0", false},
};

std::optional<bool> ReadBooleanWord(std::u16string_view value) {
  for (const BooleanWord& entry : kBooleanWords) {
    if (EqualsIgnoringAsciiCase(value, entry.word)) return entry.value;
  }
  return std::nullopt;
}

HRESULT ReportBadOptionValue(CDriver& driver, std::u16string_view value) {
  IErrorReporter* reporter = driver.GetErrorReporter();
  return reporter ? reporter->ReportBadOptionValue(value, u"")
                  : UnpublishedReportStatus(msg::kBadOptionValue.value);
}

// ---- DriverSetup keys -------------------------------------------------------

using DriverSetupEffect = HRESULT (*)(CDriver& driver, CTraceWriter& trace, std::u16string_view value);

// A Boolean word for `apply`, else the bad-value report.
template <class Apply>
HRESULT WithBoolean(CDriver& driver, std::u16string_view value, Apply apply) {
  const std::optional<bool> on = ReadBooleanWord(value);
  return on ? apply(*on) : ReportBadOptionValue(driver, value);
}

// An integer within 32 bits for `apply`; beyond them the value is refused
// rather than wrapped or clamped into a different setting.
template <class Apply>
HRESULT WithInteger(CDriver& driver, std::u16string_view value, Apply apply) {
  const std::optional<LONG> number = ReadOptionInteger(value);
  if (!number) return ReportBadOptionValue(driver, value);
  apply(*number);
  return S_OK;
}

struct DriverSetupKey {
  std::u16string_view key;  // lower case
  DriverSetupEffect effect;
};

// The trace writer's settings. The key Model, which writes the driver
// itself, is handled by ProcessDriverSetupOption.
constexpr DriverSetupKey kTraceKeys[] = {
    {u"trace",
     [](CDriver& driver, CTraceWriter& trace, std::u16string_view value) {
       return WithBoolean(driver, value, [&](bool on) { return trace.SetTrace(on); });
     }},
    {u"tracename",
     [](CDriver&, CTraceWriter& trace, std::u16string_view value) {
       trace.SetTraceName(value);
       return S_OK;
     }},
    {u"tracesizemax",
     [](CDriver& driver, CTraceWriter& trace, std::u16string_view value) {
       return WithInteger(driver, value, [&](LONG bytes) { trace.SetTraceSizeMax(bytes); });
     }},
    {u"tracearray",
     [](CDriver& driver, CTraceWriter& trace, std::u16string_view value) {
       return WithBoolean(driver, value, [&](bool on) {
         trace.SetTraceArray(on);
         return S_OK;
       });
     }},
    {u"tracearraysizemax",
     [](CDriver& driver, CTraceWriter& trace, std::u16string_view value) {
       return WithInteger(driver, value, [&](LONG count) { trace.SetTraceArraySizeMax(count); });
     }},
    {u"tracesaveinterval",
     [](CDriver& driver, CTraceWriter& trace, std::u16string_view value) {
       return WithInteger(driver, value, [&](LONG minutes) { trace.SetTraceSaveInterval(minutes); });
     }},
    {u"tracetransform",
     [](CDriver&, CTraceWriter& trace, std::u16string_view value) {
       trace.SetTraceTransform(value);
       return S_OK;
     }},
};

const DriverSetupKey* FindTraceKey(std::u16string_view lowerKey) {
  for (const DriverSetupKey& entry : kTraceKeys) {
    if (entry.key == lowerKey) return &entry;
  }
  return nullptr;
}

// Some configurations write this key with ":" for "=".
std::u16string WithNumPhasesAsPair(std::u16string_view text) {
  static constexpr std::u16string_view kColonForm = u"NumPhases:";
  std::u16string copy(text);
  for (std::size_t at = copy.find(kColonForm); at != std::u16string::npos;
       at = copy.find(kColonForm, at + kColonForm.size())) {
    copy[at + kColonForm.size() - 1] = u'=';
  }
  return copy;
}

}  // namespace

HRESULT ProcessOptionString(CDriver& driver, std::u16string_view optionString) {
  driver.ClearInitOptions();
  if (optionString.empty()) return S_OK;

  const OptionStringParts parts = SplitOptionString(optionString);
  if (parts.driverSetup) {
    const HRESULT hr = ProcessDriverSetup(driver, *parts.driverSetup);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = S_OK;
  for (const OptionPair& pair : ParseOptionPairs(parts.inherent)) {
    hr = ProcessInitOption(driver, pair.name, pair.value);
    if (FAILED(hr)) break;
  }
  return hr;
}

HRESULT ProcessDriverSetup(CDriver& driver, std::u16string_view text) {
  driver.SetDriverSetup(std::u16string(text));
  driver.ClearDriverSetupOptions();

  const std::u16string pairText = WithNumPhasesAsPair(text);
  HRESULT hr = S_OK;
  for (const OptionPair& pair : ParseOptionPairs(pairText)) {
    hr = ProcessDriverSetupOption(driver, pair.name, pair.value);
    if (FAILED(hr)) break;
  }
  return hr;
}

HRESULT ProcessInitOption(CDriver& driver, std::u16string_view name, std::u16string_view value) {
  name = TrimSpace(name);
  value = TrimSpace(value);
  // Checked once trimmed, so that a blank name or value is refused however
  // the pair reached here.
  if (name.empty()) return driver.ReportInvalidValue(u"ProcessInitOption", u"strNameIn", LONG{0});
  if (value.empty()) return driver.ReportInvalidValue(u"ProcessInitOption", u"strValueIn", LONG{0});

  const std::u16string lowerName = ToLowerAscii(name);
  if (const InherentOption* option = FindInherentOption(lowerName)) {
    const std::optional<bool> on = ReadBooleanWord(value);
    if (!on) return ReportBadOptionValue(driver, value);
    CDriver::InherentFlags flags = driver.Flags();
    flags.*(option->flag) = *on;
    driver.SetInherentFlags(flags);
  }
  driver.SetInitOption(lowerName, std::u16string(value));
  return S_OK;
}

HRESULT ProcessDriverSetupOption(CDriver& driver, std::u16string_view key, std::u16string_view value) {
  const std::u16string lowerKey = ToLowerAscii(TrimSpace(key));
  HRESULT hr = S_OK;
  if (lowerKey == u"model") {
    driver.SetInstrumentModel(std::u16string(value));
  } else if (const DriverSetupKey* entry = FindTraceKey(lowerKey)) {
    CTraceWriter* trace = driver.GetTraceWriter();
    hr = trace ? entry->effect(driver, *trace, value) : E_UNEXPECTED;
  }
  // Kept even when the effect failed, so the map shows what was asked for.
  driver.SetDriverSetupOption(lowerKey, std::u16string(value));
  return hr;
}

}  // namespace kd
