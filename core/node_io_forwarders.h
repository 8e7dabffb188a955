// The node's I/O forwarders that are one session call: X(Name, (node
// parameters), (session arguments)). Each gets the node's I/O session and
// calls its operation of the same name with the arguments given, the ones
// the node form leaves out filled in: END and flush-read true.
#pragma once

// Each entry's second list becomes the node method's parameters, and its third becomes the session
// call's arguments, so the third list must follow the session method's parameter order. The
// query-number and byte-read forms insert true before timeout. The byte-write forms insert nullptr
// and true. WriteStringCstrChecked appears twice, once with two parameters and once with three,
// which gives the node two overloads; the two-parameter one passes true for flushEnd. Both
// WriteBytes forms receive written unchanged, while the SAFEARRAY byte writes pass nullptr in that
// place.
#define KD_NODE_IO_FORWARDERS(X)                                                                                    \
  X(Clear, (), ())                                                                                                  \
  X(SetTimeout, (LONG milliseconds), (milliseconds))                                                                \
  X(GetTimeout, (LONG* milliseconds), (milliseconds))                                                               \
  X(QueryNumberUI1Checked, (std::u16string_view command, BYTE& value, LONG timeout),                                \
    (command, value, true, timeout))                                                                                \
  X(QueryNumberI2Checked, (std::u16string_view command, SHORT& value, LONG timeout),                                \
    (command, value, true, timeout))                                                                                \
  X(QueryNumberI4Checked, (std::u16string_view command, LONG& value, LONG timeout),                                 \
    (command, value, true, timeout))                                                                                \
  X(QueryNumberR4Checked, (std::u16string_view command, float& value, LONG timeout),                                \
    (command, value, true, timeout))                                                                                \
  X(QueryNumberR8Checked, (std::u16string_view command, double& value, LONG timeout),                               \
    (command, value, true, timeout))                                                                                \
  X(ReadBytesSafeArrayChecked, (SAFEARRAY** ppsa, LONG count, LONG timeout), (ppsa, count, true, timeout))          \
  X(ReadBytesChecked, (BYTE* pBuf, LONG count, LONG* read, LONG timeout), (pBuf, count, read, true, timeout))       \
  X(WriteBytesSafeArrayChecked, (SAFEARRAY* psa, LONG count, LONG timeout), (psa, count, nullptr, true, timeout))   \
  X(WriteStringCstrChecked, (std::u16string_view text, LONG timeout), (text, true, timeout))                        \
  X(WriteBytesChecked, (const BYTE* pBuf, LONG count, LONG* written, LONG timeout),                                 \
    (pBuf, count, written, true, timeout))                                                                          \
  X(WriteBytesSafeArray, (SAFEARRAY* psa, LONG count, LONG timeout), (psa, count, nullptr, true, timeout))          \
  X(WriteStringCstr, (std::u16string_view text, LONG timeout), (text, true, timeout))                               \
  X(WriteBytes, (const BYTE* pBuf, LONG count, LONG* written, LONG timeout), (pBuf, count, written, true, timeout)) \
  X(WriteStringCstrChecked, (std::u16string_view text, bool flushEnd, LONG timeout), (text, flushEnd, timeout))     \
  X(WriteNumberUI1Checked, (BYTE value, bool flushEnd, LONG timeout), (value, flushEnd, timeout))                   \
  X(WriteNumberI4Checked, (LONG value, bool flushEnd, LONG timeout), (value, flushEnd, timeout))                    \
  X(WriteNumberR8Checked, (double value, bool flushEnd, LONG timeout), (value, flushEnd, timeout))                  \
  X(WriteListSafeArrayChecked, (SAFEARRAY* psa, std::u16string_view separator, bool flushEnd, LONG timeout),        \
    (psa, separator, flushEnd, timeout))                                                                            \
  X(WriteListUI1Checked,                                                                                            \
    (const BYTE* values, LONG count, std::u16string_view separator, bool flushEnd, LONG timeout),                   \
    (values, count, separator, flushEnd, timeout))                                                                  \
  X(WriteListI4Checked,                                                                                             \
    (const LONG* values, LONG count, std::u16string_view separator, bool flushEnd, LONG timeout),                   \
    (values, count, separator, flushEnd, timeout))                                                                  \
  X(WriteListR8Checked,                                                                                             \
    (const double* values, LONG count, std::u16string_view separator, bool flushEnd, LONG timeout),                 \
    (values, count, separator, flushEnd, timeout))                                                                  \
  X(WriteCmdIEEEBlockSafeArrayChecked, (std::u16string_view command, SAFEARRAY* psa, bool flushEnd, LONG timeout),  \
    (command, psa, flushEnd, timeout))                                                                              \
  X(WriteCmdIEEEBlockUI1Checked,                                                                                    \
    (std::u16string_view command, const BYTE* values, LONG count, bool flushEnd, LONG timeout),                     \
    (command, values, count, flushEnd, timeout))                                                                    \
  X(WriteCmdIEEEBlockI2Checked,                                                                                     \
    (std::u16string_view command, const SHORT* values, LONG count, bool flushEnd, LONG timeout),                    \
    (command, values, count, flushEnd, timeout))                                                                    \
  X(WriteCmdIEEEBlockI4Checked,                                                                                     \
    (std::u16string_view command, const LONG* values, LONG count, bool flushEnd, LONG timeout),                     \
    (command, values, count, flushEnd, timeout))                                                                    \
  X(WriteCmdIEEEBlockR8Checked,                                                                                     \
    (std::u16string_view command, const double* values, LONG count, bool flushEnd, LONG timeout),                   \
    (command, values, count, flushEnd, timeout))                                                                    \
  X(ReadStringBstrChecked, (BSTR* pbstrResult, LONG timeout), (pbstrResult, timeout))                               \
  X(ReadStringCstrChecked, (std::u16string& result, LONG timeout), (result, timeout))                               \
  X(ReadNumberUI1Checked, (BYTE& value, bool flushRead, LONG timeout), (value, flushRead, timeout))                 \
  X(ReadNumberI4Checked, (LONG& value, bool flushRead, LONG timeout), (value, flushRead, timeout))                  \
  X(ReadNumberR8Checked, (double& value, bool flushRead, LONG timeout), (value, flushRead, timeout))                \
  X(ReadListBstrChecked,                                                                                            \
    (BSTR* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),                       \
    (values, maxCount, count, separators, timeout))                                                                 \
  X(ReadListUI1Checked,                                                                                             \
    (BYTE* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),                       \
    (values, maxCount, count, separators, timeout))                                                                 \
  X(ReadListI4Checked,                                                                                              \
    (LONG* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),                       \
    (values, maxCount, count, separators, timeout))                                                                 \
  X(ReadListR8Checked,                                                                                              \
    (double* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout),                     \
    (values, maxCount, count, separators, timeout))                                                                 \
  X(ReadIEEEBlockUI1Checked,                                                                                        \
    (BYTE* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout),                     \
    (values, maxCount, count, seekToBlock, flushRead, timeout))                                                     \
  X(ReadIEEEBlockI4Checked,                                                                                         \
    (LONG* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout),                     \
    (values, maxCount, count, seekToBlock, flushRead, timeout))                                                     \
  X(ReadIEEEBlockR8Checked,                                                                                         \
    (double* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout),                   \
    (values, maxCount, count, seekToBlock, flushRead, timeout))                                                     \
  X(FlushWrite, (bool sendEnd, LONG timeout), (sendEnd, timeout))                                                   \
  X(FlushRead, (LONG timeout), (timeout))

// The element types of the prefixed number queries and the formatted number
// queries: X(Type, C type).
#define KD_NODE_IO_NUMBER_TYPES(X) X(UI1, BYTE) X(I2, SHORT) X(I4, LONG) X(R4, float) X(R8, double)
