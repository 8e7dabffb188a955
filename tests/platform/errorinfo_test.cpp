/*
 * Tests the error-info object and the thread's slot. What is set through ICreateErrorInfo reads
 * back through IErrorInfo, and both interfaces are one object. GetErrorInfo hands over and empties
 * the slot. SetErrorInfo holds exactly one reference to its object and releases the previous one.
 */
#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/oleauto.h"

namespace {

// An arbitrary GUID, used only to check that SetGUID and GetGUID round-trip it.
constexpr GUID kSomeInterface{0x0A1B2C3D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// Uses EXPECT rather than ASSERT because the helper returns a value; a failure is recorded and a
// possibly null pointer is returned.
ComPtr<IErrorInfo> MakeError(const char16_t* description) {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(create.As(&info), S_OK);
  return info;
}

std::u16string DescriptionOf(IErrorInfo* info) {
  BStr text;
  EXPECT_EQ(info->GetDescription(text.ReleaseAndGetAddressOf()), S_OK);
  return std::u16string(text.View());
}

// Keeps the thread's slot empty around each test.
class ErrorInfoTest : public ::testing::Test {
 protected:
  // The slot belongs to the thread, so clearing it before and after keeps one test from seeing
  // another's leftovers.
  void SetUp() override { SetErrorInfo(0, nullptr); }
  void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorInfoTest, ObjectKeepsWhatWasSetAndAnswersBothInterfaces) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(create->SetGUID(kSomeInterface), S_OK);
  ASSERT_EQ(create->SetSource(const_cast<LPOLESTR>(u"Keldarion")), S_OK);
  ASSERT_EQ(create->SetDescription(const_cast<LPOLESTR>(u"It failed.")), S_OK);
  ASSERT_EQ(create->SetHelpContext(42), S_OK);

  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  GUID guid{};
  ASSERT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, kSomeInterface);
  BStr source;
  ASSERT_EQ(info->GetSource(source.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(source.View(), u"Keldarion");
  EXPECT_EQ(DescriptionOf(info.Get()), u"It failed.");
  DWORD context = 0;
  ASSERT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 42u);
  BStr help_file(u"stale");
  ASSERT_EQ(info->GetHelpFile(help_file.ReleaseAndGetAddressOf()), S_OK);
  // The help file was never set, so it reads back as a null BSTR.
  EXPECT_TRUE(help_file.IsNull());  // never set
  // A null out pointer is refused with E_INVALIDARG.
  EXPECT_EQ(info->GetSource(nullptr), E_INVALIDARG);

  // Both faces belong to one object.
  ComPtr<IUnknown> from_create, from_info;
  // Querying both faces for IUnknown must give one pointer, which shows they belong to one object.
  ASSERT_EQ(create.As(&from_create), S_OK);
  ASSERT_EQ(info.As(&from_info), S_OK);
  EXPECT_EQ(from_create.Get(), from_info.Get());
  ComPtr<IClassFactory> none;
  EXPECT_EQ(info.As(&none), E_NOINTERFACE);
  EXPECT_FALSE(none);
}

TEST_F(ErrorInfoTest, GetTakesAndClears) {
  // out is preset to a non-null marker to show that an empty get writes null into it.
  IErrorInfo* out = reinterpret_cast<IErrorInfo*>(&out);
  EXPECT_EQ(GetErrorInfo(0, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);

  // The temporary ComPtr from MakeError is released at the end of this statement; the object lives
  // on only through the slot's reference.
  ASSERT_EQ(SetErrorInfo(0, MakeError(u"first").Get()), S_OK);
  ComPtr<IErrorInfo> taken;
  ASSERT_EQ(GetErrorInfo(0, taken.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_TRUE(taken);
  EXPECT_EQ(DescriptionOf(taken.Get()), u"first");  // alive: the slot held a reference
  EXPECT_EQ(GetErrorInfo(0, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

// Counts references so that the slot's AddRef and Release can be seen.
struct CountedErrorInfo : IErrorInfo {
  // Starts at 1 for the test's own reference; a plain counter is enough because this test uses one
  // thread.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD*) override { return E_NOTIMPL; }
};

TEST_F(ErrorInfoTest, SetHoldsOneReferenceAndReleasesThePrevious) {
  CountedErrorInfo first, second;
  ASSERT_EQ(SetErrorInfo(0, &first), S_OK);
  // Setting adds one reference (1 to 2). Setting the same object again leaves it at 2. Switching
  // to second releases first (back to 1) and adds one to second (2).
  EXPECT_EQ(first.refs, 2u);
  ASSERT_EQ(SetErrorInfo(0, &first), S_OK);  // the same object again
  EXPECT_EQ(first.refs, 2u);
  ASSERT_EQ(SetErrorInfo(0, &second), S_OK);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 2u);

  IErrorInfo* taken = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  EXPECT_EQ(taken, &second);
  // Get passes the slot's reference to the caller without an extra AddRef, so the count stays 2
  // until the caller releases it.
  EXPECT_EQ(second.refs, 2u);  // the caller now owns the slot's reference
  taken->Release();

  ASSERT_EQ(SetErrorInfo(0, &first), S_OK);
  // Setting null releases what the slot held, returning first to 1.
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(first.refs, 1u);
}

}  // namespace
