/*
 * Checks at compile time the fixed widths, truth values and attribute bases of the IVI-C types as
 * C++ sees them. At run time it compares them with the layout recorded by the C translation unit,
 * and checks the status bases against fixed 32-bit patterns. A mismatch between the two languages
 * would mean C and C++ callers disagree on argument sizes or constant values.
 */
#include "ivi/visatype.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "visatype_layout.h"

namespace {

// The widths the IVI-C binary interface fixes, independent of `long`.
static_assert(sizeof(ViInt16) == 2 && sizeof(ViUInt16) == 2);
static_assert(sizeof(ViInt32) == 4 && sizeof(ViUInt32) == 4);
static_assert(sizeof(ViInt64) == 8 && sizeof(ViReal64) == 8);
static_assert(sizeof(ViBoolean) == 2 && sizeof(ViStatus) == 4);
static_assert(sizeof(ViSession) == 4 && sizeof(ViAttr) == 4);
static_assert(VI_TRUE == 1 && VI_FALSE == 0 && VI_SUCCESS == 0);

static_assert(IVI_ATTR_BASE == 1000000);
static_assert(IVI_INHERENT_ATTR_BASE == 1050000);
static_assert(IVI_SPECIFIC_ATTR_BASE == 1150000);
static_assert(IVI_CLASS_ATTR_BASE == 1250000);

TEST(Visatype, CAndCppAgreeOnTheBinaryInterface) {
  // Built in the C unit, so each field is compared with the same expression evaluated here in C++.
  const KdVisatypeLayout c = kd_visatype_layout_in_c();
  EXPECT_EQ(c.int16_size, sizeof(ViInt16));
  EXPECT_EQ(c.int32_size, sizeof(ViInt32));
  EXPECT_EQ(c.int64_size, sizeof(ViInt64));
  EXPECT_EQ(c.real64_size, sizeof(ViReal64));
  EXPECT_EQ(c.boolean_size, sizeof(ViBoolean));
  EXPECT_EQ(c.status_size, sizeof(ViStatus));
  EXPECT_EQ(c.session_size, sizeof(ViSession));
  EXPECT_EQ(c.attr_size, sizeof(ViAttr));
  EXPECT_EQ(c.error_base, IVI_ERROR_BASE);
  EXPECT_EQ(c.warn_base, IVI_WARN_BASE);
  EXPECT_EQ(c.class_error_base, IVI_CLASS_ERROR_BASE);
  EXPECT_EQ(c.error_null_pointer, IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(c.vi_true, VI_TRUE);
}

TEST(Visatype, StatusBasesHaveTheIviValues) {
  struct Row {
    std::uint32_t status;
    std::uint32_t expected;
  };
  // Each status is cast to uint32_t so that the negative error bases compare as bit patterns with
  // the unsigned hex literals.
  const Row rows[] = {
      {static_cast<std::uint32_t>(IVI_ERROR_BASE), 0xBFFA0000u},
      {static_cast<std::uint32_t>(IVI_WARN_BASE), 0x3FFA0000u},
      {static_cast<std::uint32_t>(IVI_CLASS_ERROR_BASE), 0xBFFA2000u},
      {static_cast<std::uint32_t>(IVI_CLASS_WARN_BASE), 0x3FFA2000u},
      {static_cast<std::uint32_t>(IVI_SPECIFIC_ERROR_BASE), 0xBFFA4000u},
      {static_cast<std::uint32_t>(IVI_SPECIFIC_WARN_BASE), 0x3FFA4000u},
      {static_cast<std::uint32_t>(IVI_ERROR_NULL_POINTER), 0xBFFA0058u},
  };
  // On failure the expected value is printed in hex, which makes the row easy to find.
  for (const Row& row : rows) EXPECT_EQ(row.status, row.expected) << std::hex << row.expected;
}

}  // namespace
