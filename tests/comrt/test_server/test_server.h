// The test COM server: one creatable class with a custom interface that
// counts the server's live objects. Shared by the server and its tests.
#pragma once

#include "platform/unknwn.h"

inline constexpr CLSID CLSID_KdTestServer{
    0x40666B14, 0x33D9, 0x439C, {0xA3, 0xDF, 0xA3, 0x7C, 0xCC, 0x26, 0x68, 0x86}};
inline constexpr IID IID_IKdTestCounter{
    0x9E4E0542, 0xB733, 0x43F0, {0xAE, 0xBB, 0x9E, 0x05, 0xA0, 0x0B, 0xC5, 0xD3}};
// The category the server's class registers as implementing.
inline constexpr GUID CATID_KdTestServers{
    0x57E13D31, 0xEC4C, 0x4F9D, {0x9C, 0x64, 0x7A, 0x51, 0x53, 0x3F, 0xDA, 0x1F}};

inline constexpr char16_t kKdTestServerProgId[] = u"Keldarion.TestServer.1";
inline constexpr char16_t kKdTestServerIndependentProgId[] = u"Keldarion.TestServer";

struct IKdTestCounter : IUnknown {
  // Objects of the server alive now, across all of its clients.
  virtual HRESULT STDMETHODCALLTYPE LiveObjects(LONG* count) = 0;
};
KD_DECLARE_IID(IKdTestCounter, IID_IKdTestCounter);
