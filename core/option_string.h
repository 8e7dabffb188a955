// The option string of Initialize and the DriverSetup text: the inherent
// flags set by name, and the driver's own settings (instrument model, trace
// settings). Each operation applies its pairs in the order they appear and
// stops at the first one that fails; what was applied before stays.
#pragma once

#include <string_view>

#include "core/driver.h"
#include "platform/windows.h"

namespace kd {

// Where a value comes from, so that its refusal says so: the option string,
// or a setting of a driver session of the configuration store.
struct ValueOrigin {
  std::u16string_view storeSession;  // empty: the option string
  std::u16string_view setting;       // for the store: "InterchangeCheck", "DriverSetup key Trace"
};

// 0x8004704C for a value that the setting does not take, `extra` (when not
// empty) following the message. A store's value is not blamed on the option
// string: its text names the driver session and the setting.
HRESULT ReportBadOptionValue(CDriver& driver, std::u16string_view value, const ValueOrigin& origin,
                             std::u16string_view extra = {});

// Empties the init-option map; then the DriverSetup part, when the string has
// one, through ProcessDriverSetup, and the inherent pairs before it through
// ProcessInitOption. A failing DriverSetup part leaves the inherent pairs
// unapplied.
HRESULT ProcessOptionString(CDriver& driver, std::u16string_view optionString);

// Keeps `text` as the DriverSetup text, empties the DriverSetup-option map
// and applies each pair through ProcessDriverSetupOption. `storeSession`
// names the configuration store's driver session whose text it is; empty
// for the option string's DriverSetup part.
HRESULT ProcessDriverSetup(CDriver& driver, std::u16string_view text, std::u16string_view storeSession = {});

// One inherent pair: a flag name takes a Boolean word; any other name is only
// kept in the init-option map.
HRESULT ProcessInitOption(CDriver& driver, std::u16string_view name, std::u16string_view value);

// One DriverSetup pair. The pair is kept in the DriverSetup-option map even
// when its effect fails.
HRESULT ProcessDriverSetupOption(CDriver& driver, std::u16string_view key, std::u16string_view value,
                                 std::u16string_view storeSession = {});

}  // namespace kd
