// The member table: every member of every COM interface of the driver
// object and of its channel objects, one row each, in vtable order. It is
// the one source of the interface parts (the thunks), the entry points,
// their call descriptors, the trace records, the error-information lists and
// what the type library says about the driver's own interfaces.
//
// KD_COM_INTERFACES(X) lists the interfaces:
//   X(Interface, Base, Object)
//   Base    the interface whose members come first in the vtable (IUnknown:
//           none); its rows are not repeated, they share its entry points
//   Object  Driver or Channel: whose entry points serve the members
//
// KD_COM_MEMBERS_<Interface>(X) lists the interface's own members:
//   X(Interface, Member, Check, Kind, Operation, Params...)
//   Check      Checked: the initialized check runs; Unchecked: it does not
//   Kind       Op: the driver or channel class's implementation operation
//              `Operation`, called with the COM arguments unchanged;
//              NotSupported: the same, where the operation is one of the
//              class's not-supported operations (message 9 with the call's
//              display name; several members may share one);
//              Com: the COM object's own operation `Operation` (the
//              sub-interface getters and the channel collections)
//   Operation  as the class names it: the member's own name, with the
//              interface name first where two interfaces of one object
//              give one name different behaviour
//   Params     (in|out, C++ type, name) in declared order. Outputs are
//              null-checked in that order; an output named val is reset
//              before the implementation runs.
#pragma once

// There are twenty-two interfaces: the driver object serves the first nineteen and the channel
// object serves the last three. Every Base here is IUnknown or an interface listed above it.
// IIviDriver is the Base of both IKeldarion and IIviScope, so both vtables open with the same six
// IIviDriver rows and reach the same entry points for them. IIviDriverIdentity opens in the same
// way with the three IIviComponentIdentity rows. Each name used here, Base included, needs a
// KD_COM_MEMBERS_ macro of the same name, which is why IUnknown has an empty one.
#define KD_COM_INTERFACES(X)                           \
  X(IIviDriver, IUnknown, Driver)                      \
  X(IKeldarion, IIviDriver, Driver)                    \
  X(IIviDriverOperation, IUnknown, Driver)             \
  X(IIviComponentIdentity, IUnknown, Driver)           \
  X(IIviDriverIdentity, IIviComponentIdentity, Driver) \
  X(IIviDriverUtility, IUnknown, Driver)               \
  X(IKeldarionChannels, IUnknown, Driver)              \
  X(IIviScope, IIviDriver, Driver)                     \
  X(IIviScopeAcquisition, IUnknown, Driver)            \
  X(IIviScopeMeasurements, IUnknown, Driver)           \
  X(IIviScopeChannels, IUnknown, Driver)               \
  X(IIviScopeReferenceLevel, IUnknown, Driver)         \
  X(IIviScopeTrigger, IUnknown, Driver)                \
  X(IIviScopeTriggerAcLine, IUnknown, Driver)          \
  X(IIviScopeTriggerEdge, IUnknown, Driver)            \
  X(IIviScopeTriggerGlitch, IUnknown, Driver)          \
  X(IIviScopeTriggerRunt, IUnknown, Driver)            \
  X(IIviScopeTriggerTv, IUnknown, Driver)              \
  X(IIviScopeTriggerWidth, IUnknown, Driver)           \
  X(IKeldarionChannel, IUnknown, Channel)              \
  X(IIviScopeMeasurement, IUnknown, Channel)           \
  X(IIviScopeChannel, IUnknown, Channel)

// This has no rows, because QueryInterface, AddRef and Release are not members of this table. An
// interface whose Base is IUnknown therefore contributes only its own rows, and the first of them
// comes right after those three members in its vtable.
#define KD_COM_MEMBERS_IUnknown(X)

// ---- Inherent interfaces and the driver's own -------------------------------------------

#define KD_COM_MEMBERS_IIviDriver(X)                                                                          \
  X(IIviDriver, get_DriverOperation, Unchecked, Com, GetPart, (out, IIviDriverOperation**, val))              \
  X(IIviDriver, get_Identity, Unchecked, Com, GetPart, (out, IIviDriverIdentity**, val))                      \
  X(IIviDriver, get_Utility, Unchecked, Com, GetPart, (out, IIviDriverUtility**, val))                        \
  X(IIviDriver, Initialize, Unchecked, Op, Initialize, (in, BSTR, ResourceName), (in, VARIANT_BOOL, IdQuery), \
    (in, VARIANT_BOOL, Reset), (in, BSTR, OptionString))                                                      \
  X(IIviDriver, get_Initialized, Unchecked, Op, get_Initialized, (out, VARIANT_BOOL*, val))                   \
  X(IIviDriver, Close, Checked, Op, Close)

