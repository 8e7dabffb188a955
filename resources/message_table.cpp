// The module's message table: the driver's error and warning texts by
// message id, language 1033. The error reporter fixes each id's HRESULT and
// help context; the inserts are %1 to %3.
#include "platform/message.h"

namespace {

// The fixed prefix, the text and CRLF are all u"" literals, so adjacent-literal concatenation
// joins them into one UTF-16 literal per entry.
#define KD_MESSAGE(id, text) {id, u"Keldarion: " text u"\r\n"}

// Ids ascend in table order, and 0x2E has no entry. Placeholders such as %1 are positional inserts
// supplied when a message is formatted.
constexpr KdMessageEntry kEntries[] = {
    KD_MESSAGE(0x01, u"Success."),
    KD_MESSAGE(0x02, u"Unrecoverable failure."),
    KD_MESSAGE(0x03, u"Instrument error detected.  Use ErrorQuery() to determine error(s)."),
    KD_MESSAGE(0x04, u"Cannot open file."),
    KD_MESSAGE(0x05, u"Error reading file."),
    KD_MESSAGE(0x06, u"Error writing file."),
    KD_MESSAGE(0x07, u"The path name is invalid."),
    KD_MESSAGE(0x08, u"Invalid value (%1) for method %2, parameter %3."),
    KD_MESSAGE(0x09, u"Does not support this class-compliant feature: method %1."),
    KD_MESSAGE(0x0A, u"Does not support this class-compliant feature: property %1."),
    KD_MESSAGE(0x0B, u"Does not support this class-compliant feature: (enumeration) value %1 passed as the "
                     u"value for parameter %2 in method %3."),
    KD_MESSAGE(0x0C, u"A connection to the instrument has not been established."),
    KD_MESSAGE(0x0D, u"Unknown channel name."),
    KD_MESSAGE(0x0E, u"Too many files are opened."),
    KD_MESSAGE(0x0F, u"A channel name is required."),
    KD_MESSAGE(0x10, u"The option string is missing an option name."),
    KD_MESSAGE(0x11, u"The option string is missing an option value."),
    KD_MESSAGE(0x12, u"The %1 name in the option string is unknown."),
    KD_MESSAGE(0x13, u"The %1 value in the option string is unknown."),
    KD_MESSAGE(0x14, u"Could not allocate necessary memory."),
    KD_MESSAGE(0x15, u"Operation in progress."),
    KD_MESSAGE(0x16, u"Null pointer passed for method %1, parameter %2."),
    KD_MESSAGE(0x17, u"Unexpected response from the instrument."),
    KD_MESSAGE(0x18, u"File not found."),
    KD_MESSAGE(0x19, u"Invalid file format."),
    KD_MESSAGE(0x1A, u"The instrument status is not available."),
    KD_MESSAGE(0x1B, u"Instrument ID query failed."),
    KD_MESSAGE(0x1C, u"Instrument reset failed."),
    KD_MESSAGE(0x1D, u"Unknown resource."),
    KD_MESSAGE(0x1E, u"The driver is already initialized."),
    KD_MESSAGE(0x1F, u"The simulation state cannot be changed."),
    KD_MESSAGE(0x20, u"The number of levels in the selector is not valid for the %1 repeated capability."),
    KD_MESSAGE(0x21, u"The range %1 is not valid for the repeated capability %2."),
    KD_MESSAGE(0x22, u"Unknown name in selector."),
    KD_MESSAGE(0x23, u"The repeated capability selector is badly-formed."),
    KD_MESSAGE(0x24, u"Unknown physical repeated capability selector."),
    KD_MESSAGE(0x25, u"ID Query is not supported by this instrument."),
    KD_MESSAGE(0x26, u"Reset is not supported by this instrument."),
    KD_MESSAGE(0x27, u"Self test is not supported by this instrument."),
    KD_MESSAGE(0x28, u"Error query is not supported by this instrument."),
    KD_MESSAGE(0x29, u"Firmware revision query is not supported by this instrument."),
    KD_MESSAGE(0x2A, u"I/O error: %1."),
    KD_MESSAGE(0x2B, u"I/O timeout error: %1."),
    KD_MESSAGE(0x2C, u"Instrument model does not support this feature: %1."),
    KD_MESSAGE(0x2D, u"Personality is not active."),
    KD_MESSAGE(0x2F, u"Personality is not installed."),
    KD_MESSAGE(0x30, u"Specified channel is not enabled."),
    KD_MESSAGE(0x31, u"Unable to perform desired measurement operation."),
    KD_MESSAGE(0x32, u"Maximum time exceeded before the operation completed."),
    KD_MESSAGE(0x33, u"Invalid acquisition type."),
    KD_MESSAGE(0x34, u"One of the elements in the waveform array is invalid."),
};

#undef KD_MESSAGE

}  // namespace

// C linkage and default visibility export the table by an unmangled name. The used attribute keeps
// it emitted even though nothing in this module refers to it. The entry count comes from the array
// size, so adding messages needs no change here.
extern "C" [[gnu::used]] __attribute__((visibility("default"))) const KdMessageTable kd_message_table{
    LANG_ENGLISH_US, kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
