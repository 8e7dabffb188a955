// The test type library as a description file: the same library that
// typelib_test_module.cpp publishes, and the base library it imports.
#pragma once

#include <string_view>

namespace kd::test {

// Registration tests load this text from a file and register it. The number before each base or
// implements name matches the position, counted from 0, of its import line in every use here: 0 is
// stdole2 and 1 is the base library. ITestRoot's baseslots=9 is IUnknown's 3 slots plus IKdBase's
// 6 own members. The help string, version 1.2 and lcid 0x409 are what the registration tests
// expect to find written under the library key.
inline constexpr std::string_view kTestLibraryText = R"(typelib 1
# The same library as the test module's.
library KdTestLib {6E0B5A40-1C3D-4E7F-9A21-3B5C7D9E1F01} 1.2 lcid=0x409 syskind=win32 helpstring="Keldarion Test 1.2 Type Library" helpfile="KdTest.chm" helpcontext=1
import "stdole2.tlb" {00020430-0000-0000-C000-000000000046} 2.0
import "KdBaseTypeLib.tlb" {6E0B5A50-1C3D-4E7F-9A21-3B5C7D9E1F01} 1.0

enum TestErrorCodesEnum {6E0B5A41-1C3D-4E7F-9A21-3B5C7D9E1F01} helpcontext=3
  const E_TEST_IO_GENERAL 0x80044214
  const E_TEST_IO_TIMEOUT 0x80044215
  const E_TEST_SMALL -7

interface ITestRoot {6E0B5A42-1C3D-4E7F-9A21-3B5C7D9E1F01} flags=oleautomation base=1:IKdBase:{6E0B5A51-1C3D-4E7F-9A21-3B5C7D9E1F01} baseslots=9 helpstring="ITestRoot interface." helpcontext=2
  propget Channels id=0x60020000 helpstring="Pointer to the ITestChannels interface." helpcontext=7
    param retval ITestChannels** Val

interface ITestChannels {6E0B5A43-1C3D-4E7F-9A21-3B5C7D9E1F01} flags=oleautomation helpcontext=6 base=0:IUnknown:{00000000-0000-0000-C000-000000000046}
  propget Count id=0x60010000 helpstring="Returns the number of Channels." helpcontext=6
    param retval long* Val
  propget Item id=0x60010001 helpstring="Pointer to a channel." helpcontext=6
    param in BSTR Name
    param retval IUnknown* Val
  propget Name id=0x60010002 helpstring="Returns the Channel name for a given index." helpcontext=6
    param in long Index
    param retval BSTR* Val
  method Reset id=0x60010003
    param inout double* Level

coclass TestDriver {6E0B5A44-1C3D-4E7F-9A21-3B5C7D9E1F01} flags=cancreate helpcontext=4
  implements ITestRoot default
  implements 1:IKdBase:{6E0B5A51-1C3D-4E7F-9A21-3B5C7D9E1F01}
  implements ITestChannels
)";

// The imported library: IKdBase with six members of its own.
inline constexpr std::string_view kBaseLibraryText = R"(typelib 1
library KdBaseLib {6E0B5A50-1C3D-4E7F-9A21-3B5C7D9E1F01} 1.0 lcid=0 helpstring="Base Library"
import "stdole2.tlb" {00020430-0000-0000-C000-000000000046} 2.0
interface IKdBase {6E0B5A51-1C3D-4E7F-9A21-3B5C7D9E1F01} flags=oleautomation|dual base=0:IUnknown:{00000000-0000-0000-C000-000000000046}
  method Initialize id=0x60010000
    param in BSTR ResourceName
    param in VARIANT_BOOL IdQuery
    param in VARIANT_BOOL Reset
    param in BSTR OptionString
  method Close id=0x60010001
  propget DriverOperation id=0x60010002
    param retval IUnknown* Val
  propget Identity id=0x60010003
    param retval IUnknown* Val
  propget Initialized id=0x60010004
    param retval VARIANT_BOOL* Val
  propget Utility id=0x60010005
    param retval IUnknown* Val
)";

}  // namespace kd::test
