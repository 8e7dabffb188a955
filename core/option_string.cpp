/*
 * Reads the Initialize option string and DriverSetup text into the driver. ProcessOptionString
 * clears the init-option map, applies the DriverSetup part before the inherent pairs, and stops at
 * the first failing pair. Inherent names and DriverSetup keys are lowered and looked up by linear
 * scans of small lower-case tables. A matching inherent name sets one field of the inherent flags
 * through a member pointer. A trace key runs a function from kTraceKeys against the driver's trace
 * writer, and the key Model sets the instrument model. Every pair is also kept in the driver's
 * maps.
 */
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
  // A pointer to a member of InherentFlags, so one code path in ProcessInitOption can set
  // whichever flag the name selects.
  bool CDriver::InherentFlags::*flag;
};

// Compared with == against an already lowered name, so a new entry must be written in lower case
// or it can never match.
constexpr InherentOption kInherentOptions[] = {
    {u"cache", &CDriver::InherentFlags::cache},
    {u"interchangecheck", &CDriver::InherentFlags::interchangeCheck},
    {u"queryinstrstatus", &CDriver::InherentFlags::queryInstrStatus},
    {u"rangecheck", &CDriver::InherentFlags::rangeCheck},
    {u"recordcoercions", &CDriver::InherentFlags::recordCoercions},
    {u"simulate", &CDriver::InherentFlags::simulate},
};

// Null for any name not in the table; ProcessInitOption then only stores the pair in the
// init-option map.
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

// Matched ignoring ASCII case, so "VI_TRUE" also accepts "vi_true"; numbers must be exactly "1" or
// "0", so "01" or "yes" match nothing.
constexpr BooleanWord kBooleanWords[] = {
    {u"true", true}, {u"VI_TRUE", true}, {u"1", true}, {u"false", false}, {u"VI_FALSE", false}, {u"0", false},
};

// Any other word, the empty one included, gives nullopt, which callers turn into a bad-value
// report.
std::optional<bool> ReadBooleanWord(std::u16string_view value) {
  for (const BooleanWord& entry : kBooleanWords) {
    if (EqualsIgnoringAsciiCase(value, entry.word)) return entry.value;
  }
  return std::nullopt;
}

// ---- DriverSetup keys -------------------------------------------------------

// One DriverSetup pair on its way to its effect.
struct DriverSetupPair {
  CDriver& driver;
  std::u16string_view value;
  // Held by reference: a pair lives only within the ProcessDriverSetupOption call that builds it,
  // together with its origin.
  const ValueOrigin& origin;
};

using DriverSetupEffect = HRESULT (*)(const DriverSetupPair& pair, CTraceWriter& trace);

HRESULT RefuseValue(const DriverSetupPair& pair) {
  return ReportBadOptionValue(pair.driver, pair.value, pair.origin);
}

// A Boolean word for `apply`, else the bad-value report.
template <class Apply>
HRESULT WithBoolean(const DriverSetupPair& pair, Apply apply) {
  const std::optional<bool> on = ReadBooleanWord(pair.value);
  // `apply` must return an HRESULT, which becomes the effect's result.
  return on ? apply(*on) : RefuseValue(pair);
}

// An integer within 32 bits for `apply`; beyond them the value is refused
// rather than wrapped or clamped into a different setting.
template <class Apply>
HRESULT WithInteger(const DriverSetupPair& pair, Apply apply) {
  const std::optional<LONG> number = ReadOptionInteger(pair.value);
  if (!number) return RefuseValue(pair);
  // Whatever `apply` returns is discarded; a value that was read always gives S_OK.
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
     [](const DriverSetupPair& pair, CTraceWriter& trace) {
       // SetTrace's own HRESULT is passed on, unlike tracearray, whose effect always answers S_OK.
       return WithBoolean(pair, [&](bool on) { return trace.SetTrace(on); });
     }},
    {u"tracename",
     [](const DriverSetupPair& pair, CTraceWriter& trace) {
       // Any text is taken as the name without a check, so this key never fails.
       trace.SetTraceName(pair.value);
       return S_OK;
     }},
    {u"tracesizemax",
     [](const DriverSetupPair& pair, CTraceWriter& trace) {
       // A non-number such as "abc" is refused through ReportBadOptionValue with this key's
       // origin.
       return WithInteger(pair, [&](LONG bytes) { trace.SetTraceSizeMax(bytes); });
     }},
    {u"tracearray",
     [](const DriverSetupPair& pair, CTraceWriter& trace) {
       return WithBoolean(pair, [&](bool on) {
         trace.SetTraceArray(on);
         return S_OK;
       });
     }},
    {u"tracearraysizemax",
     [](const DriverSetupPair& pair, CTraceWriter& trace) {
       return WithInteger(pair, [&](LONG count) { trace.SetTraceArraySizeMax(count); });
     }},
    {u"tracesaveinterval",
     [](const DriverSetupPair& pair, CTraceWriter& trace) {
       return WithInteger(pair, [&](LONG minutes) { trace.SetTraceSaveInterval(minutes); });
     }},
    {u"tracetransform",
     [](const DriverSetupPair& pair, CTraceWriter& trace) {
       trace.SetTraceTransform(pair.value);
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
  // Matched with exact case: "numphases:" is not rewritten and stays a key without "=".
  static constexpr std::u16string_view kColonForm = u"NumPhases:";
  std::u16string copy(text);
  for (std::size_t at = copy.find(kColonForm); at != std::u16string::npos;
       at = copy.find(kColonForm, at + kColonForm.size())) {
    // Only the pattern's last character, the colon, is replaced.
    copy[at + kColonForm.size() - 1] = u'=';
  }
  return copy;
}

}  // namespace

