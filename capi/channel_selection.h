// How the channel-based IVI-C functions walk the channels a selector names.
// The lookup of a name (through the session's driver object and its channel
// collection) is the caller's `visit`; this part owns the parse and the rules
// of use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Keldarion.h"
#include "capi/selector.h"

namespace kd::capi {

enum class ChannelUse {
  // Readers and waveform functions: ranges are refused, and a selector that
  // names no channel at all (blanks only, "[]") is a badly-formed one.
  First,
  // Configuration functions and channel attribute writers: ranges are
  // allowed, and a selector that names no channel is no work.
  Each,
};

// Parses `selector` and hands level 0 of each path, in the selector's order,
// to `visit` (ViStatus(std::u16string_view name)). Only level 0 is looked
// up; deeper levels take part in the parse's checks. Stops at the first
// nonzero status, parse errors included, and returns it. A First caller uses
// the first channel its visit received.
template <class Visit>
ViStatus ForEachSelectedChannel(ViSession vi, ViConstString selector, ChannelUse use, Visit&& visit) {
  const bool rangesAllowed = use == ChannelUse::Each;
  CIviCSelector parsed(selector);
  if (const ViStatus status = parsed.Parse(vi, rangesAllowed)) return status;
  if (use == ChannelUse::First && parsed.PathCount() == 0) return ReportBadSelector(vi);
  // Paths that share their first name follow one another: its text is made
  // once for the run.
  std::optional<CIviCSelector::NameId> named;
  std::u16string name;
  for (std::size_t path = 0; path < parsed.PathCount(); ++path) {
    if (named != parsed.NameIdAt(path, 0)) {
      if (const ViStatus status = parsed.GetName(vi, rangesAllowed, path, 0, &name)) return status;
      named = parsed.NameIdAt(path, 0);
    }
    if (const ViStatus status = visit(std::u16string_view(name))) return status;
  }
  return VI_SUCCESS;
}

}  // namespace kd::capi
