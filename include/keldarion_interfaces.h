// The driver's own COM interfaces. Their identifiers are fixed in
// keldarion_ids.h; their vtable orders are binary contract, like those of
// the IVI interfaces they sit beside.
#pragma once

#include "ivi/ivi_driver.h"
#include "keldarion_ids.h"
#include "platform/oleauto.h"
#include "platform/unknwn.h"

struct IKeldarionChannels;

// The channel object's own interface: it names the object and has no
// members; a client asks it for IIviScopeChannel or IIviScopeMeasurement.
struct IKeldarionChannel : IUnknown {};

// The driver's root: IIviDriver's six members, then the channel collection.
struct IKeldarion : IIviDriver {
  virtual HRESULT STDMETHODCALLTYPE get_Channels(IKeldarionChannels** val) = 0;
};

// The driver's channels by name and by 1-based index.
struct IKeldarionChannels : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(BSTR Name, IKeldarionChannel** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Name(LONG Index, BSTR* val) = 0;
};

KD_DECLARE_IID(IKeldarion, IID_IKeldarion);
KD_DECLARE_IID(IKeldarionChannels, IID_IKeldarionChannels);
KD_DECLARE_IID(IKeldarionChannel, IID_IKeldarionChannel);
