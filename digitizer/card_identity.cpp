/*
 * Builds the "*IDN?" reply from type words that the cards report. The family and series bytes of a
 * card type pick a table prefix and a hex series, and the two top bytes of a box type give its
 * model. Each reply function builds the model name first, then formats it with the serial and
 * revision.
 */
#include "digitizer/card_identity.h"

#include <iterator>
#include <string_view>

#include "platform/text.h"

namespace kd {
namespace {

// Indexed by the family code of the card type.
constexpr std::string_view kFamilyPrefixes[] = {
    "Rd1.", "Rd2.", "Rd3.", "Rx5.", "Rx5.", "Rx6.", "Rx6.", "Rx7.", "Ry7.", "Rz5.",
};

// The cast to unsigned comes before the shift, so a type with bit 31 set shifts in zeros. For
// example, 0x00051300 shifted by 16 gives 5.
ULONG ByteOf(LONG value, int shift) { return (static_cast<ULONG>(value) >> shift) & 0xFFu; }

std::string Format(std::string_view format, std::span<const FormatArg> args) {
  std::string text;
  // The formats are fixed and match their arguments, so this cannot fail.
  FormatNarrowTo(text, format, args);
  return text;
}

}  // namespace

std::string CardModelName(LONG cardType) {
  const ULONG family = ByteOf(cardType, 16);
  // Family 5 with series 0x13 gives "Rx6.13xx Series". A family of 10 or more gets no prefix.
  const std::string_view prefix = family < std::size(kFamilyPrefixes) ? kFamilyPrefixes[family] : "";
  const FormatArg args[] = {prefix, ByteOf(cardType, 8)};
  return Format("%s%xxx Series", args);
}

std::string BoxModelName(LONG boxType) {
  const FormatArg args[] = {ByteOf(boxType, 24), ByteOf(boxType, 16)};
  return Format("Hv%x.%xx", args);
}

std::string CardIdentityReply(LONG cardType, LONG serialNumber) {
  const std::string model = CardModelName(cardType);
  const FormatArg args[] = {model, serialNumber, 0};
  // %05d pads the serial to five digits, so 42 becomes "00042". A card always reports revision 0.
  return Format("Volkarn,%s,%05d,%d", args);
}

std::string BoxIdentityReply(LONG boxType, LONG serialNumber, LONG version) {
  const std::string model = BoxModelName(boxType);
  const FormatArg args[] = {model, serialNumber, version};
  return Format("Volkarn,%s,%05d,%d", args);
}

}  // namespace kd
