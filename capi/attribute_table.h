// The IVI-C attribute table: every attribute identifier the driver answers,
// with its value type, where its value lives and the COM property that reads
// and writes it. No value is stored here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "Keldarion.h"
#include "capi/com_property.h"
#include "ivi/ivi_driver.h"
#include "platform/oleauto.h"

namespace kd::capi {

// The IVI-C value types under their IVI type codes.
enum class AttributeType : ViInt32 { Int32 = 1, Real64 = 3, Boolean = 4, Session = 5, String = 6 };

// What serves a row's property.
enum class AttributeTarget {
  // The session's driver object; a session is required.
  Driver,
  // As Driver, but with VI_NULL a new, uninitialised driver object answers
  // the one call (the driver's own identity).
  DriverOrNewObject,
  // The channels the ChannelName selector names: readers read the first,
  // writers write each in order.
  Channel,
  // No object: a fixed value.
  Constant,
};

// Where a row departs from the rule of its kind.
enum class AttributeQuirk {
  None,
  // The reader tests its value pointer only after a call that did not fail,
  // and answers a null one with KELDARION_ERROR_UNMAPPED_COM_STATUS and no
  // text.
  LateNullCheck,
  // The string reader copies when the converted status is not negative and
  // returns the copy-out result, whatever warning the call gave.
  CopyResultIsStatus,
};

// The value of a Constant row.
struct ConstantText {
  std::string_view text;
};

// The property behind a row; its alternative fixes the row's value type.
using AttributeAccess =
    std::variant<ComProperty<LONG>, ComProperty<double>, ComProperty<VARIANT_BOOL>, ComProperty<BSTR>, ConstantText>;

struct AttributeEntry {
  ViAttr id;
  std::string_view iviName;
  AttributeTarget target;
  AttributeAccess access;
  AttributeQuirk quirk = AttributeQuirk::None;

  AttributeType Type() const;
  bool Readable() const;
  bool Writable() const;
  bool ChannelBased() const { return target == AttributeTarget::Channel; }
  // The inherent operation and identity rows write their outputs when the
  // property's HRESULT is not negative; all others when the converted
  // status is not negative. Inline: every read asks it.
  bool OutputFollowsHresult() const {
    return AskProperty(false, [](const auto& property) {
      return *property.iid == IID_IIviDriverOperation || *property.iid == IID_IIviDriverIdentity;
    });
  }

 private:
  // `ask(property)` for a row with a COM property, `constant` for a Constant
  // row.
  template <class Ask>
  bool AskProperty(bool constant, Ask&& ask) const {
    return std::visit(
        [&](const auto& a) {
          if constexpr (std::is_same_v<std::decay_t<decltype(a)>, ConstantText>) {
            return constant;
          } else {
            return ask(a);
          }
        },
        access);
  }
};

// The 65 rows, in identifier order.
std::span<const AttributeEntry> AttributeRows();

// Identifier lookups for the ten attribute functions, each typed by the
// function's own value type. A failed lookup is reported for the session
// through the derived class's report operation.
class CIviCAttributeManager {
 public:
  // IVI_ERROR_INVALID_ATTRIBUTE for an identifier without a row,
  // IVI_ERROR_TYPES_DO_NOT_MATCH for a row of another type,
  // IVI_ERROR_IVI_ATTR_NOT_READABLE / _NOT_WRITABLE for a row without a
  // reader / writer; otherwise 0 and the row. `*out` is null on failure.
  ViStatus LookupReader(ViSession vi, ViAttr id, AttributeType type, const AttributeEntry** out) const {
    return Lookup(vi, id, type, false, out);
  }
  ViStatus LookupWriter(ViSession vi, ViAttr id, AttributeType type, const AttributeEntry** out) const {
    return Lookup(vi, id, type, true, out);
  }

 protected:
  // `rows` in identifier order; they must outlive the manager.
  explicit CIviCAttributeManager(std::span<const AttributeEntry> rows);
  ~CIviCAttributeManager() = default;

  virtual ViStatus ReportAttributeError(ViSession vi, ViStatus status) const = 0;

 private:
  // Inline: every attribute function looks up its row.
  ViStatus Lookup(ViSession vi, ViAttr id, AttributeType type, bool writer, const AttributeEntry** out) const {
    *out = nullptr;
    std::size_t place = 0;
    for (const Run& run : runs_) {
      // Below `first` wraps around to a large offset.
      const ViAttr offset = id - run.first;
      if (offset < run.places.size()) {
        place = run.places[offset];
        break;
      }
    }
    if (place == 0) return ReportAttributeError(vi, IVI_ERROR_INVALID_ATTRIBUTE);
    const Access& access = access_[place - 1];
    if (access.type != type) return ReportAttributeError(vi, IVI_ERROR_TYPES_DO_NOT_MATCH);
    if (writer && !access.writable) return ReportAttributeError(vi, IVI_ERROR_IVI_ATTR_NOT_WRITABLE);
    if (!writer && !access.readable) return ReportAttributeError(vi, IVI_ERROR_IVI_ATTR_NOT_READABLE);
    *out = &rows_[place - 1];
    return VI_SUCCESS;
  }

  // What a lookup asks of a row, kept beside its identifier so that every
  // attribute function finds the answer without visiting the row.
  struct Access {
    AttributeType type;
    bool readable;
    bool writable;
  };

  // Identifiers come in runs (a base and small offsets: inherent, class and
  // specific attributes), so each run indexes its rows directly by offset:
  // a lookup is a subtraction and a read, without hashing (which divides)
  // or searching.
  struct Run {
    ViAttr first;
    // By offset from `first`: the row's place in access_ and rows_ plus 1;
    // 0 where no row has the identifier.
    std::vector<std::uint16_t> places;
  };
  // The largest gap inside a run; a larger one starts the next.
  static constexpr ViAttr kMostGapInRun = 1024;

  std::vector<Run> runs_;
  // In identifier order, in step.
  std::vector<Access> access_;
  std::span<const AttributeEntry> rows_;
};

// The process's one table. Lookup errors are recorded with the status
// table's text for their code, which has none: the description is empty.
class CIviCAttributeMap final : public CIviCAttributeManager {
 public:
  CIviCAttributeMap();

 private:
  ViStatus ReportAttributeError(ViSession vi, ViStatus status) const override;
};

// Built on first use, once.
const CIviCAttributeMap& GetAttributeMap();

}  // namespace kd::capi
