// The copy-out of text into a caller's IVI-C buffer.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "capi/string_copy.h"
#include "platform/bstr.h"

namespace {

using kd::capi::CopyToIviBuffer;

struct CopyCase {
  std::u16string_view source;
  bool nullBuffer;
  ViInt32 size;
  ViInt32 result;
  std::string written;  // the buffer's bytes up to and including the NUL; empty: untouched
};

TEST(CopyToIviBuffer, FollowsTheIviBufferRules) {
  const CopyCase cases[] = {
      {u"abc", true, 10, 4, ""},
      {u"abc", false, 0, 4, ""},
      {u"abc", false, 1, 4, std::string("\0", 1)},
      {u"abc", false, 3, 4, std::string("ab\0", 3)},
      {u"abc", false, 4, 0, std::string("abc\0", 4)},
      {u"abc", false, 9, 0, std::string("abc\0", 4)},
      {u"abc", false, -1, 0, std::string("abc\0", 4)},
      {u"", false, 0, 1, ""},
      {u"", false, 1, 0, std::string("\0", 1)},
      // Lengths count the bytes of the 8-bit text: "été" is five.
      {u"\u00e9t\u00e9", true, 0, 6, ""},
      {u"\u00e9t\u00e9", false, 3, 6, std::string("\xc3\xa9\0", 3)},
      {u"\u00e9t\u00e9", false, 6, 0, std::string("\xc3\xa9t\xc3\xa9\0", 6)},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << (c.nullBuffer ? ", null buffer" : ""));
    const BStr source(c.source);
    std::array<char, 16> buffer;
    buffer.fill('#');
    EXPECT_EQ(CopyToIviBuffer(source, c.nullBuffer ? nullptr : buffer.data(), c.size), c.result);
    EXPECT_EQ(std::string(buffer.data(), c.written.size()), c.written);
    // Nothing beyond what was written.
    EXPECT_EQ(buffer[c.written.size()], '#');
  }
}

TEST(CopyToIviBuffer, ANullBstrIsTheEmptyText) {
  char buffer[4] = "##";
  EXPECT_EQ(CopyToIviBuffer(static_cast<BSTR>(nullptr), nullptr, 0), 1);
  EXPECT_EQ(CopyToIviBuffer(static_cast<BSTR>(nullptr), buffer, 4), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '#');
}

}  // namespace
