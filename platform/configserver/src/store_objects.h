// The COM objects over a store's content. Each holds a reference to the
// content it came from, so it stays valid after the store is released or
// deserialized again.
#pragma once

#include <memory>

#include "iviconfig.h"
#include "store_model.h"

namespace kd::iviconfig {

using StorePtr = std::shared_ptr<const Store>;

// One object per item of a collection (or per reference). `item` must live in
// `*store`.
HRESULT NewItemObject(const StorePtr& store, const DriverSession& item, IIviDriverSession** out);
HRESULT NewItemObject(const StorePtr& store, const HardwareAsset& item, IIviHardwareAsset** out);
HRESULT NewItemObject(const StorePtr& store, const LogicalName& item, IIviLogicalName** out);
HRESULT NewItemObject(const StorePtr& store, const SoftwareModule& item, IIviSoftwareModule** out);
HRESULT NewItemObject(const StorePtr& store, const VirtualName& item, IIviVirtualName** out);
HRESULT NewItemObject(const StorePtr& store, const VirtualRange& item, IIviVirtualRange** out);
HRESULT NewItemObject(const StorePtr& store, const DataComponent& item, IIviDataComponent** out);
HRESULT NewItemObject(const StorePtr& store, const PhysicalName& item, IIviPhysicalName** out);

}  // namespace kd::iviconfig
