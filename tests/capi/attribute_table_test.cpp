// The attribute table: its rows against the counts and rules given for them,
// the typed lookups with their errors, and calls through rows reaching the
// right members of a COM object.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <variant>

#include "capi/attribute_table.h"
#include "capi_fixture.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "platform/bstr.h"

namespace {

using capi_test::RecordedError;
using capi_test::SessionTest;
using capi_test::TakeError;
using kd::capi::AttributeEntry;
using kd::capi::AttributeRows;
using kd::capi::AttributeTarget;
using kd::capi::AttributeType;

// Finds the row with this identifier by a linear scan of AttributeRows(). A missing identifier is
// reported as a test failure that names the id.
const AttributeEntry& Row(ViAttr id) {
  const auto rows = AttributeRows();
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const AttributeEntry& row) { return row.id == id; });
  EXPECT_NE(it, rows.end()) << id;
  return *it;
}

// Gathers the identifier of every row the predicate keeps into an ordered set. The expectations
// below then compare as sets, whatever the rows' order in the table.
std::set<ViAttr> IdsWhere(bool (*keep)(const AttributeEntry&)) {
  std::set<ViAttr> ids;
  for (const AttributeEntry& row : AttributeRows()) {
    if (keep(row)) ids.insert(row.id);
  }
  return ids;
}

// The table is split by id / 1000: for example, 1050302 / 1000 is 1050 and 1250013 / 1000 is 1250.
// Since 21 + 44 = 65, every row falls in one of the two groups. 46 rows are writable, every row is
// readable, and no row has the session type.
TEST(AttributeRows, HaveTheGivenShape) {
  const auto rows = AttributeRows();
  EXPECT_EQ(rows.size(), 65u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const AttributeEntry& r) { return r.id / 1000 == 1050; }), 21);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const AttributeEntry& r) { return r.id / 1000 == 1250; }), 44);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const AttributeEntry& r) { return r.Writable(); }), 46);
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const AttributeEntry& r) { return r.Readable(); }));
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(),
                           [](const AttributeEntry& r) { return r.Type() == AttributeType::Session; }));
  EXPECT_EQ(IdsWhere([](const AttributeEntry& r) { return r.ChannelBased(); }),
            (std::set<ViAttr>{1250001, 1250002, 1250003, 1250004, 1250005, 1250006, 1250103, 1250108}));
  // Only 1250013 is a writable string row, so it is the row the lookup cases use for a successful
  // string write.
  EXPECT_EQ(IdsWhere([](const AttributeEntry& r) { return r.Writable() && r.Type() == AttributeType::String; }),
            std::set<ViAttr>{1250013});
  // The driver's own identity also answers without a session.
  EXPECT_EQ(IdsWhere([](const AttributeEntry& r) { return r.target == AttributeTarget::DriverOrNewObject; }),
            (std::set<ViAttr>{1050327, 1050401, 1050513, 1050514, 1050515, 1050516, 1050551}));
  // The inherent rows but the channel count and the prefix write their
  // outputs by the HRESULT.
  EXPECT_EQ(IdsWhere([](const AttributeEntry& r) { return r.OutputFollowsHresult(); }),
            (std::set<ViAttr>{1050002, 1050003, 1050004, 1050005, 1050006, 1050007, 1050021, 1050304, 1050305,
                              1050327, 1050401, 1050510, 1050511, 1050512, 1050513, 1050514, 1050515, 1050516,
                              1050551}));
}

