// The typed members of IIoSession and the composites built from them, as one
// table. Each row is a base member: X(Kind, Type, (parameters), (arguments),
// check), the member being Write<Kind><Type> or Read<Kind><Type>; `check`
// is the condition under which its Checked form runs the instrument status
// check after a success (the flush flag, or true for always).
//
// From each row the naming rule makes the composites:
//   <Verb><Kind><Type>Checked  the base member, then the status check;
//   WriteCmd<Kind><Type>       (Number, List, IEEEBlock writes) the command
//                              without END, then the base member, so both
//                              leave in one message;
//   WriteCmd<Kind><Type>Checked  the command, then the Checked member;
//   Query<Kind><Type>          (String, Number, List reads) the command with
//                              END, then the base member;
//   Query<Kind><Type>Checked   the command, then the Checked member.
// Every form stops at the first failing step and returns its result, else
// the result of its last step.
#pragma once

// Removes one pair of parentheses from a row's parameter list so that the list can follow another
// parameter. For example, KD_IO_EXPAND (BYTE c, LONG timeout) becomes BYTE c, LONG timeout. The
// Cmd and Query declarations use it to put the command parameter first.
#define KD_IO_EXPAND(...) __VA_ARGS__

// ---- Writes ----------------------------------------------------------------------

#define KD_IO_WRITE_BYTES_ROWS(X)                                                               \
  X(Bytes, SafeArray, (SAFEARRAY* psa, LONG count, LONG* written, bool flushEnd, LONG timeout), \
    (psa, count, written, flushEnd, timeout), flushEnd)                                         \
  X(Bytes, , (const BYTE* pBuf, LONG count, LONG* written, bool flushEnd, LONG timeout),        \
    (pBuf, count, written, flushEnd, timeout), flushEnd)                                        \
  X(Byte, , (BYTE c, bool flushEnd, LONG timeout), (c, flushEnd, timeout), flushEnd)

// Three spellings of the same text: a NUL-terminated wide pointer, a BSTR and a
// std::u16string_view. Like the byte rows, these rows are expanded only into Write and
// WriteChecked members, so no WriteCmd form exists for them. Each row's check is its flushEnd
// flag.
#define KD_IO_WRITE_STRING_ROWS(X)                                                                      \
  X(String, Psz, (const WCHAR* text, bool flushEnd, LONG timeout), (text, flushEnd, timeout), flushEnd) \
  X(String, Bstr, (BSTR text, bool flushEnd, LONG timeout), (text, flushEnd, timeout), flushEnd)        \
  X(String, Cstr, (std::u16string_view text, bool flushEnd, LONG timeout), (text, flushEnd, timeout), flushEnd)

// One row per numeric type, with the Type field as the suffix of each member name. X(Number, I4,
// ...) gives WriteNumberI4, WriteNumberI4Checked, WriteCmdNumberI4 and WriteCmdNumberI4Checked,
// all taking the LONG by value. The Checked forms run the status check only when flushEnd was set.
#define KD_IO_WRITE_NUMBER_ROWS(X)                                                                \
  X(Number, UI1, (BYTE value, bool flushEnd, LONG timeout), (value, flushEnd, timeout), flushEnd) \
  X(Number, I2, (SHORT value, bool flushEnd, LONG timeout), (value, flushEnd, timeout), flushEnd) \
  X(Number, I4, (LONG value, bool flushEnd, LONG timeout), (value, flushEnd, timeout), flushEnd)  \
  X(Number, R4, (float value, bool flushEnd, LONG timeout), (value, flushEnd, timeout), flushEnd) \
  X(Number, R8, (double value, bool flushEnd, LONG timeout), (value, flushEnd, timeout), flushEnd)

// The SafeArray row takes no count argument, while each pointer row passes its element count in
// count. Every row takes the separator as a std::u16string_view. The write side has no BSTR row
// for lists, unlike the read list rows.
#define KD_IO_WRITE_LIST_ROWS(X)                                                                              \
  X(List, SafeArray, (SAFEARRAY* psa, std::u16string_view separator, bool flushEnd, LONG timeout),            \
    (psa, separator, flushEnd, timeout), flushEnd)                                                            \
  X(List, UI1, (const BYTE* values, LONG count, std::u16string_view separator, bool flushEnd, LONG timeout),  \
    (values, count, separator, flushEnd, timeout), flushEnd)                                                  \
  X(List, I2, (const SHORT* values, LONG count, std::u16string_view separator, bool flushEnd, LONG timeout),  \
    (values, count, separator, flushEnd, timeout), flushEnd)                                                  \
  X(List, I4, (const LONG* values, LONG count, std::u16string_view separator, bool flushEnd, LONG timeout),   \
    (values, count, separator, flushEnd, timeout), flushEnd)                                                  \
  X(List, R4, (const float* values, LONG count, std::u16string_view separator, bool flushEnd, LONG timeout),  \
    (values, count, separator, flushEnd, timeout), flushEnd)                                                  \
  X(List, R8, (const double* values, LONG count, std::u16string_view separator, bool flushEnd, LONG timeout), \
    (values, count, separator, flushEnd, timeout), flushEnd)