// IKeldarion's vtable holds IIviDriver's six rows and then this one. Of those six, only Close is
// Checked. Initialize, get_Initialized and the three GetPart getters skip the initialized check,
// so a client can fetch the sub-interface parts before initializing, and the Checked members of
// those parts then run the check. get_Channels, also Unchecked, hands out the IKeldarionChannels
// part. Initialize has four inputs and no output, so no null check or reset applies to it.
#define KD_COM_MEMBERS_IKeldarion(X) \
  X(IKeldarion, get_Channels, Unchecked, Com, GetPart, (out, IKeldarionChannels**, val))

// There are twenty rows, all Checked and Op, and each calls the operation of its own name. Six
// settings come as get/put pairs (Cache, InterchangeCheck, QueryInstrumentStatus, RangeCheck,
// RecordCoercions, Simulate), while LogicalName, IoResourceDescriptor and DriverSetup are
// get-only. The put rows take val as an input, so they have no output to null-check or reset.
// GetNextInterchangeWarning and GetNextCoercionRecord have their BSTR val reset before their
// implementations run.
#define KD_COM_MEMBERS_IIviDriverOperation(X)                                                                  \
  X(IIviDriverOperation, get_LogicalName, Checked, Op, get_LogicalName, (out, BSTR*, val))                     \
  X(IIviDriverOperation, get_IoResourceDescriptor, Checked, Op, get_IoResourceDescriptor, (out, BSTR*, val))   \
  X(IIviDriverOperation, get_Cache, Checked, Op, get_Cache, (out, VARIANT_BOOL*, val))                         \
  X(IIviDriverOperation, put_Cache, Checked, Op, put_Cache, (in, VARIANT_BOOL, val))                           \
  X(IIviDriverOperation, get_InterchangeCheck, Checked, Op, get_InterchangeCheck, (out, VARIANT_BOOL*, val))   \
  X(IIviDriverOperation, put_InterchangeCheck, Checked, Op, put_InterchangeCheck, (in, VARIANT_BOOL, val))     \
  X(IIviDriverOperation, get_QueryInstrumentStatus, Checked, Op, get_QueryInstrumentStatus,                    \
    (out, VARIANT_BOOL*, val))                                                                                 \
  X(IIviDriverOperation, put_QueryInstrumentStatus, Checked, Op, put_QueryInstrumentStatus,                    \
    (in, VARIANT_BOOL, val))                                                                                   \
  X(IIviDriverOperation, get_RangeCheck, Checked, Op, get_RangeCheck, (out, VARIANT_BOOL*, val))               \
  X(IIviDriverOperation, put_RangeCheck, Checked, Op, put_RangeCheck, (in, VARIANT_BOOL, val))                 \
  X(IIviDriverOperation, get_RecordCoercions, Checked, Op, get_RecordCoercions, (out, VARIANT_BOOL*, val))     \
  X(IIviDriverOperation, put_RecordCoercions, Checked, Op, put_RecordCoercions, (in, VARIANT_BOOL, val))       \
  X(IIviDriverOperation, get_Simulate, Checked, Op, get_Simulate, (out, VARIANT_BOOL*, val))                   \
  X(IIviDriverOperation, put_Simulate, Checked, Op, put_Simulate, (in, VARIANT_BOOL, val))                     \
  X(IIviDriverOperation, get_DriverSetup, Checked, Op, get_DriverSetup, (out, BSTR*, val))                     \
  X(IIviDriverOperation, InvalidateAllAttributes, Checked, Op, InvalidateAllAttributes)                        \
  X(IIviDriverOperation, ClearInterchangeWarnings, Checked, Op, ClearInterchangeWarnings)                      \
  X(IIviDriverOperation, GetNextInterchangeWarning, Checked, Op, GetNextInterchangeWarning, (out, BSTR*, val)) \
  X(IIviDriverOperation, ResetInterchangeCheck, Checked, Op, ResetInterchangeCheck)                            \
  X(IIviDriverOperation, GetNextCoercionRecord, Checked, Op, GetNextCoercionRecord, (out, BSTR*, val))

// These are three Unchecked string getters, readable before initialization. As the Base of
// IIviDriverIdentity, they form the first three rows of that vtable and share its entry points.
// Changing a row here therefore changes both interfaces.
#define KD_COM_MEMBERS_IIviComponentIdentity(X)                                                \
  X(IIviComponentIdentity, get_Description, Unchecked, Op, get_Description, (out, BSTR*, val)) \
  X(IIviComponentIdentity, get_Revision, Unchecked, Op, get_Revision, (out, BSTR*, val))       \
  X(IIviComponentIdentity, get_Vendor, Unchecked, Op, get_Vendor, (out, BSTR*, val))

