// The public C header: what C sees of it, its values against the COM
// enumerations, and its status codes against the status table.
#include <gtest/gtest.h>

#include <cstdint>

#include "Keldarion.h"
#include "capi/status_codes.h"
#include "capi_fixture.h"
#include "core/message_ids.h"
#include "keldarion_errors.h"
#include "ivi/ivi_errors.h"
#include "ivi/ivi_scope.h"
#include "keldarion_header_check.h"

namespace {

using capi_test::Vi;

TEST(KeldarionHeader, CSeesTheValuesCxxSees) {
  // The values are read through a function compiled as C. A constant that the header defines
  // differently for C and for C++ would therefore show up as a mismatch here.
  const KdHeaderValues c = kd_header_values_in_c();
  // Vi turns the documented unsigned hexadecimal into a ViStatus. Error codes have the top bit
  // set, so they become negative; 0x80000000 becomes the most negative ViStatus.
  EXPECT_EQ(c.unmapped_com_status, Vi(0x80000000));
  EXPECT_EQ(c.not_writable, Vi(0xBFFA000D));
  EXPECT_EQ(c.channel_not_enabled, Vi(0xBFFA2001));
  EXPECT_EQ(c.io_timeout, Vi(0xBFFA4215));
  // 0x3FFA0066 has the top bit clear, so this warning is a positive status.
  EXPECT_EQ(c.nsup_reset, Vi(0x3FFA0066));
  EXPECT_EQ(c.range_check, 1050002u);
  EXPECT_EQ(c.ac_line_trigger_slope, 1250701u);
  // Both of these are -1 in C. The static_asserts below hold them equal to their COM enumerations.
  EXPECT_EQ(c.acq_status_unknown, -1);
  EXPECT_EQ(c.max_time_infinite, -1);
}

// The C values and the COM enumerations must be the same numbers: a client
// may mix both faces.
static_assert(IVISCOPE_VAL_AC == IviScopeVerticalCouplingAC && IVISCOPE_VAL_DC == IviScopeVerticalCouplingDC &&
              IVISCOPE_VAL_GND == IviScopeVerticalCouplingGround);
// AC and DC are checked again here against trigger coupling. One C value therefore serves both
// vertical and trigger coupling, and the two COM enumerations must agree with each other as well.
static_assert(IVISCOPE_VAL_AC == IviScopeTriggerCouplingAC && IVISCOPE_VAL_DC == IviScopeTriggerCouplingDC &&
              IVISCOPE_VAL_HF_REJECT == IviScopeTriggerCouplingHFReject &&
              IVISCOPE_VAL_LF_REJECT == IviScopeTriggerCouplingLFReject &&
              IVISCOPE_VAL_NOISE_REJECT == IviScopeTriggerCouplingNoiseReject);
static_assert(IVISCOPE_VAL_NEGATIVE == IviScopeTriggerSlopeNegative &&
              IVISCOPE_VAL_POSITIVE == IviScopeTriggerSlopePositive);
// Every trigger type the C header names is held equal to its COM enumeration member.
static_assert(IVISCOPE_VAL_EDGE_TRIGGER == IviScopeTriggerEdge && IVISCOPE_VAL_WIDTH_TRIGGER == IviScopeTriggerWidth &&
              IVISCOPE_VAL_RUNT_TRIGGER == IviScopeTriggerRunt &&
              IVISCOPE_VAL_GLITCH_TRIGGER == IviScopeTriggerGlitch && IVISCOPE_VAL_TV_TRIGGER == IviScopeTriggerTV &&
              IVISCOPE_VAL_IMMEDIATE_TRIGGER == IviScopeTriggerImmediate &&
              IVISCOPE_VAL_AC_LINE_TRIGGER == IviScopeTriggerACLine);
// The unknown status is included here, and it was seen as -1 in the test above.
static_assert(IVISCOPE_VAL_ACQ_IN_PROGRESS == IviScopeAcquisitionStatusInProgress &&
              IVISCOPE_VAL_ACQ_COMPLETE == IviScopeAcquisitionStatusComplete &&
              IVISCOPE_VAL_ACQ_STATUS_UNKNOWN == IviScopeAcquisitionStatusUnknown);
static_assert(IVISCOPE_VAL_NORMAL == IviScopeAcquisitionTypeNormal &&
              IVISCOPE_VAL_PEAK_DETECT == IviScopeAcquisitionTypePeakDetect &&
              IVISCOPE_VAL_HI_RES == IviScopeAcquisitionTypeHiRes &&
              IVISCOPE_VAL_ENVELOPE == IviScopeAcquisitionTypeEnvelope &&
              IVISCOPE_VAL_AVERAGE == IviScopeAcquisitionTypeAverage);
// Immediate and infinite maximum times must match the COM values too.
static_assert(IVISCOPE_VAL_MAX_TIME_IMMEDIATE == IviScopeMaxTimeImmediate &&
              IVISCOPE_VAL_MAX_TIME_INFINITE == IviScopeMaxTimeInfinite);

// Each HRESULT a member can return is looked up in the status table. Each row must give the C
// status the header names for it.
TEST(KeldarionHeader, StatusCodesAreTheConvertedHresults) {
  struct Case {
    HRESULT hr;
    ViStatus status;
  };
  // COM and C names differ for two rows: method-not-supported maps to function-not-supported, and
  // property-not-supported maps to attribute-not-supported. The S_ rows give the positive IVI
  // warning codes.
  const Case cases[] = {
      {E_IVI_CANNOT_RECOVER, IVI_ERROR_CANNOT_RECOVER},
      {E_IVI_INSTRUMENT_STATUS, IVI_ERROR_INSTRUMENT_STATUS},
      {E_IVI_CANNOT_OPEN_FILE, IVI_ERROR_CANNOT_OPEN_FILE},
      {E_IVI_READING_FILE, IVI_ERROR_READING_FILE},
      {E_IVI_WRITING_FILE, IVI_ERROR_WRITING_FILE},
      {E_IVI_INVALID_PATHNAME, IVI_ERROR_INVALID_PATHNAME},
      {E_IVI_INVALID_VALUE, IVI_ERROR_INVALID_VALUE},
      {E_IVI_METHOD_NOT_SUPPORTED, IVI_ERROR_FUNCTION_NOT_SUPPORTED},
      {E_IVI_PROPERTY_NOT_SUPPORTED, IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED},
      {E_IVI_VALUE_NOT_SUPPORTED, IVI_ERROR_VALUE_NOT_SUPPORTED},
      {E_IVI_NOT_INITIALIZED, IVI_ERROR_NOT_INITIALIZED},
      {E_IVI_UNKNOWN_CHANNEL_NAME, IVI_ERROR_UNKNOWN_CHANNEL_NAME},
      {E_IVI_TOO_MANY_OPEN_FILES, IVI_ERROR_TOO_MANY_OPEN_FILES},
      {E_IVI_CHANNEL_NAME_REQUIRED, IVI_ERROR_CHANNEL_NAME_REQUIRED},
      {E_IVI_MISSING_OPTION_NAME, IVI_ERROR_MISSING_OPTION_NAME},
      {E_IVI_MISSING_OPTION_VALUE, IVI_ERROR_MISSING_OPTION_VALUE},
      {E_IVI_BAD_OPTION_NAME, IVI_ERROR_BAD_OPTION_NAME},
      {E_IVI_BAD_OPTION_VALUE, IVI_ERROR_BAD_OPTION_VALUE},
      {E_IVI_OUT_OF_MEMORY, IVI_ERROR_OUT_OF_MEMORY},
      {E_IVI_OPERATION_PENDING, IVI_ERROR_OPERATION_PENDING},
      {E_IVI_NULL_POINTER, IVI_ERROR_NULL_POINTER},
      {E_IVI_UNEXPECTED_RESPONSE, IVI_ERROR_UNEXPECTED_RESPONSE},
      {E_IVI_FILE_NOT_FOUND, IVI_ERROR_FILE_NOT_FOUND},
      {E_IVI_INVALID_FILE_FORMAT, IVI_ERROR_INVALID_FILE_FORMAT},
      {E_IVI_STATUS_NOT_AVAILABLE, IVI_ERROR_STATUS_NOT_AVAILABLE},
      {E_IVI_ID_QUERY_FAILED, IVI_ERROR_ID_QUERY_FAILED},
      {E_IVI_RESET_FAILED, IVI_ERROR_RESET_FAILED},
      {E_IVI_RESOURCE_UNKNOWN, IVI_ERROR_RESOURCE_UNKNOWN},
      {E_IVI_ALREADY_INITIALIZED, IVI_ERROR_ALREADY_INITIALIZED},
      {E_IVI_CANNOT_CHANGE_SIMULATION_STATE, IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE},
      {E_IVI_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR, IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR},
      {E_IVI_INVALID_RANGE_IN_SELECTOR, IVI_ERROR_INVALID_RANGE_IN_SELECTOR},
      {E_IVI_UNKNOWN_NAME_IN_SELECTOR, IVI_ERROR_UNKNOWN_NAME_IN_SELECTOR},
      {E_IVI_BADLY_FORMED_SELECTOR, IVI_ERROR_BADLY_FORMED_SELECTOR},
      {E_IVI_UNKNOWN_PHYSICAL_IDENTIFIER, IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER},
      {S_IVI_NSUP_ID_QUERY, IVI_WARN_NSUP_ID_QUERY},
      {S_IVI_NSUP_RESET, IVI_WARN_NSUP_RESET},
      {S_IVI_NSUP_SELF_TEST, IVI_WARN_NSUP_SELF_TEST},
      {S_IVI_NSUP_ERROR_QUERY, IVI_WARN_NSUP_ERROR_QUERY},
      {S_IVI_NSUP_REV_QUERY, IVI_WARN_NSUP_REV_QUERY},
      {E_IVISCOPE_CHANNEL_NOT_ENABLED, IVISCOPE_ERROR_CHANNEL_NOT_ENABLED},
      {E_IVISCOPE_UNABLE_TO_PERFORM_MEASUREMENT, IVISCOPE_ERROR_UNABLE_TO_PERFORM_MEASUREMENT},
      {E_IVISCOPE_MAX_TIME_EXCEEDED, IVISCOPE_ERROR_MAX_TIME_EXCEEDED},
      {E_IVISCOPE_INVALID_ACQ_TYPE, IVISCOPE_ERROR_INVALID_ACQ_TYPE},
      {S_IVISCOPE_INVALID_WFM_ELEMENT, IVISCOPE_WARN_INVALID_WFM_ELEMENT},
      {E_KELDARION_PERSONALITY_NOT_ACTIVE, KELDARION_ERROR_PERSONALITY_NOT_ACTIVE},
      {E_KELDARION_PERSONALITY_NOT_INSTALLED, KELDARION_ERROR_PERSONALITY_NOT_INSTALLED},
      {E_KELDARION_IO_GENERAL, KELDARION_ERROR_IO_GENERAL},
      {E_KELDARION_IO_TIMEOUT, KELDARION_ERROR_IO_TIMEOUT},
      {E_KELDARION_MODEL_NOT_SUPPORTED, KELDARION_ERROR_MODEL_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    // The failing HRESULT is printed in hexadecimal, the form in which the codes are written.
    EXPECT_EQ(kd::capi::GetStatusCodeMap().Find(c.hr), c.status) << std::hex << c.hr;
  }
}

}  // namespace