// The same element types as the list rows, but with no separator. The SafeArray row takes the
// array alone, and each pointer row takes a count. All six rows produce the four write forms, with
// the check tied to flushEnd.
#define KD_IO_WRITE_BLOCK_ROWS(X)                                                                            \
  X(IEEEBlock, SafeArray, (SAFEARRAY* psa, bool flushEnd, LONG timeout), (psa, flushEnd, timeout), flushEnd) \
  X(IEEEBlock, UI1, (const BYTE* values, LONG count, bool flushEnd, LONG timeout),                           \
    (values, count, flushEnd, timeout), flushEnd)                                                            \
  X(IEEEBlock, I2, (const SHORT* values, LONG count, bool flushEnd, LONG timeout),                           \
    (values, count, flushEnd, timeout), flushEnd)                                                            \
  X(IEEEBlock, I4, (const LONG* values, LONG count, bool flushEnd, LONG timeout),                            \
    (values, count, flushEnd, timeout), flushEnd)                                                            \
  X(IEEEBlock, R4, (const float* values, LONG count, bool flushEnd, LONG timeout),                           \
    (values, count, flushEnd, timeout), flushEnd)                                                            \
  X(IEEEBlock, R8, (const double* values, LONG count, bool flushEnd, LONG timeout),                          \
    (values, count, flushEnd, timeout), flushEnd)

// ---- Reads -----------------------------------------------------------------------

// ReadByte (and ReadByteChecked, after a check that succeeded) stores 0 and
// returns S_IO_END_NO_CHAR when the response has ended with no byte left
// for it.
#define KD_IO_READ_BYTES_ROWS(X)                                                    \
  X(Bytes, SafeArray, (SAFEARRAY** ppsa, LONG count, bool flushRead, LONG timeout), \
    (ppsa, count, flushRead, timeout), flushRead)                                   \
  X(Bytes, , (BYTE* pBuf, LONG count, LONG* read, bool flushRead, LONG timeout),    \
    (pBuf, count, read, flushRead, timeout), flushRead)                             \
  X(Byte, , (BYTE* c, LONG timeout), (c, timeout), true)

// Reads of text take no flush flag, so their check argument is true and their Checked forms always
// check after a success. Only BSTR and std::u16string results exist here, with no Psz row as on
// the write side. Each row yields Read, ReadChecked, Query and QueryChecked members.
#define KD_IO_READ_STRING_ROWS(X)                                                  \
  X(String, Bstr, (BSTR* pbstrResult, LONG timeout), (pbstrResult, timeout), true) \
  X(String, Cstr, (std::u16string& result, LONG timeout), (result, timeout), true)

// Each value comes back through a reference of the row's type. Both the Read and the Query members
// are made from these rows. Their Checked forms check only when flushRead was set.
#define KD_IO_READ_NUMBER_ROWS(X)                                                                     \
  X(Number, UI1, (BYTE& value, bool flushRead, LONG timeout), (value, flushRead, timeout), flushRead) \
  X(Number, I2, (SHORT& value, bool flushRead, LONG timeout), (value, flushRead, timeout), flushRead) \
  X(Number, I4, (LONG& value, bool flushRead, LONG timeout), (value, flushRead, timeout), flushRead)  \
  X(Number, R4, (float& value, bool flushRead, LONG timeout), (value, flushRead, timeout), flushRead) \
  X(Number, R8, (double& value, bool flushRead, LONG timeout), (value, flushRead, timeout), flushRead)

