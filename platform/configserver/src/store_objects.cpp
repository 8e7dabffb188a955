/*
 * Exposes the items of a shared, read-only Store as COM objects. Each object holds a StorePtr to
 * the content together with a reference to its own item, and holding the pointer keeps the
 * referenced item alive. Getters that follow a reference (session to asset or module, logical name
 * to session) look up the stored index in that same store and hand out a new object through
 * NewItemObject. Collection getters pass an item's vector with the store pointer to
 * HandOutCollection. Data components get a class chosen by their type tag.
 */
#include "store_objects.h"

#include "collection.h"
#include "com_values.h"
#include "module_lifetime.h"

namespace kd::iviconfig {
namespace {

// An object over one item of the content.
template <class Data>
class ItemView {
 protected:
  // The data argument must be an element inside *store. Holding store_ keeps that element's
  // storage alive for the whole life of the object, and the pointee is const through this pointer.
  ItemView(StorePtr store, const Data& data) : store_(std::move(store)), data_(data) {}
  StorePtr store_;
  // This is a reference, not a copy, so every object over the same item reads the very same data.
  const Data& data_;
};

// Lets each NewItemObject overload name only the object class, because Interface and Data are
// deduced from the arguments.
template <class Object, class Interface, class Data>
HRESULT HandOutView(const StorePtr& store, const Data& data, Interface** out) {
  return HandOut<Object>(out, store, data);
}

// A driver session's view. Its hardware asset and software module are optional references held as
// indices, and each is resolved only when asked for.
class DriverSessionObject final
    : public ServerObject<DriverSessionObject, IIviDriverSession>,
      private ItemView<DriverSession> {
 public:
  DriverSessionObject(StorePtr store, const DriverSession& data) : ItemView(std::move(store), data) {}

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return CopyText(data_.name, name); }
  HRESULT STDMETHODCALLTYPE get_VirtualNames(IIviVirtualNameCollection** names) override {
    // The collection is built over the session's own vector and shares this object's store
    // pointer.
    return HandOutCollection<IIviVirtualName>(store_, data_.virtualNames, names);
  }
  HRESULT STDMETHODCALLTYPE get_HardwareAsset(IIviHardwareAsset** asset) override {
    // The out slot is cleared before the lookup, so the no-reference case below leaves a null
    // pointer behind.
    if (!asset) return E_POINTER;
    *asset = nullptr;
    // A session without a hardware asset is not an error: it returns S_OK with *asset left null.
    if (!data_.hardwareAsset) return S_OK;
    // The index points into the hardwareAssets of the same store, so index 2 yields an object over
    // the third asset, sharing store_.
    return NewItemObject(store_, store_->hardwareAssets[*data_.hardwareAsset], asset);
  }
  // Model flags are plain bool, and CopyFlag fills the VARIANT_BOOL out-parameter from them.
  HRESULT STDMETHODCALLTYPE get_Cache(VARIANT_BOOL* value) override { return CopyFlag(data_.cache, value); }
  HRESULT STDMETHODCALLTYPE get_InterchangeCheck(VARIANT_BOOL* value) override {
    return CopyFlag(data_.interchangeCheck, value);
  }
  HRESULT STDMETHODCALLTYPE get_QueryInstrStatus(VARIANT_BOOL* value) override {
    return CopyFlag(data_.queryInstrStatus, value);
  }
  HRESULT STDMETHODCALLTYPE get_RangeCheck(VARIANT_BOOL* value) override {
    return CopyFlag(data_.rangeCheck, value);
  }
  HRESULT STDMETHODCALLTYPE get_RecordCoercions(VARIANT_BOOL* value) override {
    return CopyFlag(data_.recordCoercions, value);
  }
  HRESULT STDMETHODCALLTYPE get_Simulate(VARIANT_BOOL* value) override { return CopyFlag(data_.simulate, value); }
  HRESULT STDMETHODCALLTYPE get_DriverSetup(BSTR* setup) override { return CopyText(data_.driverSetup, setup); }
  HRESULT STDMETHODCALLTYPE get_DataComponents(IIviDataComponentCollection** components) override {
    return HandOutCollection<IIviDataComponent>(store_, data_.dataComponents, components);
  }
  HRESULT STDMETHODCALLTYPE get_SoftwareModule(IIviSoftwareModule** module) override {
    if (!module) return E_POINTER;
    *module = nullptr;
    // This works like get_HardwareAsset: a missing module gives S_OK and a null *module.
    if (!data_.softwareModule) return S_OK;
    // The index points into softwareModules of the same store.
    return NewItemObject(store_, store_->softwareModules[*data_.softwareModule], module);
  }
};

class HardwareAssetObject final
    : public ServerObject<HardwareAssetObject, IIviHardwareAsset>,
      private ItemView<HardwareAsset> {
 public:
  HardwareAssetObject(StorePtr store, const HardwareAsset& data) : ItemView(std::move(store), data) {}

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return CopyText(data_.name, name); }
  HRESULT STDMETHODCALLTYPE get_IOResourceDescriptor(BSTR* descriptor) override {
    return CopyText(data_.ioResourceDescriptor, descriptor);
  }
};