// There are eight own rows after the three inherited ones. The three instrument getters and
// get_GroupCapabilities are Checked. get_Identifier, get_SupportedInstrumentModels and the two
// specification-version getters are Unchecked, so together with the three inherited getters, seven
// of the eleven members skip the initialized check. The version getters return LONG and the rest
// return BSTR.
#define KD_COM_MEMBERS_IIviDriverIdentity(X)                                                                    \
  X(IIviDriverIdentity, get_InstrumentManufacturer, Checked, Op, get_InstrumentManufacturer, (out, BSTR*, val)) \
  X(IIviDriverIdentity, get_InstrumentModel, Checked, Op, get_InstrumentModel, (out, BSTR*, val))               \
  X(IIviDriverIdentity, get_InstrumentFirmwareRevision, Checked, Op, get_InstrumentFirmwareRevision,            \
    (out, BSTR*, val))                                                                                          \
  X(IIviDriverIdentity, get_Identifier, Unchecked, Op, get_Identifier, (out, BSTR*, val))                       \
  X(IIviDriverIdentity, get_SupportedInstrumentModels, Unchecked, Op, get_SupportedInstrumentModels,            \
    (out, BSTR*, val))                                                                                          \
  X(IIviDriverIdentity, get_SpecificationMajorVersion, Unchecked, Op, get_SpecificationMajorVersion,            \
    (out, LONG*, val))                                                                                          \
  X(IIviDriverIdentity, get_SpecificationMinorVersion, Unchecked, Op, get_SpecificationMinorVersion,            \
    (out, LONG*, val))                                                                                          \
  X(IIviDriverIdentity, get_GroupCapabilities, Checked, Op, get_GroupCapabilities, (out, BSTR*, val))

// There are seven rows, all Checked and Op. SelfTest and ErrorQuery each have two outputs, and
// neither output is named val, so both are null-checked in declared order and neither is reset.
// For example, SelfTest with a valid TestResult pointer and a null TestMessage passes the first
// check and is caught by the second, before the implementation runs.
#define KD_COM_MEMBERS_IIviDriverUtility(X)                                                                      \
  X(IIviDriverUtility, Reset, Checked, Op, Reset)                                                                \
  X(IIviDriverUtility, ResetWithDefaults, Checked, Op, ResetWithDefaults)                                        \
  X(IIviDriverUtility, Disable, Checked, Op, Disable)                                                            \
  X(IIviDriverUtility, SelfTest, Checked, Op, SelfTest, (out, LONG*, TestResult), (out, BSTR*, TestMessage))     \
  X(IIviDriverUtility, ErrorQuery, Checked, Op, ErrorQuery, (out, LONG*, ErrorCode), (out, BSTR*, ErrorMessage)) \
  X(IIviDriverUtility, LockObject, Checked, Op, LockObject)                                                      \
  X(IIviDriverUtility, UnlockObject, Checked, Op, UnlockObject)

// This is the driver object's channel collection, served by the COM object's ChannelCount,
// ChannelItem and ChannelName. IIviScopeMeasurements and IIviScopeChannels name the same three
// operations but list get_Item first, where this interface lists get_Count first. The rows follow
// each vtable, so neither list can be reordered to match the other. get_Item looks a channel up by
// BSTR Name and get_Name by LONG Index, and all three rows are Checked.
#define KD_COM_MEMBERS_IKeldarionChannels(X)                                                                    \
  X(IKeldarionChannels, get_Count, Checked, Com, ChannelCount, (out, LONG*, val))                               \
  X(IKeldarionChannels, get_Item, Checked, Com, ChannelItem, (in, BSTR, Name), (out, IKeldarionChannel**, val)) \
  X(IKeldarionChannels, get_Name, Checked, Com, ChannelName, (in, LONG, Index), (out, BSTR*, val))

// ---- IviScope: the driver object ------------------------------------------------------

#define KD_COM_MEMBERS_IIviScope(X)                                                                \
  X(IIviScope, get_Acquisition, Unchecked, Com, GetPart, (out, IIviScopeAcquisition**, val))       \
  X(IIviScope, get_Channels, Unchecked, Com, GetPart, (out, IIviScopeChannels**, val))             \
  X(IIviScope, get_Measurements, Unchecked, Com, GetPart, (out, IIviScopeMeasurements**, val))     \
  X(IIviScope, get_ReferenceLevel, Unchecked, Com, GetPart, (out, IIviScopeReferenceLevel**, val)) \
  X(IIviScope, get_Trigger, Unchecked, Com, GetPart, (out, IIviScopeTrigger**, val))