// None of these rows takes a flush flag, so every list read checks after a success. The SafeArray
// row takes an element-type code (an IoElementType value) in place of a count. The pointer rows
// take maxCount and a count pointer. Here separators is a set of characters, where the write rows
// take a single separator.
#define KD_IO_READ_LIST_ROWS(X)                                                                              \
  X(List, SafeArray, (SAFEARRAY** ppsaData, LONG elementType, std::u16string_view separators, LONG timeout), \
    (ppsaData, elementType, separators, timeout), true)                                                      \
  X(List, Bstr, (BSTR* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),    \
    (values, maxCount, count, separators, timeout), true)                                                    \
  X(List, UI1, (BYTE* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),     \
    (values, maxCount, count, separators, timeout), true)                                                    \
  X(List, I2, (SHORT* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),     \
    (values, maxCount, count, separators, timeout), true)                                                    \
  X(List, I4, (LONG* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),      \
    (values, maxCount, count, separators, timeout), true)                                                    \
  X(List, R4, (float* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),     \
    (values, maxCount, count, separators, timeout), true)                                                    \
  X(List, R8, (double* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),    \
    (values, maxCount, count, separators, timeout), true)

// R4 and R8 check after every success, whatever their flushRead.
#define KD_IO_READ_BLOCK_ROWS(X)                                                                  \
  X(IEEEBlock, SafeArray,                                                                         \
    (SAFEARRAY** ppsaData, LONG elementType, bool seekToBlock, bool flushRead, LONG timeout),     \
    (ppsaData, elementType, seekToBlock, flushRead, timeout), flushRead)                          \
  X(IEEEBlock, UI1,                                                                               \
    (BYTE* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout),   \
    (values, maxCount, count, seekToBlock, flushRead, timeout), flushRead)                        \
  X(IEEEBlock, I2,                                                                                \
    (SHORT* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout),  \
    (values, maxCount, count, seekToBlock, flushRead, timeout), flushRead)                        \
  X(IEEEBlock, I4,                                                                                \
    (LONG* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout),   \
    (values, maxCount, count, seekToBlock, flushRead, timeout), flushRead)                        \
  X(IEEEBlock, R4,                                                                                \
    (float* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout),  \
    (values, maxCount, count, seekToBlock, flushRead, timeout), true)                             \
  X(IEEEBlock, R8,                                                                                \
    (double* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout), \
    (values, maxCount, count, seekToBlock, flushRead, timeout), true)

// ---- Declarations, in the order of the interface's slots -------------------------
//
// KD_IO_MEMBER_TAIL is "= 0" in the interface and "override" in CIoSession.

#define KD_IO_DECLARE_WRITE(Kind, Type, params, args, check) virtual HRESULT Write##Kind##Type params KD_IO_MEMBER_TAIL;
// args and check are unused by every declaration macro, since a declaration needs only the name
// and the parameters. With the empty Type of a byte row, the name is simply WriteBytesChecked or
// WriteByteChecked.
#define KD_IO_DECLARE_WRITE_CHECKED(Kind, Type, params, args, check) \
  virtual HRESULT Write##Kind##Type##Checked params KD_IO_MEMBER_TAIL;
// The command parameter goes first and the row's parameters follow, unwrapped by KD_IO_EXPAND. For
// the R8 number row this gives WriteCmdNumberR8(std::u16string_view cmd, double value, bool
// flushEnd, LONG timeout), followed by = 0 or override.
#define KD_IO_DECLARE_WRITE_CMD(Kind, Type, params, args, check) \
  virtual HRESULT WriteCmd##Kind##Type(std::u16string_view cmd, KD_IO_EXPAND params) KD_IO_MEMBER_TAIL;
// Same parameter list as WriteCmd with Checked appended to the name, so a caller picks the
// checking form by name rather than by an extra argument.
#define KD_IO_DECLARE_WRITE_CMD_CHECKED(Kind, Type, params, args, check) \
  virtual HRESULT WriteCmd##Kind##Type##Checked(std::u16string_view cmd, KD_IO_EXPAND params) KD_IO_MEMBER_TAIL;
// Read members keep the row's parameters unchanged. With the empty Type of the Bytes and Byte read
// rows, the names are ReadBytes and ReadByte.
#define KD_IO_DECLARE_READ(Kind, Type, params, args, check) virtual HRESULT Read##Kind##Type params KD_IO_MEMBER_TAIL;
// Identical parameters to the plain Read member; only the name differs.
#define KD_IO_DECLARE_READ_CHECKED(Kind, Type, params, args, check) \
  virtual HRESULT Read##Kind##Type##Checked params KD_IO_MEMBER_TAIL;
