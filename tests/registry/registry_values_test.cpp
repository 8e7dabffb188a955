// REG_SZ values: the Windows size contract, default values, names.
#include <array>
#include <cstring>

#include "registry_fixture.h"

namespace kd::test {
namespace {

// Each test works in a fresh key Software\Values under HKEY_CURRENT_USER, created with full access
// in SetUp and kept open in key_.
class RegistryValues : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Values", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, key_.out(), nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // The key's handle is released before the base fixture's TearDown runs, so no handle of this
    // test stays open through it.
    key_.Reset();
    RegistryTest::TearDown();
  }
  ScopedKey key_;
};

// Stores exactly `bytes` bytes as REG_SZ, so a test can choose odd counts, data with no
// terminator, or null data.
LONG SetBytes(HKEY key, const char16_t* name, const void* data, DWORD bytes) {
  return RegSetValueExW(key, name, 0, REG_SZ, static_cast<const BYTE*>(data), bytes);
}

// Stored "abc" (8 bytes with the terminator), asked with various buffers.
struct SizeCase {
  const char* what;
  DWORD capacity;  // bytes offered; the array is larger, filled with 0xCC
  // What RegQueryValueExW must return for this capacity.
  LONG result;
  // Whether all 8 bytes of the text must be in the buffer after the call.
  bool expectText;
};

// "abc" takes 3 UTF-16 units of 2 bytes plus a 2-byte terminator, which is 8 bytes; every case
// must report size 8 and type REG_SZ whatever capacity was offered.
TEST_F(RegistryValues, FollowsTheSizeContract) {
  ASSERT_EQ(SetString(key_.get(), u"v", u"abc"), ERROR_SUCCESS);
  const SizeCase cases[] = {
      {"no room", 0, ERROR_MORE_DATA, false},
      {"one byte short", 7, ERROR_MORE_DATA, false},
      {"room for the text but not the terminator", 6, ERROR_MORE_DATA, false},
      {"exact", 8, ERROR_SUCCESS, true},
      {"larger", 20, ERROR_SUCCESS, true},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<BYTE, 32> buffer;
    buffer.fill(0xCC);
    DWORD size = c.capacity;
    DWORD type = REG_NONE;
    EXPECT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, &type, buffer.data(), &size), c.result);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, REG_SZ);
    // Count of leading bytes allowed to differ from 0xCC: 8 on success and 0 otherwise. For
    // example, with a capacity of 6 not even "ab" may be copied into the buffer.
    const std::size_t written = c.expectText ? 8 : 0;
    if (c.expectText) {
      EXPECT_EQ(std::memcmp(buffer.data(), u"abc", 8), 0);
    }
    for (std::size_t i = written; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xCC) << "byte " << i << " written";
  }
}

// "hello" is 5 units plus the terminator, 6 times 2 is 12 bytes; with null data the size is
// reported and the earlier value 1 is overwritten.
TEST_F(RegistryValues, NullDataAsksForTheSize) {
  ASSERT_EQ(SetString(key_.get(), u"v", u"hello"), ERROR_SUCCESS);
  DWORD size = 1;
  DWORD type = REG_NONE;
  EXPECT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(type, REG_SZ);
  // Neither data nor size: only whether the value exists.
  EXPECT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key_.get(), u"w", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  BYTE buffer[16];
  // A buffer without a size has no known length, so the call is refused.
  EXPECT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, nullptr, buffer, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryValues, DataWithoutTerminatorComesBackTerminated) {
  // Six bytes are "abc" with no terminator; on reading back, one NUL is added, the reported size
  // grows to 8, and buffer[4] must stay untouched.
  ASSERT_EQ(SetBytes(key_.get(), u"v", u"abc", 6), ERROR_SUCCESS);
  std::array<char16_t, 8> buffer;
  buffer.fill(u'x');
  DWORD size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(buffer.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::u16string(buffer.data(), 4), std::u16string(u"abc\0", 4));
  EXPECT_EQ(buffer[4], u'x');
}

