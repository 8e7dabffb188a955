/*
 * Defines the constant table of 65 attribute rows in ascending identifier order. Each row pairs
 * the header's identifier and its name with a target and a ComProperty built from an interface's
 * get_ and put_ members, and compile-time checks hold the count and the order. The manager's
 * constructor walks the rows once, grouping identifiers into runs that index places by offset and
 * keeping each row's type and access in a parallel vector, so that lookups read those runs rather
 * than the rows. GetAttributeMap makes the single map over this table on first use, and its
 * ReportAttributeError hands lookup failures to ReportStatus for the session.
 */
#include "capi/attribute_table.h"

#include <algorithm>
#include <iterator>

#include "capi/status_codes.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "platform/library_static.h"

namespace kd::capi {
namespace {

// Short names that keep each row on one line.
constexpr AttributeTarget kDriver = AttributeTarget::Driver;
constexpr AttributeTarget kDriverOrNew = AttributeTarget::DriverOrNewObject;
constexpr AttributeTarget kChannel = AttributeTarget::Channel;

// The identifier from the public header, and its name as written there.
#define KD_ATTR(name) name, #name
// A row built with get and put is both readable and writable.
#define KD_RW(Interface, Property) MakeComProperty<Interface, &Interface::get_##Property, &Interface::put_##Property>()
// The null put makes Writable() false, so a writer lookup of this row fails with
// IVI_ERROR_IVI_ATTR_NOT_WRITABLE.
#define KD_R(Interface, Property) MakeComProperty<Interface, &Interface::get_##Property, nullptr>()

using Operation = IIviDriverOperation;
using Identity = IIviDriverIdentity;
using Acquisition = IIviScopeAcquisition;
using Channel = IIviScopeChannel;
using Trigger = IIviScopeTrigger;
using TriggerTv = IIviScopeTriggerTv;
using TriggerRunt = IIviScopeTriggerRunt;
using TriggerGlitch = IIviScopeTriggerGlitch;
using TriggerWidth = IIviScopeTriggerWidth;

// Rows must stay in ascending identifier order; the run building below subtracts each identifier
// from the run's first one and depends on it. A row without a quirk takes AttributeQuirk::None.
constexpr AttributeEntry kAttributeRows[] = {
    {KD_ATTR(IVI_ATTR_RANGE_CHECK), kDriver, KD_RW(Operation, RangeCheck)},
    {KD_ATTR(IVI_ATTR_QUERY_INSTRUMENT_STATUS), kDriver, KD_RW(Operation, QueryInstrumentStatus),
     AttributeQuirk::LateNullCheck},
    {KD_ATTR(IVI_ATTR_CACHE), kDriver, KD_RW(Operation, Cache)},
    {KD_ATTR(IVI_ATTR_SIMULATE), kDriver, KD_RW(Operation, Simulate)},
    {KD_ATTR(IVI_ATTR_RECORD_COERCIONS), kDriver, KD_RW(Operation, RecordCoercions)},
    {KD_ATTR(IVI_ATTR_DRIVER_SETUP), kDriver, KD_R(Operation, DriverSetup)},
    {KD_ATTR(IVI_ATTR_INTERCHANGE_CHECK), kDriver, KD_RW(Operation, InterchangeCheck)},
    {KD_ATTR(IVI_ATTR_CHANNEL_COUNT), kDriver, KD_R(IIviScopeChannels, Count)},
    {KD_ATTR(IVI_ATTR_SPECIFIC_DRIVER_PREFIX), AttributeTarget::Constant, ConstantText{"Keldarion"}},
    {KD_ATTR(IVI_ATTR_IO_RESOURCE_DESCRIPTOR), kDriver, KD_R(Operation, IoResourceDescriptor)},
    {KD_ATTR(IVI_ATTR_LOGICAL_NAME), kDriver, KD_R(Operation, LogicalName)},
    {KD_ATTR(IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS), kDriverOrNew, KD_R(Identity, SupportedInstrumentModels)},
    {KD_ATTR(IVI_ATTR_GROUP_CAPABILITIES), kDriverOrNew, KD_R(Identity, GroupCapabilities)},
    {KD_ATTR(IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION), kDriver, KD_R(Identity, InstrumentFirmwareRevision)},
    {KD_ATTR(IVI_ATTR_INSTRUMENT_MANUFACTURER), kDriver, KD_R(Identity, InstrumentManufacturer)},
    {KD_ATTR(IVI_ATTR_INSTRUMENT_MODEL), kDriver, KD_R(Identity, InstrumentModel)},
    {KD_ATTR(IVI_ATTR_SPECIFIC_DRIVER_VENDOR), kDriverOrNew, KD_R(Identity, Vendor)},
    {KD_ATTR(IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION), kDriverOrNew, KD_R(Identity, Description)},
    {KD_ATTR(IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION), kDriverOrNew,
     KD_R(Identity, SpecificationMajorVersion)},
    {KD_ATTR(IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION), kDriverOrNew,
     KD_R(Identity, SpecificationMinorVersion)},
    {KD_ATTR(IVI_ATTR_SPECIFIC_DRIVER_REVISION), kDriverOrNew, KD_R(Identity, Revision)},

    {KD_ATTR(IVISCOPE_ATTR_VERTICAL_RANGE), kChannel, KD_RW(Channel, Range)},
    {KD_ATTR(IVISCOPE_ATTR_VERTICAL_OFFSET), kChannel, KD_RW(Channel, Offset)},
    {KD_ATTR(IVISCOPE_ATTR_VERTICAL_COUPLING), kChannel, KD_RW(Channel, Coupling)},
    {KD_ATTR(IVISCOPE_ATTR_PROBE_ATTENUATION), kChannel, KD_RW(Channel, ProbeAttenuation)},
    {KD_ATTR(IVISCOPE_ATTR_CHANNEL_ENABLED), kChannel, KD_RW(Channel, Enabled)},
    {KD_ATTR(IVISCOPE_ATTR_MAX_INPUT_FREQUENCY), kChannel, KD_RW(Channel, InputFrequencyMax)},
    {KD_ATTR(IVISCOPE_ATTR_HORZ_TIME_PER_RECORD), kDriver, KD_RW(Acquisition, TimePerRecord)},
    {KD_ATTR(IVISCOPE_ATTR_HORZ_RECORD_LENGTH), kDriver, KD_R(Acquisition, RecordLength)},
    {KD_ATTR(IVISCOPE_ATTR_HORZ_MIN_NUM_PTS), kDriver, KD_RW(Acquisition, NumberOfPointsMin)},
    {KD_ATTR(IVISCOPE_ATTR_HORZ_SAMPLE_RATE), kDriver, KD_R(Acquisition, SampleRate)},
    {KD_ATTR(IVISCOPE_ATTR_TRIGGER_TYPE), kDriver, KD_RW(Trigger, Type)},
    {KD_ATTR(IVISCOPE_ATTR_TRIGGER_SOURCE), kDriver, KD_RW(Trigger, Source), AttributeQuirk::CopyResultIsStatus},
    {KD_ATTR(IVISCOPE_ATTR_TRIGGER_COUPLING), kDriver, KD_RW(Trigger, Coupling)},
    {KD_ATTR(IVISCOPE_ATTR_TRIGGER_HOLDOFF), kDriver, KD_RW(Trigger, Holdoff)},
    {KD_ATTR(IVISCOPE_ATTR_TRIGGER_LEVEL), kDriver, KD_RW(Trigger, Level)},
    {KD_ATTR(IVISCOPE_ATTR_TRIGGER_SLOPE), kDriver, KD_RW(IIviScopeTriggerEdge, Slope)},
    {KD_ATTR(IVISCOPE_ATTR_INTERPOLATION), kDriver, KD_RW(Acquisition, Interpolation)},
    {KD_ATTR(IVISCOPE_ATTR_ACQUISITION_TYPE), kDriver, KD_RW(Acquisition, Type)},
    {KD_ATTR(IVISCOPE_ATTR_TRIGGER_MODIFIER), kDriver, KD_RW(Trigger, Modifier)},
    {KD_ATTR(IVISCOPE_ATTR_INPUT_IMPEDANCE), kChannel, KD_RW(Channel, InputImpedance)},
    {KD_ATTR(IVISCOPE_ATTR_NUM_AVERAGES), kDriver, KD_RW(Acquisition, NumberOfAverages)},
    {KD_ATTR(IVISCOPE_ATTR_NUM_ENVELOPES), kDriver, KD_RW(Acquisition, NumberOfEnvelopes)},
    {KD_ATTR(IVISCOPE_ATTR_SAMPLE_MODE), kDriver, KD_R(Acquisition, SampleMode)},
    {KD_ATTR(IVISCOPE_ATTR_INITIATE_CONTINUOUS), kDriver, KD_RW(Trigger, Continuous)},
    {KD_ATTR(IVISCOPE_ATTR_PROBE_SENSE_VALUE), kChannel, KD_R(Channel, ProbeSense)},
    {KD_ATTR(IVISCOPE_ATTR_ACQUISITION_START_TIME), kDriver, KD_RW(Acquisition, StartTime)},
    {KD_ATTR(IVISCOPE_ATTR_TV_TRIGGER_SIGNAL_FORMAT), kDriver, KD_RW(TriggerTv, SignalFormat)},
    {KD_ATTR(IVISCOPE_ATTR_TV_TRIGGER_POLARITY), kDriver, KD_RW(TriggerTv, polarity)},
    {KD_ATTR(IVISCOPE_ATTR_TV_TRIGGER_EVENT), kDriver, KD_RW(TriggerTv, Event)},
    {KD_ATTR(IVISCOPE_ATTR_TV_TRIGGER_LINE_NUMBER), kDriver, KD_RW(TriggerTv, LineNumber)},
    {KD_ATTR(IVISCOPE_ATTR_RUNT_HIGH_THRESHOLD), kDriver, KD_RW(TriggerRunt, ThresholdHigh)},
    {KD_ATTR(IVISCOPE_ATTR_RUNT_LOW_THRESHOLD), kDriver, KD_RW(TriggerRunt, ThresholdLow)},
    {KD_ATTR(IVISCOPE_ATTR_RUNT_POLARITY), kDriver, KD_RW(TriggerRunt, polarity)},
    {KD_ATTR(IVISCOPE_ATTR_GLITCH_WIDTH), kDriver, KD_RW(TriggerGlitch, Width)},
    {KD_ATTR(IVISCOPE_ATTR_GLITCH_POLARITY), kDriver, KD_RW(TriggerGlitch, polarity)},
    {KD_ATTR(IVISCOPE_ATTR_GLITCH_CONDITION), kDriver, KD_RW(TriggerGlitch, condition)},
    {KD_ATTR(IVISCOPE_ATTR_WIDTH_LOW_THRESHOLD), kDriver, KD_RW(TriggerWidth, ThresholdLow)},
    {KD_ATTR(IVISCOPE_ATTR_WIDTH_HIGH_THRESHOLD), kDriver, KD_RW(TriggerWidth, ThresholdHigh)},
    {KD_ATTR(IVISCOPE_ATTR_WIDTH_POLARITY), kDriver, KD_RW(TriggerWidth, polarity)},
    {KD_ATTR(IVISCOPE_ATTR_WIDTH_CONDITION), kDriver, KD_RW(TriggerWidth, condition)},
    {KD_ATTR(IVISCOPE_ATTR_MEAS_HIGH_REF), kDriver, KD_RW(IIviScopeReferenceLevel, High)},
    {KD_ATTR(IVISCOPE_ATTR_MEAS_LOW_REF), kDriver, KD_RW(IIviScopeReferenceLevel, Low)},
    {KD_ATTR(IVISCOPE_ATTR_MEAS_MID_REF), kDriver, KD_RW(IIviScopeReferenceLevel, Mid)},
    {KD_ATTR(IVISCOPE_ATTR_AC_LINE_TRIGGER_SLOPE), kDriver, KD_RW(IIviScopeTriggerAcLine, Slope)},
};

#undef KD_ATTR
#undef KD_RW
#undef KD_R

// Adding or removing a row means changing this count and the 65 the header states.
static_assert(std::size(kAttributeRows) == 65);
// Ascending order allows equal identifiers; the constructor keeps the first of them.
static_assert(std::is_sorted(std::begin(kAttributeRows), std::end(kAttributeRows),
                             [](const AttributeEntry& a, const AttributeEntry& b) { return a.id < b.id; }));

}  // namespace

// A Constant row falls through to String, and no row ever reports Session, which is why the
// session functions can never find a row.
AttributeType AttributeEntry::Type() const {
  if (std::holds_alternative<ComProperty<LONG>>(access)) return AttributeType::Int32;
  if (std::holds_alternative<ComProperty<double>>(access)) return AttributeType::Real64;
  if (std::holds_alternative<ComProperty<VARIANT_BOOL>>(access)) return AttributeType::Boolean;
  return AttributeType::String;
}

// A Constant row counts as readable.
bool AttributeEntry::Readable() const {
  return AskProperty(true, [](const auto& property) { return property.get != nullptr; });
}

// A Constant row is never writable.
bool AttributeEntry::Writable() const {
  return AskProperty(false, [](const auto& property) { return property.put != nullptr; });
}

std::span<const AttributeEntry> AttributeRows() { return kAttributeRows; }

// Each row either extends the last run or starts a new one. For example, with a run at first = 100
// holding 4 places, identifier 1127 gives 1027 < 4 + 1024 and joins the run, which grows to 1028
// places, the gap left as zeros; identifier 1128 gives 1028 and starts a new run.
CIviCAttributeManager::CIviCAttributeManager(std::span<const AttributeEntry> rows) : rows_(rows) {
  access_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AttributeEntry& row = rows[i];
    // ViAttr is unsigned, so an identifier below the run's first would wrap to a huge offset and
    // start a new run.
    if (runs_.empty() || row.id - runs_.back().first >= runs_.back().places.size() + kMostGapInRun)
      runs_.push_back(Run{row.id, {}});
    std::vector<std::uint16_t>& places = runs_.back().places;
    const std::size_t offset = row.id - runs_.back().first;
    // Growing the run fills the offsets skipped over with 0, meaning no row.
    if (places.size() <= offset) places.resize(offset + 1, 0);
    // An identifier given twice keeps its first row.
    if (places[offset] == 0) places[offset] = static_cast<std::uint16_t>(i + 1);
    // One entry is pushed for every row, duplicates included, so index i in access_ always matches
    // index i in rows_.
    access_.push_back(Access{row.Type(), row.Readable(), row.Writable()});
  }
}

// The table is a static array, so it outlives the map as the manager requires.
CIviCAttributeMap::CIviCAttributeMap() : CIviCAttributeManager(kAttributeRows) {}

// Each lookup failure is recorded against its session through ReportStatus, and its code is
// returned.
ViStatus CIviCAttributeMap::ReportAttributeError(ViSession vi, ViStatus status) const {
  return ReportStatus(vi, status);
}

const CIviCAttributeMap& GetAttributeMap() {
  // The map is made the first time this is called, and later calls return the same one.
  static const LibraryStatic<CIviCAttributeMap> map;
  return map.get();
}

}  // namespace kd::capi
