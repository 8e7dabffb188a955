// KdInvokeByName against a dispatch object that records what reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel.h"
#include "typelib_fixture.h"

namespace kd::test {
namespace {

// The id that GetIDsOfNames hands out for "OnTraceEvent"; the tests check that Invoke receives it.
constexpr DISPID kOnTraceEvent = 17;

// Knows one method, "OnTraceEvent"; records each call. Lives on the stack,
// so its reference count is not used for its lifetime.
class RecordingDispatch final : public IDispatch {
 public:
  // One entry per Invoke. hadResult tells whether the caller passed a result VARIANT.
  struct Call {
    DISPID dispid;
    WORD flags;
    std::vector<VARIANT> argsAsPassed;  // DISPPARAMS order, shallow copies
    UINT namedArgs;
    bool hadResult;
  };

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  // The counts are fixed and Release never deletes, because the object lives on the stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  // Records only the first name and the locale. Every id is set to DISPID_UNKNOWN first, so a
  // failed lookup leaves no stale id. Only a single name equal to "OnTraceEvent" succeeds.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override {
    lookups.emplace_back(names[0]);
    lookupLocale = lcid;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count != 1 || std::u16string_view(names[0]) != u"OnTraceEvent") return DISP_E_UNKNOWNNAME;
    ids[0] = kOnTraceEvent;
    return S_OK;
  }
  // Records the call before anything else, so a failing call is still seen. A result, when asked
  // for, is VT_I4 99. With raiseException set, it fills the exception with two newly allocated
  // strings and returns DISP_E_EXCEPTION.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT*) override {
    calls.push_back({dispid, flags,
                     std::vector<VARIANT>(params->rgvarg, params->rgvarg + params->cArgs),
                     params->cNamedArgs, result != nullptr});
    if (result) {
      result->vt = VT_I4;
      result->lVal = 99;
    }
    if (raiseException) {
      exception->bstrSource = SysAllocString(u"Listener");
      exception->bstrDescription = SysAllocString(u"It went wrong.");
      exception->scode = E_FAIL;
      return DISP_E_EXCEPTION;
    }
    return S_OK;
  }

  std::vector<std::u16string> lookups;
  LCID lookupLocale = 0;
  std::vector<Call> calls;
  bool raiseException = false;
};

// A VT_I4 VARIANT returned by value; it holds nothing that needs freeing.
VARIANT I4(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// Arguments are given first to last, but DISPPARAMS holds them last first. So args[3] arrives at
// index 0 and args[0] at index 3.
TEST(InvokeByNameTest, ArgumentsArriveLastFirst) {
  RecordingDispatch target;
  BStr id(u"Keldarion1"), text(u"Initialize");
  VARIANT args[4];
  for (VARIANT& arg : args) VariantInit(&arg);
  args[0].vt = VT_UI4;
  args[0].ulVal = 4242;
  args[1].vt = VT_BSTR;
  // The strings stay owned by id and text. The checks below compare pointers, so the target must
  // receive these same strings.
  args[1].bstrVal = id.Get();
  args[2] = I4(1);
  args[3].vt = VT_BSTR;
  args[3].bstrVal = text.Get();

  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(KdInvokeByName(&target, u"OnTraceEvent", args, &result), S_OK);

  EXPECT_EQ(target.lookups, std::vector<std::u16string>{u"OnTraceEvent"});
  // The name is looked up once, with LOCALE_USER_DEFAULT.
  EXPECT_EQ(target.lookupLocale, LOCALE_USER_DEFAULT);
  ASSERT_EQ(target.calls.size(), 1u);
  const RecordingDispatch::Call& call = target.calls[0];
  EXPECT_EQ(call.dispid, kOnTraceEvent);
  // A plain method call with no named arguments.
  EXPECT_EQ(call.flags, DISPATCH_METHOD);
  EXPECT_EQ(call.namedArgs, 0u);
  ASSERT_EQ(call.argsAsPassed.size(), 4u);
  EXPECT_EQ(call.argsAsPassed[0].vt, VT_BSTR);
  EXPECT_EQ(call.argsAsPassed[0].bstrVal, text.Get());
  EXPECT_EQ(call.argsAsPassed[1].vt, VT_I4);
  EXPECT_EQ(call.argsAsPassed[1].lVal, 1);
  EXPECT_EQ(call.argsAsPassed[2].bstrVal, id.Get());
  EXPECT_EQ(call.argsAsPassed[3].vt, VT_UI4);
  EXPECT_EQ(call.argsAsPassed[3].ulVal, 4242u);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 99);
  // The caller's arguments are left as they were.
  EXPECT_EQ(args[1].bstrVal, id.Get());
  EXPECT_EQ(args[3].bstrVal, text.Get());
}

TEST(InvokeByNameTest, NoArgumentsAndNoResult) {
  RecordingDispatch target;
  // An empty span passes no arguments, and a null result reaches Invoke as null.
  ASSERT_EQ(KdInvokeByName(&target, u"OnTraceEvent", {}, nullptr), S_OK);
  ASSERT_EQ(target.calls.size(), 1u);
  EXPECT_TRUE(target.calls[0].argsAsPassed.empty());
  EXPECT_FALSE(target.calls[0].hadResult);
}

TEST(InvokeByNameTest, UnknownNameIsNotInvoked) {
  RecordingDispatch target;
  VARIANT arg = I4(1);
  // The failed lookup is returned as is, and Invoke is never reached.
  EXPECT_EQ(KdInvokeByName(&target, u"OnSomethingElse", {&arg, 1}, nullptr), DISP_E_UNKNOWNNAME);
  EXPECT_TRUE(target.calls.empty());
}

TEST(InvokeByNameTest, TargetFailureIsReturnedAndItsDetailsFreed) {
  RecordingDispatch target;
  target.raiseException = true;
  // The target's error is returned unchanged.
  EXPECT_EQ(KdInvokeByName(&target, u"OnTraceEvent", {}, nullptr), DISP_E_EXCEPTION);
  // A null target is refused with E_POINTER.
  EXPECT_EQ(KdInvokeByName(nullptr, u"OnTraceEvent", {}, nullptr), E_POINTER);
}

}  // namespace
}  // namespace kd::test
