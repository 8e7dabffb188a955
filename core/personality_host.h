// IPersonalityHost: a COM face of the driver object through which a client
// could switch the driver to another personality. This driver registers none.
#pragma once

#include "keldarion_ids.h"
#include "platform/windows.h"

struct IPersonalityHost : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ActivatePersonality(BSTR name) = 0;
};
KD_DECLARE_IID(IPersonalityHost, IID_IPersonalityHost);