// Checks each sampled row's iviName against the header name and its Type() against the IVI type. A
// row filed under the wrong identifier fails on the name.
TEST(AttributeRows, NamesAreTheHeadersAndTheRowTypesTheIviOnes) {
  struct Case {
    ViAttr id;
    std::string_view name;
    AttributeType type;
  };
  const Case cases[] = {
      {1050002, "IVI_ATTR_RANGE_CHECK", AttributeType::Boolean},
      {1050203, "IVI_ATTR_CHANNEL_COUNT", AttributeType::Int32},
      {1050302, "IVI_ATTR_SPECIFIC_DRIVER_PREFIX", AttributeType::String},
      {1050515, "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION", AttributeType::Int32},
      {1250001, "IVISCOPE_ATTR_VERTICAL_RANGE", AttributeType::Real64},
      {1250005, "IVISCOPE_ATTR_CHANNEL_ENABLED", AttributeType::Boolean},
      {1250013, "IVISCOPE_ATTR_TRIGGER_SOURCE", AttributeType::String},
      {1250701, "IVISCOPE_ATTR_AC_LINE_TRIGGER_SLOPE", AttributeType::Int32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Row(c.id).iviName, c.name);
    EXPECT_EQ(Row(c.id).Type(), c.type) << c.name;
  }
  // The prefix row holds constant text rather than a COM property. If its access changed kind,
  // std::get would throw std::bad_variant_access.
  EXPECT_EQ(std::get<kd::capi::ConstantText>(Row(1050302).access).text, "Keldarion");
  // Pins which rows carry each quirk, so moving a quirk to another row fails here.
  EXPECT_EQ(Row(1050003).quirk, kd::capi::AttributeQuirk::LateNullCheck);
  EXPECT_EQ(Row(1250013).quirk, kd::capi::AttributeQuirk::CopyResultIsStatus);
}

// ---- Lookups ---------------------------------------------------------------------------------

class AttributeLookup : public SessionTest {};

// One lookup to try: the identifier, the type asked for, and whether it goes through LookupWriter
// (writer true) or LookupReader. It also holds the status expected.
struct LookupCase {
  ViAttr id;
  AttributeType type;
  bool writer;
  ViStatus status;
};

TEST_F(AttributeLookup, FindsTheRowOrSaysWhyNot) {
  const LookupCase cases[] = {
      {1250001, AttributeType::Real64, false, VI_SUCCESS},
      {1250001, AttributeType::Real64, true, VI_SUCCESS},
      {1250001, AttributeType::Int32, false, IVI_ERROR_TYPES_DO_NOT_MATCH},
      {1250000, AttributeType::Int32, false, IVI_ERROR_INVALID_ATTRIBUTE},
      {1250010, AttributeType::Real64, true, IVI_ERROR_IVI_ATTR_NOT_WRITABLE},
      {1050302, AttributeType::String, false, VI_SUCCESS},
      {1050302, AttributeType::String, true, IVI_ERROR_IVI_ATTR_NOT_WRITABLE},
      {1250013, AttributeType::String, true, VI_SUCCESS},
      // The identifier is checked first, then the type, then the access.
      {4242, AttributeType::Session, true, IVI_ERROR_INVALID_ATTRIBUTE},
      {1250010, AttributeType::Int32, true, IVI_ERROR_TYPES_DO_NOT_MATCH},
      // No row has the session type.
      {1050004, AttributeType::Session, false, IVI_ERROR_TYPES_DO_NOT_MATCH},
  };
  const auto& map = kd::capi::GetAttributeMap();
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << (c.writer ? " writer" : " reader"));
    // Seeds a known error before each lookup. A successful lookup must leave it as it was, while a
    // failing one replaces it with its own status and an empty description.
    ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_CANNOT_RECOVER, "old"), VI_SUCCESS);
    // Starts the out-parameter at a real row. A failing lookup must then write null, not merely
    // leave the pointer alone.
    const AttributeEntry* row = &Row(1050002);
    const ViStatus status =
        c.writer ? map.LookupWriter(vi_, c.id, c.type, &row) : map.LookupReader(vi_, c.id, c.type, &row);
    EXPECT_EQ(status, c.status);
    if (status == VI_SUCCESS) {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->id, c.id);
      EXPECT_EQ(TakeError(vi_), (RecordedError{IVI_ERROR_CANNOT_RECOVER, "old"}));
    } else {
      EXPECT_EQ(row, nullptr);
      // Recorded with an empty description.
      EXPECT_EQ(TakeError(vi_), (RecordedError{c.status, ""}));
    }
  }
}

