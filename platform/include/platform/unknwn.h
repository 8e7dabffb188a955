// IUnknown and IClassFactory: the two interfaces every COM object and class
// object answers. Interfaces are structs of pure virtual functions with no
// virtual destructor, so their vtables have the COM layout.
#pragma once

#include "platform/wintypes.h"

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

// Maps an interface type to its identifier, so that templates such as
// ComPtr::As can ask for the right interface. Each interface header
// specializes it with KD_DECLARE_IID.
template <class T>
struct KdIidOf;

#define KD_DECLARE_IID(Interface, iid_constant)       \
  template <>                                          \
  struct KdIidOf<Interface> {                          \
    static constexpr const IID& value = iid_constant;  \
  }

KD_DECLARE_IID(IUnknown, IID_IUnknown);
KD_DECLARE_IID(IClassFactory, IID_IClassFactory);

template <class T>
inline constexpr const IID& kd_uuidof = KdIidOf<T>::value;