class LogicalNameObject final : public ServerObject<LogicalNameObject, IIviLogicalName>,
                                private ItemView<LogicalName> {
 public:
  LogicalNameObject(StorePtr store, const LogicalName& data) : ItemView(std::move(store), data) {}

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return CopyText(data_.name, name); }
  // A logical name always carries a session index, since the field is not optional, so there is no
  // null-result case here.
  HRESULT STDMETHODCALLTYPE get_Session(IIviDriverSession** session) override {
    if (!session) return E_POINTER;
    // The session object shares store_, so it stays valid even after this logical name object is
    // released.
    return NewItemObject(store_, store_->driverSessions[data_.session], session);
  }
};

class SoftwareModuleObject final
    : public ServerObject<SoftwareModuleObject, IIviSoftwareModule>,
      private ItemView<SoftwareModule> {
 public:
  SoftwareModuleObject(StorePtr store, const SoftwareModule& data) : ItemView(std::move(store), data) {}

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return CopyText(data_.name, name); }
  HRESULT STDMETHODCALLTYPE get_DataComponents(IIviDataComponentCollection** components) override {
    return HandOutCollection<IIviDataComponent>(store_, data_.dataComponents, components);
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalNames(IIviPhysicalNameCollection** names) override {
    return HandOutCollection<IIviPhysicalName>(store_, data_.physicalNames, names);
  }
};

class PhysicalNameObject final
    : public ServerObject<PhysicalNameObject, IIviPhysicalName>,
      private ItemView<PhysicalName> {
 public:
  PhysicalNameObject(StorePtr store, const PhysicalName& data) : ItemView(std::move(store), data) {}

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return CopyText(data_.name, name); }
  HRESULT STDMETHODCALLTYPE get_RCName(BSTR* name) override { return CopyText(data_.rcName, name); }
};

class VirtualNameObject final : public ServerObject<VirtualNameObject, IIviVirtualName>,
                                private ItemView<VirtualName> {
 public:
  VirtualNameObject(StorePtr store, const VirtualName& data) : ItemView(std::move(store), data) {}

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return CopyText(data_.name, name); }
  HRESULT STDMETHODCALLTYPE get_MapTo(BSTR* target) override { return CopyText(data_.mapTo, target); }
  HRESULT STDMETHODCALLTYPE get_VirtualRanges(IIviVirtualRangeCollection** ranges) override {
    // Each virtual range is handed out as its own object over the element inside data_.ranges.
    return HandOutCollection<IIviVirtualRange>(store_, data_.ranges, ranges);
  }
};

class VirtualRangeObject final
    : public ServerObject<VirtualRangeObject, IIviVirtualRange>,
      private ItemView<VirtualRange> {
 public:
  VirtualRangeObject(StorePtr store, const VirtualRange& data) : ItemView(std::move(store), data) {}

  // The range values are LONG in the model and are passed through CopyValue unchanged in type.
  HRESULT STDMETHODCALLTYPE get_Min(LONG* value) override { return CopyValue(data_.min, value); }
  HRESULT STDMETHODCALLTYPE get_Max(LONG* value) override { return CopyValue(data_.max, value); }
  HRESULT STDMETHODCALLTYPE get_StartingPhysicalIndex(LONG* value) override {
    return CopyValue(data_.startingPhysicalIndex, value);
  }
};

// ---- Data components: one class per typed face ------------------------------------
std::u16string_view TypeName(DataComponentType type) {
  // Gives the text that get_Type reports. ApiReference is spelled "APIReference" here, unlike the
  // enumerator.
  switch (type) {
    case DataComponentType::Boolean:
      return u"Boolean";
    case DataComponentType::Integer:
      return u"Integer";
    case DataComponentType::Real:
      return u"Real";
    case DataComponentType::String:
      return u"String";
    case DataComponentType::Structure:
      return u"Structure";
    case DataComponentType::ApiReference:
      return u"APIReference";
  }
  // Reached only for a value outside the enumerators, which then reports an empty type name.
  return u"";
}

// Each typed face derives from IIviDataComponent and answers for it too.
template <class Derived, class Face>
class DataComponentObject : public ServerObject<Derived, Chain<Face, IIviDataComponent>>,
                            protected ItemView<DataComponent> {
 public:
  // Every typed component class inherits this constructor through its using-declaration, so none
  // declares its own.
  DataComponentObject(StorePtr store, const DataComponent& data) : ItemView(std::move(store), data) {}

  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return CopyText(data_.name, name); }
  // The type text comes from the stored tag, not from the object's class, so a Boolean component
  // reports "Boolean".
  HRESULT STDMETHODCALLTYPE get_Type(BSTR* type) override { return CopyText(TypeName(data_.type), type); }
};