TEST_F(RegistryValues, KeepsEmbeddedNulsAndEmptyText) {
  // Eight bytes are 'a', NUL, 'b' and the final terminator; the embedded NUL must survive, giving
  // 3 units. Zero bytes with null data store an empty string.
  ASSERT_EQ(SetBytes(key_.get(), u"nuls", u"a\0b", 8), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key_.get(), u"empty", nullptr, 0), ERROR_SUCCESS);
  std::u16string text;
  ASSERT_EQ(GetString(key_.get(), u"nuls", text), ERROR_SUCCESS);
  EXPECT_EQ(text, std::u16string(u"a\0b", 3));
  ASSERT_EQ(GetString(key_.get(), u"empty", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"");
}

TEST_F(RegistryValues, AcceptsUnalignedData) {
  alignas(2) BYTE raw[16] = {};
  // raw + 1 is an odd address, so the 6 bytes of "hi" are stored from data that is not 2-byte
  // aligned.
  std::memcpy(raw + 1, u"hi", 6);
  ASSERT_EQ(SetBytes(key_.get(), u"v", raw + 1, 6), ERROR_SUCCESS);
  std::u16string text;
  ASSERT_EQ(GetString(key_.get(), u"v", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"hi");
}

// Four refusals: type REG_NONE, 3 bytes (an odd count), null data with 4 bytes, and a 16384-unit
// name. The final query shows that none of them stored "v".
TEST_F(RegistryValues, RefusesWhatItCannotStore) {
  EXPECT_EQ(RegSetValueExW(key_.get(), u"v", 0, REG_NONE, reinterpret_cast<const BYTE*>(u"a"), 4),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetBytes(key_.get(), u"v", u"ab", 3), ERROR_INVALID_PARAMETER);  // half a character
  EXPECT_EQ(SetBytes(key_.get(), u"v", nullptr, 4), ERROR_INVALID_PARAMETER);
  const std::u16string longName(16384, u'n');
  EXPECT_EQ(SetString(key_.get(), longName.c_str(), u"x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key_.get(), u"v", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
}

// A null name and an empty name reach the same default value: a set through one is read through
// the other, and a delete through null removes it for both.
TEST_F(RegistryValues, NullAndEmptyNameAreTheDefaultValue) {
  EXPECT_EQ(RegQueryValueExW(key_.get(), nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(SetString(key_.get(), nullptr, u"first"), ERROR_SUCCESS);
  std::u16string text;
  ASSERT_EQ(GetString(key_.get(), u"", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"first");
  ASSERT_EQ(SetString(key_.get(), u"", u"second"), ERROR_SUCCESS);
  ASSERT_EQ(GetString(key_.get(), nullptr, text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"second");
  EXPECT_EQ(RegDeleteValueW(key_.get(), nullptr), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key_.get(), u"", text), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValues, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(SetString(key_.get(), u"ThreadingModel", u"Apartment"), ERROR_SUCCESS);
  // The second spelling overwrites the same value; the file keeps the first spelling with the new
  // data.
  ASSERT_EQ(SetString(key_.get(), u"THREADINGMODEL", u"Both"), ERROR_SUCCESS);
  std::u16string text;
  ASSERT_EQ(GetString(key_.get(), u"threadingmodel", text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"Both");
  const std::string file = FileText();
  EXPECT_NE(file.find("\"ThreadingModel\"=\"Both\""), std::string::npos) << file;
  EXPECT_EQ(file.find("THREADINGMODEL"), std::string::npos) << file;
  // Folding is ASCII only: other letters are distinct names.
  ASSERT_EQ(SetString(key_.get(), u"\u00E9t\u00E9", u"lower"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key_.get(), u"\u00C9T\u00C9", text), ERROR_FILE_NOT_FOUND);
}

// Deleting by another case removes the value, so a second delete finds nothing.
TEST_F(RegistryValues, DeletesValuesByAnySpelling) {
  ASSERT_EQ(SetString(key_.get(), u"Name", u"x"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key_.get(), u"NAME"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key_.get(), u"name"), ERROR_FILE_NOT_FOUND);
  std::u16string text;
  EXPECT_EQ(GetString(key_.get(), u"Name", text), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace kd::test