// IIviScope, above, adds five Unchecked GetPart getters after its six IIviDriver rows, and one of
// them hands out this part. This interface has eighteen Checked rows, seven of them NotSupported:
// the averages, envelopes and interpolation pairs, and get_SampleMode. get_Type and put_Type call
// IIviScopeAcquisition_get_Type and IIviScopeAcquisition_put_Type. That is because
// IIviScopeTrigger, on the same driver object, has a get_Type and put_Type that behave
// differently, and a plain get_Type would name one operation for both. Unlike the trigger rows,
// each get here comes before its put.
#define KD_COM_MEMBERS_IIviScopeAcquisition(X)                                                                    \
  X(IIviScopeAcquisition, ConfigureRecord, Checked, Op, ConfigureRecord, (in, double, TimePerRecord),             \
    (in, LONG, MinNumPts), (in, double, AcquisitionStartTime))                                                    \
  X(IIviScopeAcquisition, get_NumberOfAverages, Checked, NotSupported, get_NumberOfAverages, (out, LONG*, val))   \
  X(IIviScopeAcquisition, put_NumberOfAverages, Checked, NotSupported, put_NumberOfAverages, (in, LONG, val))     \
  X(IIviScopeAcquisition, get_NumberOfEnvelopes, Checked, NotSupported, get_NumberOfEnvelopes, (out, LONG*, val)) \
  X(IIviScopeAcquisition, put_NumberOfEnvelopes, Checked, NotSupported, put_NumberOfEnvelopes, (in, LONG, val))   \
  X(IIviScopeAcquisition, get_Interpolation, Checked, NotSupported, get_Interpolation, (out, LONG*, val))         \
  X(IIviScopeAcquisition, put_Interpolation, Checked, NotSupported, put_Interpolation, (in, LONG, val))           \
  X(IIviScopeAcquisition, get_RecordLength, Checked, Op, get_RecordLength, (out, LONG*, val))                     \
  X(IIviScopeAcquisition, get_SampleMode, Checked, NotSupported, get_SampleMode, (out, LONG*, val))               \
  X(IIviScopeAcquisition, get_SampleRate, Checked, Op, get_SampleRate, (out, double*, val))                       \
  X(IIviScopeAcquisition, get_Type, Checked, Op, IIviScopeAcquisition_get_Type, (out, LONG*, val))                \
  X(IIviScopeAcquisition, put_Type, Checked, Op, IIviScopeAcquisition_put_Type, (in, LONG, val))                  \
  X(IIviScopeAcquisition, get_NumberOfPointsMin, Checked, Op, get_NumberOfPointsMin, (out, LONG*, val))           \
  X(IIviScopeAcquisition, put_NumberOfPointsMin, Checked, Op, put_NumberOfPointsMin, (in, LONG, val))             \
  X(IIviScopeAcquisition, get_StartTime, Checked, Op, get_StartTime, (out, double*, val))                         \
  X(IIviScopeAcquisition, put_StartTime, Checked, Op, put_StartTime, (in, double, val))                           \
  X(IIviScopeAcquisition, get_TimePerRecord, Checked, Op, get_TimePerRecord, (out, double*, val))                 \
  X(IIviScopeAcquisition, put_TimePerRecord, Checked, Op, put_TimePerRecord, (in, double, val))

// There are eight rows. The first three are the channel collection again, backed by ChannelItem,
// ChannelCount and ChannelName, but here get_Item returns the channel object's
// IIviScopeMeasurement interface. Of the remaining five, AutoSetup is the only NotSupported one.
// IsWaveformElementInvalid takes a double Element and returns its answer in val, which is
// null-checked and reset before the implementation runs.
#define KD_COM_MEMBERS_IIviScopeMeasurements(X)                                                       \
  X(IIviScopeMeasurements, get_Item, Checked, Com, ChannelItem, (in, BSTR, Name),                     \
    (out, IIviScopeMeasurement**, val))                                                               \
  X(IIviScopeMeasurements, get_Count, Checked, Com, ChannelCount, (out, LONG*, val))                  \
  X(IIviScopeMeasurements, get_Name, Checked, Com, ChannelName, (in, LONG, Index), (out, BSTR*, val)) \
  X(IIviScopeMeasurements, Initiate, Checked, Op, Initiate)                                           \
  X(IIviScopeMeasurements, Abort, Checked, Op, Abort)                                                 \
  X(IIviScopeMeasurements, AutoSetup, Checked, NotSupported, AutoSetup)                               \
  X(IIviScopeMeasurements, Status, Checked, Op, Status, (out, LONG*, val))                            \
  X(IIviScopeMeasurements, IsWaveformElementInvalid, Checked, Op, IsWaveformElementInvalid,           \
    (in, double, Element), (out, VARIANT_BOOL*, val))

