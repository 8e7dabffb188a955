// The type-library description file: the text form of a KdTypeLibDesc, read
// by LoadTypeLib for a path that is not a module (the ".tlb" file beside a
// module that registration falls back to).
//
// UTF-8 text, one statement per line; lines end with LF (a CR before it is
// ignored). Leading spaces are only for the reader. Empty lines and lines
// whose first non-space character is '#' are ignored. A statement is a
// keyword followed by fields separated by spaces: a word (no spaces), a
// "quoted string" (escapes \" and \\ only), or key=value with a word or a
// quoted string as the value. Keys may come in any order, each at most once.
//
//   typelib 1                           the first statement: format and version
//   library NAME GUID VERSION [lcid=N] [syskind=win16|win32|mac|win64]
//           [flags=N] [helpstring=TEXT] [helpfile=TEXT] [helpcontext=N]
//   import FILE GUID VERSION            imported libraries, numbered from 0
//   enum NAME GUID [flags=F] [helpstring=TEXT] [helpcontext=N]
//     const NAME VALUE
//   interface NAME GUID [base=REF] [baseslots=N] [flags=F]
//             [helpstring=TEXT] [helpcontext=N]
//     method|propget|propput|propputref NAME id=N [helpstring=TEXT] [helpcontext=N]
//       param in|out|inout|retval TYPE NAME
//   coclass NAME GUID [flags=F] [helpstring=TEXT] [helpcontext=N]
//     implements REF [default] [source] [restricted] [defaultvtable]
//
// `library` comes once, before everything but `typelib`. `const`, members
// and `implements` belong to the enum, interface or coclass above them;
// `param` to the member above it. Types keep the order of the file.
//
// - GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; VERSION: MAJOR.MINOR in
//   decimal; N: decimal or 0x hex, 32 bits; VALUE: as N, or a negative decimal.
// - F: a number, or names joined by '|': appobject, cancreate, licensed,
//   predeclid, hidden, control, dual, nonextensible, oleautomation,
//   restricted, aggregatable, replaceable, dispatchable, reversebind, proxy.
// - REF: NAME for a type of this library; IMPORT:NAME:GUID for a type of the
//   imported library number IMPORT (e.g. 1:IUnknown:{00000000-...-000000000046}).
// - TYPE: a base followed by one '*' per level of indirection (at most 16). Bases: short,
//   long, int, hyper, char, byte, unsigned_short, unsigned_long,
//   unsigned_int, float, double, CY, DATE, BSTR, VARIANT_BOOL, VARIANT,
//   SCODE, HRESULT, IUnknown, IDispatch, or a REF (a user-defined type).
//   IUnknown and IDispatch already stand for the interface pointer, as in
//   type libraries: IDL's "IUnknown**" is written "IUnknown*".
//
// Example:
//   typelib 1
//   library DemoLib {...} 1.2 lcid=0x409 helpstring="Demo 1.2 Type Library"
//   import "stdole2.tlb" {00020430-0000-0000-C000-000000000046} 2.0
//   interface IDemo {...} base=0:IUnknown:{00000000-0000-0000-C000-000000000046} flags=oleautomation
//     propget Count id=0x60010000 helpstring="Returns the count."
//       param retval long* Val
//   coclass Demo {...} flags=cancreate
//     implements IDemo default
#pragma once

#include <memory>
#include <string_view>

#include "description_source.h"

namespace kd::typelib {

// The description in `text`, or null when it does not follow the format.
// The description is not checked for consistency (see CheckDescription).
std::unique_ptr<DescriptionSource> ParseDescriptionText(std::string_view text);

}  // namespace kd::typelib
