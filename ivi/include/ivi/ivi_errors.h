// The HRESULTs that the IVI standards give every driver: the common IVI
// errors and warnings (facility 4, codes 0x7000 and up) and those of the
// IviScope class (codes 0x2001 and up). Each has an IVI-C twin on the IVI
// status bases (see ivi/visatype.h).
#pragma once

#include "platform/wintypes.h"

// ---- Common IVI errors -----------------------------------------------------
inline constexpr HRESULT E_IVI_CANNOT_RECOVER = KD_HR(0x80047000);
// Each error value sets the top (severity) bit, carries facility 4 and keeps its code in the low
// 16 bits; 0x80047001, for example, reads as severity 1, facility 0x004, code 0x7001.
inline constexpr HRESULT E_IVI_INSTRUMENT_STATUS = KD_HR(0x80047001);
inline constexpr HRESULT E_IVI_CANNOT_OPEN_FILE = KD_HR(0x80047002);
inline constexpr HRESULT E_IVI_READING_FILE = KD_HR(0x80047003);
inline constexpr HRESULT E_IVI_WRITING_FILE = KD_HR(0x80047004);
// The codes are not contiguous: nothing here uses 0x7005 to 0x700A, so a table indexed by code
// minus 0x7000 would have holes.
inline constexpr HRESULT E_IVI_INVALID_PATHNAME = KD_HR(0x8004700B);
inline constexpr HRESULT E_IVI_INVALID_VALUE = KD_HR(0x80047010);
inline constexpr HRESULT E_IVI_METHOD_NOT_SUPPORTED = KD_HR(0x80047011);
inline constexpr HRESULT E_IVI_PROPERTY_NOT_SUPPORTED = KD_HR(0x80047012);
inline constexpr HRESULT E_IVI_VALUE_NOT_SUPPORTED = KD_HR(0x80047013);
// A plain HRESULT, so FAILED() holds for it like any other error in this block.
inline constexpr HRESULT E_IVI_NOT_INITIALIZED = KD_HR(0x8004701D);
inline constexpr HRESULT E_IVI_UNKNOWN_CHANNEL_NAME = KD_HR(0x80047020);
inline constexpr HRESULT E_IVI_TOO_MANY_OPEN_FILES = KD_HR(0x80047023);
inline constexpr HRESULT E_IVI_CHANNEL_NAME_REQUIRED = KD_HR(0x80047044);
inline constexpr HRESULT E_IVI_MISSING_OPTION_NAME = KD_HR(0x80047049);
inline constexpr HRESULT E_IVI_MISSING_OPTION_VALUE = KD_HR(0x8004704A);
inline constexpr HRESULT E_IVI_BAD_OPTION_NAME = KD_HR(0x8004704B);
inline constexpr HRESULT E_IVI_BAD_OPTION_VALUE = KD_HR(0x8004704C);
inline constexpr HRESULT E_IVI_OUT_OF_MEMORY = KD_HR(0x80047056);
inline constexpr HRESULT E_IVI_OPERATION_PENDING = KD_HR(0x80047057);
inline constexpr HRESULT E_IVI_NULL_POINTER = KD_HR(0x80047058);
inline constexpr HRESULT E_IVI_UNEXPECTED_RESPONSE = KD_HR(0x80047059);
inline constexpr HRESULT E_IVI_FILE_NOT_FOUND = KD_HR(0x8004705B);
inline constexpr HRESULT E_IVI_INVALID_FILE_FORMAT = KD_HR(0x8004705C);
inline constexpr HRESULT E_IVI_STATUS_NOT_AVAILABLE = KD_HR(0x8004705D);
inline constexpr HRESULT E_IVI_ID_QUERY_FAILED = KD_HR(0x8004705E);
inline constexpr HRESULT E_IVI_RESET_FAILED = KD_HR(0x8004705F);
inline constexpr HRESULT E_IVI_RESOURCE_UNKNOWN = KD_HR(0x80047060);
inline constexpr HRESULT E_IVI_ALREADY_INITIALIZED = KD_HR(0x80047061);
inline constexpr HRESULT E_IVI_CANNOT_CHANGE_SIMULATION_STATE = KD_HR(0x80047062);
inline constexpr HRESULT E_IVI_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR = KD_HR(0x80047063);
inline constexpr HRESULT E_IVI_INVALID_RANGE_IN_SELECTOR = KD_HR(0x80047064);
inline constexpr HRESULT E_IVI_UNKNOWN_NAME_IN_SELECTOR = KD_HR(0x80047065);
inline constexpr HRESULT E_IVI_BADLY_FORMED_SELECTOR = KD_HR(0x80047066);
inline constexpr HRESULT E_IVI_UNKNOWN_PHYSICAL_IDENTIFIER = KD_HR(0x80047067);

// ---- Common IVI warnings: the instrument lacks an optional inherent feature --
inline constexpr HRESULT S_IVI_NSUP_ID_QUERY = KD_HR(0x00047065);
// The warnings clear the severity bit, so SUCCEEDED() holds and a caller that tests only FAILED()
// takes them as success. Their low words clash with errors above: S_IVI_NSUP_ID_QUERY (0x00047065)
// and E_IVI_UNKNOWN_NAME_IN_SELECTOR (0x80047065) share code 0x7065, as do S_IVI_NSUP_RESET and
// E_IVI_BADLY_FORMED_SELECTOR at 0x7066, so compare whole HRESULTs rather than HRESULT_CODE().
inline constexpr HRESULT S_IVI_NSUP_RESET = KD_HR(0x00047066);
inline constexpr HRESULT S_IVI_NSUP_SELF_TEST = KD_HR(0x00047067);
inline constexpr HRESULT S_IVI_NSUP_ERROR_QUERY = KD_HR(0x00047068);
inline constexpr HRESULT S_IVI_NSUP_REV_QUERY = KD_HR(0x00047069);

// ---- IviScope class --------------------------------------------------------
inline constexpr HRESULT E_IVISCOPE_CHANNEL_NOT_ENABLED = KD_HR(0x80042001);
// The class codes share facility 4 with the common ones and run up from 0x2001, below the common
// 0x7000 block.
inline constexpr HRESULT E_IVISCOPE_UNABLE_TO_PERFORM_MEASUREMENT = KD_HR(0x80042002);
inline constexpr HRESULT E_IVISCOPE_MAX_TIME_EXCEEDED = KD_HR(0x80042003);
inline constexpr HRESULT E_IVISCOPE_INVALID_ACQ_TYPE = KD_HR(0x80042004);
// Shares the low word 0x2001 with E_IVISCOPE_CHANNEL_NOT_ENABLED and differs from it only in the
// severity bit.
inline constexpr HRESULT S_IVISCOPE_INVALID_WFM_ELEMENT = KD_HR(0x00042001);