// This is the third view of the channel collection, on the same three COM operations, and its
// get_Item returns the channel object's IIviScopeChannel interface. Its order (Item, Count, Name)
// matches IIviScopeMeasurements but not IKeldarionChannels.
#define KD_COM_MEMBERS_IIviScopeChannels(X)                                                                   \
  X(IIviScopeChannels, get_Item, Checked, Com, ChannelItem, (in, BSTR, Name), (out, IIviScopeChannel**, val)) \
  X(IIviScopeChannels, get_Count, Checked, Com, ChannelCount, (out, LONG*, val))                              \
  X(IIviScopeChannels, get_Name, Checked, Com, ChannelName, (in, LONG, Index), (out, BSTR*, val))

// ---- IviScope: reference level and trigger ------------------------------------------------

#define KD_COM_MEMBERS_IIviScopeReferenceLevel(X)                                                                    \
  X(IIviScopeReferenceLevel, Configure, Checked, NotSupported, IIviScopeReferenceLevel_Configure, (in, double, Low), \
    (in, double, Mid), (in, double, High))                                                                           \
  X(IIviScopeReferenceLevel, get_High, Checked, NotSupported, get_High, (out, double*, val))                         \
  X(IIviScopeReferenceLevel, put_High, Checked, NotSupported, put_High, (in, double, val))                           \
  X(IIviScopeReferenceLevel, get_Low, Checked, NotSupported, get_Low, (out, double*, val))                           \
  X(IIviScopeReferenceLevel, put_Low, Checked, NotSupported, put_Low, (in, double, val))                             \
  X(IIviScopeReferenceLevel, get_Mid, Checked, NotSupported, get_Mid, (out, double*, val))                           \
  X(IIviScopeReferenceLevel, put_Mid, Checked, NotSupported, put_Mid, (in, double, val))

// There are twenty-one rows. Configure is called IIviScopeTrigger_Configure because
// IIviScopeReferenceLevel, also on the driver object, has a Configure of its own, and all seven of
// that interface's rows are NotSupported. Each trigger sub-interface's Configure is prefixed in
// the same way. Here put comes before get in every pair. The Continuous and Modifier pairs are
// NotSupported, and the six sub-part getters are Unchecked GetPart rows. get_Coupling keeps its
// plain name even though IIviScopeChannel has one too, because the channel class serves that one.
#define KD_COM_MEMBERS_IIviScopeTrigger(X)                                                                         \
  X(IIviScopeTrigger, Configure, Checked, Op, IIviScopeTrigger_Configure, (in, LONG, Type), (in, double, Holdoff)) \
  X(IIviScopeTrigger, put_Continuous, Checked, NotSupported, put_Continuous, (in, VARIANT_BOOL, val))              \
  X(IIviScopeTrigger, get_Continuous, Checked, NotSupported, get_Continuous, (out, VARIANT_BOOL*, val))            \
  X(IIviScopeTrigger, put_Coupling, Checked, Op, put_Coupling, (in, LONG, val))                                    \
  X(IIviScopeTrigger, get_Coupling, Checked, Op, get_Coupling, (out, LONG*, val))                                  \
  X(IIviScopeTrigger, put_Level, Checked, Op, put_Level, (in, double, val))                                        \
  X(IIviScopeTrigger, get_Level, Checked, Op, get_Level, (out, double*, val))                                      \
  X(IIviScopeTrigger, put_Modifier, Checked, NotSupported, put_Modifier, (in, LONG, val))                          \
  X(IIviScopeTrigger, get_Modifier, Checked, NotSupported, get_Modifier, (out, LONG*, val))                        \
  X(IIviScopeTrigger, put_Source, Checked, Op, put_Source, (in, BSTR, val))                                        \
  X(IIviScopeTrigger, get_Source, Checked, Op, get_Source, (out, BSTR*, val))                                      \
  X(IIviScopeTrigger, put_Holdoff, Checked, Op, put_Holdoff, (in, double, val))                                    \
  X(IIviScopeTrigger, get_Holdoff, Checked, Op, get_Holdoff, (out, double*, val))                                  \
  X(IIviScopeTrigger, put_Type, Checked, Op, IIviScopeTrigger_put_Type, (in, LONG, val))                           \
  X(IIviScopeTrigger, get_Type, Checked, Op, IIviScopeTrigger_get_Type, (out, LONG*, val))                         \
  X(IIviScopeTrigger, get_AcLine, Unchecked, Com, GetPart, (out, IIviScopeTriggerAcLine**, val))                   \
  X(IIviScopeTrigger, get_Edge, Unchecked, Com, GetPart, (out, IIviScopeTriggerEdge**, val))                       \
  X(IIviScopeTrigger, get_Glitch, Unchecked, Com, GetPart, (out, IIviScopeTriggerGlitch**, val))                   \
  X(IIviScopeTrigger, get_Runt, Unchecked, Com, GetPart, (out, IIviScopeTriggerRunt**, val))                       \
  X(IIviScopeTrigger, get_TV, Unchecked, Com, GetPart, (out, IIviScopeTriggerTv**, val))                           \
  X(IIviScopeTrigger, get_Width, Unchecked, Com, GetPart, (out, IIviScopeTriggerWidth**, val))