HRESULT ReportBadOptionValue(CDriver& driver, std::u16string_view value, const ValueOrigin& origin,
                             std::u16string_view extra) {
  IErrorReporter* reporter = driver.GetErrorReporter();
  // With no reporter, the status is returned without publishing any error information.
  if (!reporter) return UnpublishedReportStatus(msg::kBadOptionValue.value);
  // From the option string: the reporter's standard message, with `extra` passed on unchanged.
  if (origin.storeSession.empty()) return reporter->ReportBadOptionValue(value, extra);
  // The message of the table names the option string; this one says where
  // the value really is, so that the user looks there.
  std::u16string text = driver.DriverInfo().identifier;
  // E.g. "<identifier>: The xyz value in the IVI Configuration Store is unknown." followed by
  // "Driver session S, DriverSetup key Trace."
  text.append(u": The ").append(value).append(u" value in the IVI Configuration Store is unknown.\r\n");
  text.append(u"Driver session ").append(origin.storeSession).append(u", ").append(origin.setting).append(u".");
  if (!extra.empty()) text.append(u" ").append(extra);
  return reporter->RaiseError(msg::kBadOptionValue.value, text);
}

HRESULT ProcessOptionString(CDriver& driver, std::u16string_view optionString) {
  // Cleared before the empty check, so an empty string still removes the options of an earlier
  // call.
  driver.ClearInitOptions();
  if (optionString.empty()) return S_OK;

  const OptionStringParts parts = SplitOptionString(optionString);
  if (parts.driverSetup) {
    const HRESULT hr = ProcessDriverSetup(driver, *parts.driverSetup);
    // Returning here leaves every inherent pair unapplied.
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = S_OK;
  // Applied in order up to the first failure, which is returned; earlier pairs stay applied, and
  // no pairs give S_OK.
  for (const OptionPair& pair : ParseOptionPairs(parts.inherent)) {
    hr = ProcessInitOption(driver, pair.name, pair.value);
    if (FAILED(hr)) break;
  }
  return hr;
}

HRESULT ProcessDriverSetup(CDriver& driver, std::u16string_view text, std::u16string_view storeSession) {
  // Stored before any pair is parsed, so the text is kept even when a pair fails; the map is then
  // emptied so it only holds this text's pairs.
  driver.SetDriverSetup(std::u16string(text));
  driver.ClearDriverSetupOptions();

  // The colon rewrite works on a copy; the stored DriverSetup text keeps the form it was given in.
  const std::u16string pairText = WithNumPhasesAsPair(text);
  HRESULT hr = S_OK;
  for (const OptionPair& pair : ParseOptionPairs(pairText)) {
    hr = ProcessDriverSetupOption(driver, pair.name, pair.value, storeSession);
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
    // An empty origin means the option string, so the reporter's standard message is used.
    if (!on) return ReportBadOptionValue(driver, value, ValueOrigin{});
    // Copied, changed in one field and written back whole, since flags are set only through
    // SetInherentFlags.
    CDriver::InherentFlags flags = driver.Flags();
    flags.*(option->flag) = *on;
    driver.SetInherentFlags(flags);
  }
  // Stored under the lowered name with the value as given, flags included; an unknown name is
  // stored with no check at all.
  driver.SetInitOption(lowerName, std::u16string(value));
  return S_OK;
}

HRESULT ProcessDriverSetupOption(CDriver& driver, std::u16string_view key, std::u16string_view value,
                                 std::u16string_view storeSession) {
  // Only the key is trimmed and lowered; the value is stored and passed to the effects untrimmed.
  const std::u16string lowerKey = ToLowerAscii(TrimSpace(key));
  HRESULT hr = S_OK;
  if (lowerKey == u"model") {
    driver.SetInstrumentModel(std::u16string(value));
  } else if (const DriverSetupKey* entry = FindTraceKey(lowerKey)) {
    CTraceWriter* trace = driver.GetTraceWriter();
    // Uses the trimmed key in its own case, e.g. " Trace " gives "DriverSetup key Trace".
    const std::u16string setting = u"DriverSetup key " + std::u16string(TrimSpace(key));
    const ValueOrigin origin{storeSession, setting};
    // Without a trace writer the key fails with E_UNEXPECTED; keys that match no entry leave hr at
    // S_OK and are only stored.
    hr = trace ? entry->effect(DriverSetupPair{driver, value, origin}, *trace) : E_UNEXPECTED;
  }
  // Kept even when the effect failed, so the map shows what was asked for.
  driver.SetDriverSetupOption(lowerKey, std::u16string(value));
  return hr;
}

}  // namespace kd
