// A second process for the activation tests: joins an apartment, finds the
// test server's class by its version-independent ProgID and creates it from
// the registry file named by KELDARION_REGISTRY. The exit code names the step
// that failed (0: all went well).
#include <cstdio>

#include "platform/combase.h"
#include "platform/comptr.h"
#include "test_server.h"

int main() {
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 1;
  int result = 0;
  {
    CLSID clsid{};
    ComPtr<IKdTestCounter> counter;
    LONG live = 0;
    if (CLSIDFromProgID(kKdTestServerIndependentProgId, &clsid) != S_OK) {
      result = 2;
    } else if (clsid != CLSID_KdTestServer) {
      result = 3;
    } else if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKdTestCounter,
                                             counter.ReleaseAndGetVoidAddressOf());
               hr != S_OK) {
      std::fprintf(stderr, "CoCreateInstance: 0x%08X\n", static_cast<unsigned>(hr));
      result = 4;
    } else if (counter->LiveObjects(&live) != S_OK || live != 1) {
      result = 5;
    }
  }
  CoUninitialize();
  return result;
}