// Both AcLine rows are NotSupported, yet they are prefixed. IIviScopeTriggerEdge, on the same
// driver object, has put_Slope and get_Slope rows that are Op, so plain names would merge AcLine's
// not-supported Slope with Edge's implemented one.
#define KD_COM_MEMBERS_IIviScopeTriggerAcLine(X)                                                                 \
  X(IIviScopeTriggerAcLine, put_Slope, Checked, NotSupported, IIviScopeTriggerAcLine_put_Slope, (in, LONG, val)) \
  X(IIviScopeTriggerAcLine, get_Slope, Checked, NotSupported, IIviScopeTriggerAcLine_get_Slope, (out, LONG*, val))

// All three rows are Op. Configure takes the source as a BSTR, then level and slope, and reaches
// IIviScopeTriggerEdge_Configure; the Slope pair has its own prefixed operations.
#define KD_COM_MEMBERS_IIviScopeTriggerEdge(X)                                                        \
  X(IIviScopeTriggerEdge, Configure, Checked, Op, IIviScopeTriggerEdge_Configure, (in, BSTR, Source), \
    (in, double, Level), (in, LONG, Slope))                                                           \
  X(IIviScopeTriggerEdge, put_Slope, Checked, Op, IIviScopeTriggerEdge_put_Slope, (in, LONG, val))    \
  X(IIviScopeTriggerEdge, get_Slope, Checked, Op, IIviScopeTriggerEdge_get_Slope, (out, LONG*, val))

// All seven rows are NotSupported. The property rows use plain names that Runt, Tv and Width
// reuse, so put_polarity from Glitch, Runt, Tv and Width reaches one not-supported operation. Only
// the display name in message 9 tells those callers apart. Configure takes five inputs, ending
// with polarity and condition.
#define KD_COM_MEMBERS_IIviScopeTriggerGlitch(X)                                                                    \
  X(IIviScopeTriggerGlitch, Configure, Checked, NotSupported, IIviScopeTriggerGlitch_Configure, (in, BSTR, Source), \
    (in, double, Level),                                                                                            \
    (in, double, Width), (in, LONG, polarity), (in, LONG, condition))                                               \
  X(IIviScopeTriggerGlitch, put_condition, Checked, NotSupported, put_condition, (in, LONG, val))                   \
  X(IIviScopeTriggerGlitch, get_condition, Checked, NotSupported, get_condition, (out, LONG*, val))                 \
  X(IIviScopeTriggerGlitch, put_polarity, Checked, NotSupported, put_polarity, (in, LONG, val))                     \
  X(IIviScopeTriggerGlitch, get_polarity, Checked, NotSupported, get_polarity, (out, LONG*, val))                   \
  X(IIviScopeTriggerGlitch, put_Width, Checked, NotSupported, put_Width, (in, double, val))                         \
  X(IIviScopeTriggerGlitch, get_Width, Checked, NotSupported, get_Width, (out, double*, val))