// The lookup against the rows read one by one, for every identifier of the
// table, its neighbours and identifiers far from any, with every type, as
// reader and writer.
TEST_F(AttributeLookup, AgreesWithTheRowsReadInOrder) {
  // Fixed probes: zero, small ids, the ids around the 1050 and 1250 thousands, and 0x7FFFFFFF and
  // 0xFFFFFFFF.
  std::set<ViAttr> ids = {0, 1, 4242, 1049999, 1050000, 1150000, 1249999, 1250000, 0x7FFFFFFF, 0xFFFFFFFF};
  for (const AttributeEntry& row : AttributeRows()) {
    // Adds neighbours at 1 and 1025 on either side of every row. For 1250001 these are 1248976,
    // 1250000, 1250002 and 1251026. A neighbour that lands on another row only repeats a set
    // entry.
    for (const ViAttr near : {row.id - 1025, row.id - 1, row.id, row.id + 1, row.id + 1025}) ids.insert(near);
  }
  // The reference answer is a plain scan followed by the checks in the order the lookup must keep:
  // identifier, then type, then readable or writable by role.
  const auto expected = [](ViAttr id, AttributeType type, bool writer) {
    const auto rows = AttributeRows();
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const AttributeEntry& row) { return row.id == id; });
    if (it == rows.end()) return IVI_ERROR_INVALID_ATTRIBUTE;
    if (it->Type() != type) return IVI_ERROR_TYPES_DO_NOT_MATCH;
    if (writer ? !it->Writable() : !it->Readable())
      return writer ? IVI_ERROR_IVI_ATTR_NOT_WRITABLE : IVI_ERROR_IVI_ATTR_NOT_READABLE;
    return VI_SUCCESS;
  };
  const auto& map = kd::capi::GetAttributeMap();
  for (const ViAttr id : ids) {
    for (const AttributeType type : {AttributeType::Int32, AttributeType::Real64, AttributeType::Boolean,
                                     AttributeType::Session, AttributeType::String}) {
      for (const bool writer : {false, true}) {
        // Starts null, so the check below sees both that success sets the row and that failure
        // leaves it null.
        const AttributeEntry* row = nullptr;
        const ViStatus status =
            writer ? map.LookupWriter(vi_, id, type, &row) : map.LookupReader(vi_, id, type, &row);
        EXPECT_EQ(status, expected(id, type, writer)) << id << " type " << static_cast<int>(type) << writer;
        // Compared as ids, with 0 for a null row. On success the row found must carry the id asked
        // for, and on any failure no row may come back.
        EXPECT_EQ(row ? row->id : 0, status == VI_SUCCESS ? id : 0) << id;
      }
    }
  }
}

// ---- Calls through rows ------------------------------------------------------------------------