// A component without a typed face (APIReference).
class PlainComponent final : public DataComponentObject<PlainComponent, IIviDataComponent> {
 public:
  using DataComponentObject::DataComponentObject;
};

// Created only for items tagged Boolean, and its get_Value reads booleanValue alone.
class BooleanComponent final : public DataComponentObject<BooleanComponent, IIviBoolean> {
 public:
  using DataComponentObject::DataComponentObject;
  HRESULT STDMETHODCALLTYPE get_Value(VARIANT_BOOL* value) override {
    return CopyFlag(data_.booleanValue, value);
  }
};

class IntegerComponent final : public DataComponentObject<IntegerComponent, IIviInteger> {
 public:
  using DataComponentObject::DataComponentObject;
  // Only integerValue is meaningful for an Integer item. The other value fields keep their
  // defaults.
  HRESULT STDMETHODCALLTYPE get_Value(LONG* value) override { return CopyValue(data_.integerValue, value); }
};

class RealComponent final : public DataComponentObject<RealComponent, IIviReal> {
 public:
  using DataComponentObject::DataComponentObject;
  HRESULT STDMETHODCALLTYPE get_Value(double* value) override { return CopyValue(data_.realValue, value); }
};

class StringComponent final : public DataComponentObject<StringComponent, IIviString> {
 public:
  using DataComponentObject::DataComponentObject;
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) override { return CopyText(data_.stringValue, value); }
};

// Created only for items tagged Structure, the one type whose components vector is filled.
class StructureComponent final
    : public DataComponentObject<StructureComponent, IIviStructure> {
 public:
  using DataComponentObject::DataComponentObject;
  HRESULT STDMETHODCALLTYPE get_DataComponents(IIviDataComponentCollection** components) override {
    // The nested components go out as another collection over the same store. Its elements are
    // DataComponents again, so each one goes through the same choice of class by type.
    return HandOutCollection<IIviDataComponent>(store_, data_.components, components);
  }
};

}  // namespace

// Each overload here only selects the object class. The store pointer passed along is what keeps
// item valid after the call.
HRESULT NewItemObject(const StorePtr& store, const DriverSession& item, IIviDriverSession** out) {
  return HandOutView<DriverSessionObject>(store, item, out);
}
HRESULT NewItemObject(const StorePtr& store, const HardwareAsset& item, IIviHardwareAsset** out) {
  return HandOutView<HardwareAssetObject>(store, item, out);
}
HRESULT NewItemObject(const StorePtr& store, const LogicalName& item, IIviLogicalName** out) {
  return HandOutView<LogicalNameObject>(store, item, out);
}
HRESULT NewItemObject(const StorePtr& store, const SoftwareModule& item, IIviSoftwareModule** out) {
  return HandOutView<SoftwareModuleObject>(store, item, out);
}
HRESULT NewItemObject(const StorePtr& store, const VirtualName& item, IIviVirtualName** out) {
  return HandOutView<VirtualNameObject>(store, item, out);
}
HRESULT NewItemObject(const StorePtr& store, const VirtualRange& item, IIviVirtualRange** out) {
  return HandOutView<VirtualRangeObject>(store, item, out);
}
HRESULT NewItemObject(const StorePtr& store, const PhysicalName& item, IIviPhysicalName** out) {
  return HandOutView<PhysicalNameObject>(store, item, out);
}

HRESULT NewItemObject(const StorePtr& store, const DataComponent& item, IIviDataComponent** out) {
  // The class follows the stored tag. An Integer item becomes an IntegerComponent, whose get_Value
  // reads integerValue.
  switch (item.type) {
    case DataComponentType::Boolean:
      return HandOutView<BooleanComponent>(store, item, out);
    case DataComponentType::Integer:
      return HandOutView<IntegerComponent>(store, item, out);
    case DataComponentType::Real:
      return HandOutView<RealComponent>(store, item, out);
    case DataComponentType::String:
      return HandOutView<StringComponent>(store, item, out);
    case DataComponentType::Structure:
      return HandOutView<StructureComponent>(store, item, out);
    // ApiReference has no typed face, so it leaves the switch and takes the plain class below.
    case DataComponentType::ApiReference:
      break;
  }
  // This is also reached by any tag outside the enumerators. The object answers only for
  // IIviDataComponent, with Name and Type but no Value.
  return HandOutView<PlainComponent>(store, item, out);
}

}  // namespace kd::iviconfig