// Configure is Op while the six property rows are NotSupported, so on this interface the runt
// thresholds and polarity reach an implementation only through Configure. The threshold rows share
// their not-supported operations with IIviScopeTriggerWidth's rows of the same names.
#define KD_COM_MEMBERS_IIviScopeTriggerRunt(X)                                                              \
  X(IIviScopeTriggerRunt, Configure, Checked, Op, IIviScopeTriggerRunt_Configure, (in, BSTR, Source),       \
    (in, double, ThresholdLow), (in, double, ThresholdHigh), (in, LONG, polarity))                          \
  X(IIviScopeTriggerRunt, put_polarity, Checked, NotSupported, put_polarity, (in, LONG, val))               \
  X(IIviScopeTriggerRunt, get_polarity, Checked, NotSupported, get_polarity, (out, LONG*, val))             \
  X(IIviScopeTriggerRunt, put_ThresholdHigh, Checked, NotSupported, put_ThresholdHigh, (in, double, val))   \
  X(IIviScopeTriggerRunt, get_ThresholdHigh, Checked, NotSupported, get_ThresholdHigh, (out, double*, val)) \
  X(IIviScopeTriggerRunt, put_ThresholdLow, Checked, NotSupported, put_ThresholdLow, (in, double, val))     \
  X(IIviScopeTriggerRunt, get_ThresholdLow, Checked, NotSupported, get_ThresholdLow, (out, double*, val))

// This follows the same pattern as Runt. Configure, taking source, signal format, event and
// polarity, is Op. All eight property rows are NotSupported, and polarity shares its operation
// with the other trigger parts.
#define KD_COM_MEMBERS_IIviScopeTriggerTv(X)                                                        \
  X(IIviScopeTriggerTv, Configure, Checked, Op, IIviScopeTriggerTv_Configure, (in, BSTR, Source),   \
    (in, LONG, SignalFormat), (in, LONG, Event), (in, LONG, polarity))                              \
  X(IIviScopeTriggerTv, put_LineNumber, Checked, NotSupported, put_LineNumber, (in, LONG, val))     \
  X(IIviScopeTriggerTv, get_LineNumber, Checked, NotSupported, get_LineNumber, (out, LONG*, val))   \
  X(IIviScopeTriggerTv, put_Event, Checked, NotSupported, put_Event, (in, LONG, val))               \
  X(IIviScopeTriggerTv, get_Event, Checked, NotSupported, get_Event, (out, LONG*, val))             \
  X(IIviScopeTriggerTv, put_polarity, Checked, NotSupported, put_polarity, (in, LONG, val))         \
  X(IIviScopeTriggerTv, get_polarity, Checked, NotSupported, get_polarity, (out, LONG*, val))       \
  X(IIviScopeTriggerTv, put_SignalFormat, Checked, NotSupported, put_SignalFormat, (in, LONG, val)) \
  X(IIviScopeTriggerTv, get_SignalFormat, Checked, NotSupported, get_SignalFormat, (out, LONG*, val))

// Configure takes six inputs and is Op. The eight property rows are NotSupported and share their
// operations by name: condition with IIviScopeTriggerGlitch, the thresholds with
// IIviScopeTriggerRunt, and polarity with Glitch, Runt and Tv.
#define KD_COM_MEMBERS_IIviScopeTriggerWidth(X)                                                            \
  X(IIviScopeTriggerWidth, Configure, Checked, Op, IIviScopeTriggerWidth_Configure, (in, BSTR, Source),    \
    (in, double, Level), (in, double, ThresholdLow), (in, double, ThresholdHigh), (in, LONG, polarity),    \
    (in, LONG, condition))                                                                                 \
  X(IIviScopeTriggerWidth, put_condition, Checked, NotSupported, put_condition, (in, LONG, val))           \
  X(IIviScopeTriggerWidth, get_condition, Checked, NotSupported, get_condition, (out, LONG*, val))         \
  X(IIviScopeTriggerWidth, put_polarity, Checked, NotSupported, put_polarity, (in, LONG, val))             \
  X(IIviScopeTriggerWidth, get_polarity, Checked, NotSupported, get_polarity, (out, LONG*, val))           \
  X(IIviScopeTriggerWidth, put_ThresholdLow, Checked, NotSupported, put_ThresholdLow, (in, double, val))   \
  X(IIviScopeTriggerWidth, get_ThresholdLow, Checked, NotSupported, get_ThresholdLow, (out, double*, val)) \
  X(IIviScopeTriggerWidth, put_ThresholdHigh, Checked, NotSupported, put_ThresholdHigh, (in, double, val)) \
  X(IIviScopeTriggerWidth, get_ThresholdHigh, Checked, NotSupported, get_ThresholdHigh, (out, double*, val))

// ---- IviScope: the channel object -------------------------------------------------------

#define KD_COM_MEMBERS_IKeldarionChannel(X)