// A COM object on the stack: references are not counted and no other
// interface is answered.
template <class Interface>
class FakeObject : public Interface {
 public:
  // Refuses every interface and nulls the out-pointer, as COM requires of a failed query. The
  // property calls below still return S_OK, so they reach the members without a query.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts of 1, because these objects live on the stack and must never delete themselves.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Keeps the three runt properties in public fields, so each row's get and put can be checked
// against the member it should reach. Configure answers E_NOTIMPL.
class FakeRunt final : public FakeObject<IIviScopeTriggerRunt> {
 public:
  HRESULT STDMETHODCALLTYPE Configure(BSTR, double, double, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_polarity(LONG v) override { return Set(polarity, v); }
  HRESULT STDMETHODCALLTYPE get_polarity(LONG* v) override { return Get(polarity, v); }
  HRESULT STDMETHODCALLTYPE put_ThresholdHigh(double v) override { return Set(high, v); }
  HRESULT STDMETHODCALLTYPE get_ThresholdHigh(double* v) override { return Get(high, v); }
  HRESULT STDMETHODCALLTYPE put_ThresholdLow(double v) override { return Set(low, v); }
  HRESULT STDMETHODCALLTYPE get_ThresholdLow(double* v) override { return Get(low, v); }

  // The starting values differ from each other, so a getter wired to the wrong member returns a
  // visibly wrong number.
  LONG polarity = 1;
  double high = 2.5;
  double low = -2.5;

 private:
  template <class T>
  static HRESULT Set(T& field, T value) {
    field = value;
    return S_OK;
  }
  template <class T>
  static HRESULT Get(const T& field, T* value) {
    *value = field;
    return S_OK;
  }
};

// The COM property of the given value type held in row id. std::get throws if the row's access
// holds another alternative, such as constant text.
template <class Value>
const kd::capi::ComProperty<Value>& Property(ViAttr id) {
  return std::get<kd::capi::ComProperty<Value>>(Row(id).access);
}

// 1250301 reads high (2.5) and 1250302 reads low (-2.5). Writing 0.25 through 1250302 must change
// low and leave high at 2.5, and 1250303 writes polarity.
TEST(AttributeCalls, ReachTheRowsMembers) {
  FakeRunt runt;
  IUnknown* object = &runt;
  // The row names the interface whose members its get and put call.
  EXPECT_EQ(*Property<double>(1250301).iid, IID_IIviScopeTriggerRunt);

  double value = 0;
  EXPECT_EQ(Property<double>(1250301).get(object, &value), S_OK);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(Property<double>(1250302).get(object, &value), S_OK);
  EXPECT_EQ(value, -2.5);
  EXPECT_EQ(Property<double>(1250302).put(object, 0.25), S_OK);
  EXPECT_EQ(runt.low, 0.25);
  EXPECT_EQ(runt.high, 2.5);
  EXPECT_EQ(Property<LONG>(1250303).put(object, 3), S_OK);
  EXPECT_EQ(runt.polarity, 3);
  // A read-only row has no writer.
  EXPECT_EQ(Property<double>(1250010).put, nullptr);
}

// Answers each identity text with a distinct word, and the two specification versions with 4 and
// 1. Each row can then be matched to the member it calls.
class FakeIdentity final : public FakeObject<IIviDriverIdentity> {
 public:
  HRESULT STDMETHODCALLTYPE get_Description(BSTR* v) override { return Text(u"description", v); }
  HRESULT STDMETHODCALLTYPE get_Revision(BSTR* v) override { return Text(u"revision", v); }
  HRESULT STDMETHODCALLTYPE get_Vendor(BSTR* v) override { return Text(u"vendor", v); }
  HRESULT STDMETHODCALLTYPE get_InstrumentManufacturer(BSTR* v) override { return Text(u"manufacturer", v); }
  HRESULT STDMETHODCALLTYPE get_InstrumentModel(BSTR* v) override { return Text(u"model", v); }
  HRESULT STDMETHODCALLTYPE get_InstrumentFirmwareRevision(BSTR* v) override { return Text(u"firmware", v); }
  HRESULT STDMETHODCALLTYPE get_Identifier(BSTR* v) override { return Text(u"identifier", v); }
  HRESULT STDMETHODCALLTYPE get_SupportedInstrumentModels(BSTR* v) override { return Text(u"models", v); }
  HRESULT STDMETHODCALLTYPE get_SpecificationMajorVersion(LONG* v) override { return Number(4, v); }
  HRESULT STDMETHODCALLTYPE get_SpecificationMinorVersion(LONG* v) override { return Number(1, v); }
  HRESULT STDMETHODCALLTYPE get_GroupCapabilities(BSTR* v) override { return Text(u"groups", v); }

 private:
  static HRESULT Text(std::u16string_view text, BSTR* v) { return BStr(text).CopyTo(v); }
  static HRESULT Number(LONG number, LONG* v) {
    *v = number;
    return S_OK;
  }
};

// For example, 1050513 must call get_Vendor, 1050514 get_Description and 1050551 get_Revision.
// 1050515 and 1050516 read the versions 4 and 1.
TEST(AttributeCalls, ReachTheComponentIdentityThroughTheDriverIdentity) {
  FakeIdentity identity;
  // The static_cast picks the IUnknown base reached through IIviDriverIdentity, the object the
  // rows' get receives.
  IUnknown* object = static_cast<IIviDriverIdentity*>(&identity);
  struct Case {
    ViAttr id;
    std::u16string_view text;
  };
  const Case cases[] = {{1050513, u"vendor"},        {1050514, u"description"}, {1050551, u"revision"},
                        {1050327, u"models"},        {1050401, u"groups"},      {1050510, u"firmware"},
                        {1050511, u"manufacturer"},  {1050512, u"model"}};
  for (const Case& c : cases) {
    EXPECT_EQ(*Property<BSTR>(c.id).iid, IID_IIviDriverIdentity);
    // A fresh BStr per case. ReleaseAndGetAddressOf hands get an empty slot to fill.
    BStr text;
    EXPECT_EQ(Property<BSTR>(c.id).get(object, text.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(text.View(), c.text) << c.id;
  }
  LONG version = 0;
  EXPECT_EQ(Property<LONG>(1050515).get(object, &version), S_OK);
  EXPECT_EQ(version, 4);
  EXPECT_EQ(Property<LONG>(1050516).get(object, &version), S_OK);
  EXPECT_EQ(version, 1);
}

}  // namespace