// Query members take the command first, like WriteCmd. They are generated only from the string,
// number and list read rows, so block and byte reads have no Query form.
#define KD_IO_DECLARE_QUERY(Kind, Type, params, args, check) \
  virtual HRESULT Query##Kind##Type(std::u16string_view cmd, KD_IO_EXPAND params) KD_IO_MEMBER_TAIL;
// The order in which the typed-members list expands rows and macros fixes each member's slot.
// Queries and plain reads and writes put Checked before plain. Number, List and IEEEBlock writes
// go WriteCmd…Checked, Write…Checked, WriteCmd, Write. Adding, removing or moving a row or an
// expansion shifts every later slot; the 154 members fill slots 41 to 194 exactly.
#define KD_IO_DECLARE_QUERY_CHECKED(Kind, Type, params, args, check) \
  virtual HRESULT Query##Kind##Type##Checked(std::u16string_view cmd, KD_IO_EXPAND params) KD_IO_MEMBER_TAIL;

// Slots 41 to 194.
#define KD_IO_DECLARE_TYPED_MEMBERS                                                                             \
  KD_IO_READ_STRING_ROWS(KD_IO_DECLARE_QUERY_CHECKED) KD_IO_READ_STRING_ROWS(KD_IO_DECLARE_QUERY)               \
  KD_IO_READ_NUMBER_ROWS(KD_IO_DECLARE_QUERY_CHECKED) KD_IO_READ_NUMBER_ROWS(KD_IO_DECLARE_QUERY)               \
  KD_IO_READ_LIST_ROWS(KD_IO_DECLARE_QUERY_CHECKED) KD_IO_READ_LIST_ROWS(KD_IO_DECLARE_QUERY)                   \
  KD_IO_WRITE_BYTES_ROWS(KD_IO_DECLARE_WRITE_CHECKED) KD_IO_WRITE_BYTES_ROWS(KD_IO_DECLARE_WRITE)               \
  KD_IO_WRITE_STRING_ROWS(KD_IO_DECLARE_WRITE_CHECKED) KD_IO_WRITE_STRING_ROWS(KD_IO_DECLARE_WRITE)             \
  KD_IO_WRITE_NUMBER_ROWS(KD_IO_DECLARE_WRITE_CMD_CHECKED) KD_IO_WRITE_NUMBER_ROWS(KD_IO_DECLARE_WRITE_CHECKED) \
  KD_IO_WRITE_NUMBER_ROWS(KD_IO_DECLARE_WRITE_CMD) KD_IO_WRITE_NUMBER_ROWS(KD_IO_DECLARE_WRITE)                 \
  KD_IO_WRITE_LIST_ROWS(KD_IO_DECLARE_WRITE_CMD_CHECKED) KD_IO_WRITE_LIST_ROWS(KD_IO_DECLARE_WRITE_CHECKED)     \
  KD_IO_WRITE_LIST_ROWS(KD_IO_DECLARE_WRITE_CMD) KD_IO_WRITE_LIST_ROWS(KD_IO_DECLARE_WRITE)                     \
  KD_IO_WRITE_BLOCK_ROWS(KD_IO_DECLARE_WRITE_CMD_CHECKED) KD_IO_WRITE_BLOCK_ROWS(KD_IO_DECLARE_WRITE_CHECKED)   \
  KD_IO_WRITE_BLOCK_ROWS(KD_IO_DECLARE_WRITE_CMD) KD_IO_WRITE_BLOCK_ROWS(KD_IO_DECLARE_WRITE)                   \
  KD_IO_READ_BYTES_ROWS(KD_IO_DECLARE_READ_CHECKED) KD_IO_READ_BYTES_ROWS(KD_IO_DECLARE_READ)                   \
  KD_IO_READ_STRING_ROWS(KD_IO_DECLARE_READ_CHECKED) KD_IO_READ_STRING_ROWS(KD_IO_DECLARE_READ)                 \
  KD_IO_READ_NUMBER_ROWS(KD_IO_DECLARE_READ_CHECKED) KD_IO_READ_NUMBER_ROWS(KD_IO_DECLARE_READ)                 \
  KD_IO_READ_LIST_ROWS(KD_IO_DECLARE_READ_CHECKED) KD_IO_READ_LIST_ROWS(KD_IO_DECLARE_READ)                     \
  KD_IO_READ_BLOCK_ROWS(KD_IO_DECLARE_READ_CHECKED) KD_IO_READ_BLOCK_ROWS(KD_IO_DECLARE_READ)