// IKeldarionChannel, above, has no rows of its own and has IUnknown as Base, so its vtable holds
// only IUnknown's members. The channel class serves these six rows, and FetchWaveformMeasurement
// and FetchWaveformMinMax are NotSupported. No output here is named val, so none is reset, but
// each is null-checked in declared order. For example, ReadWaveformMinMax checks MinWaveform,
// MaxWaveform, InitialX and XIncrement, skipping the input MaxTimeMilliseconds.
#define KD_COM_MEMBERS_IIviScopeMeasurement(X)                                                                  \
  X(IIviScopeMeasurement, FetchWaveform, Checked, Op, FetchWaveform, (out, SAFEARRAY**, WaveformArray),         \
    (out, double*, InitialX), (out, double*, XIncrement))                                                       \
  X(IIviScopeMeasurement, FetchWaveformMeasurement, Checked, NotSupported, FetchWaveformMeasurement,            \
    (in, LONG, MeasFunction), (out, double*, Measurement))                                                      \
  X(IIviScopeMeasurement, FetchWaveformMinMax, Checked, NotSupported, FetchWaveformMinMax,                      \
    (out, SAFEARRAY**, MinWaveform), (out, SAFEARRAY**, MaxWaveform), (out, double*, InitialX),                 \
    (out, double*, XIncrement))                                                                                 \
  X(IIviScopeMeasurement, ReadWaveform, Checked, Op, ReadWaveform, (in, LONG, MaxTimeMilliseconds),             \
    (out, SAFEARRAY**, WaveformArray), (out, double*, InitialX), (out, double*, XIncrement))                    \
  X(IIviScopeMeasurement, ReadWaveformMeasurement, Checked, Op, ReadWaveformMeasurement,                        \
    (in, LONG, MeasFunction), (in, LONG, MaxTimeMilliseconds), (out, double*, Measurement))                     \
  X(IIviScopeMeasurement, ReadWaveformMinMax, Checked, Op, ReadWaveformMinMax, (in, LONG, MaxTimeMilliseconds), \
    (out, SAFEARRAY**, MinWaveform), (out, SAFEARRAY**, MaxWaveform), (out, double*, InitialX),                 \
    (out, double*, XIncrement))

// The channel class serves these seventeen rows, and get_ProbeSense is the only NotSupported one.
// Configure and get_Coupling keep plain operation names even though driver-object interfaces have
// members with these names. That works because another class serves the driver's members and the
// driver's Configure operations are all prefixed; no other channel interface has a Configure.
// Configure takes range, offset, coupling, probe attenuation and enabled, in that order.
#define KD_COM_MEMBERS_IIviScopeChannel(X)                                                            \
  X(IIviScopeChannel, Configure, Checked, Op, Configure, (in, double, Range), (in, double, Offset),   \
    (in, LONG, Coupling), (in, double, ProbeAttenuation), (in, VARIANT_BOOL, Enabled))                \
  X(IIviScopeChannel, ConfigureCharacteristics, Checked, Op, ConfigureCharacteristics,                \
    (in, double, InputImpedance), (in, double, InputFrequencyMax))                                    \
  X(IIviScopeChannel, get_ProbeSense, Checked, NotSupported, get_ProbeSense, (out, double*, val))     \
  X(IIviScopeChannel, get_Coupling, Checked, Op, get_Coupling, (out, LONG*, val))                     \
  X(IIviScopeChannel, put_Coupling, Checked, Op, put_Coupling, (in, LONG, val))                       \
  X(IIviScopeChannel, get_Enabled, Checked, Op, get_Enabled, (out, VARIANT_BOOL*, val))               \
  X(IIviScopeChannel, put_Enabled, Checked, Op, put_Enabled, (in, VARIANT_BOOL, val))                 \
  X(IIviScopeChannel, get_InputFrequencyMax, Checked, Op, get_InputFrequencyMax, (out, double*, val)) \
  X(IIviScopeChannel, put_InputFrequencyMax, Checked, Op, put_InputFrequencyMax, (in, double, val))   \
  X(IIviScopeChannel, get_InputImpedance, Checked, Op, get_InputImpedance, (out, double*, val))       \
  X(IIviScopeChannel, put_InputImpedance, Checked, Op, put_InputImpedance, (in, double, val))         \
  X(IIviScopeChannel, get_Offset, Checked, Op, get_Offset, (out, double*, val))                       \
  X(IIviScopeChannel, put_Offset, Checked, Op, put_Offset, (in, double, val))                         \
  X(IIviScopeChannel, get_ProbeAttenuation, Checked, Op, get_ProbeAttenuation, (out, double*, val))   \
  X(IIviScopeChannel, put_ProbeAttenuation, Checked, Op, put_ProbeAttenuation, (in, double, val))     \
  X(IIviScopeChannel, get_Range, Checked, Op, get_Range, (out, double*, val))                         \
  X(IIviScopeChannel, put_Range, Checked, Op, put_Range, (in, double, val))
