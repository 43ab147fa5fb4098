// The COM-style runtime: strings, status codes, error descriptions,
// apartments and creation by ProgID.
#include <thread>

#include "env_fixture.h"

namespace dravotest {
namespace {

TEST(Runtime, StatusCodesHaveTheirUsualValues) {
    EXPECT_EQ(0, S_OK);
    EXPECT_EQ(1, S_FALSE);
    EXPECT_EQ(0x80004001u, static_cast<uint32_t>(E_NOTIMPL));
    EXPECT_EQ(0x80004002u, static_cast<uint32_t>(E_NOINTERFACE));
    EXPECT_EQ(0x80004003u, static_cast<uint32_t>(E_POINTER));
    EXPECT_EQ(0x80004005u, static_cast<uint32_t>(E_FAIL));
    EXPECT_EQ(0x8007000Eu, static_cast<uint32_t>(E_OUTOFMEMORY));
    EXPECT_EQ(0x80070057u, static_cast<uint32_t>(E_INVALIDARG));
    EXPECT_EQ(-1, VARIANT_TRUE);
    EXPECT_EQ(0, VARIANT_FALSE);
    EXPECT_EQ(2u, COINIT_APARTMENTTHREADED);
}

// A BStr keeps null and empty apart: the default, NULLBSTR and one built from a null char pointer
// are null, while one built from "" is not null and compares unequal to a null one. The last two
// checks convert UTF-8 to UTF-16 and back, including a character outside the basic plane that
// takes a surrogate pair in UTF-16 and four bytes in UTF-8.
TEST(BStrings, NullDiffersFromEmptyAndUtf8RoundTrips) {
    EXPECT_TRUE(BStr().isNull());
    EXPECT_TRUE(NULLBSTR.isNull());
    EXPECT_FALSE(BStr("").isNull());
    EXPECT_NE(BStr(), BStr(""));
    EXPECT_TRUE(BStr(static_cast<const char*>(nullptr)).isNull());
    EXPECT_EQ(u"Gr\u00fc\u00dfe \U0001F600", BStr("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80").str());
    EXPECT_EQ("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80", BStr(u"Gr\u00fc\u00dfe \U0001F600").utf8());
}

// Each case pairs malformed UTF-8 with the UTF-16 text it must decode to. Per the table, a
// truncated sequence yields one U+FFFD, while an overlong form or an encoded surrogate yields one
// per byte.
TEST(BStrings, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* bytes;
        std::u16string text;
    } cases[] = {
        {"a\xff" "b", u"a\uFFFDb"},               // not a lead byte
        {"\xc3", u"\uFFFD"},                      // cut short
        {"\xc0\xaf", u"\uFFFD\uFFFD"},            // overlong
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
    };
    // Streaming c.bytes into the failure message names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(c.text, BStr(c.bytes).str()) << c.bytes;
    // In the other direction, a lone high surrogate has no UTF-8 form and comes out as the
    // three-byte encoding of U+FFFD.
    EXPECT_EQ("\xef\xbf\xbd", BStr(std::u16string(1, u'\xD800')).utf8());  // lone surrogate back
}

// Apartment state is kept per thread, so each check runs on a fresh std::thread. On one thread,
// the first call returns S_OK, a repeat in the same mode returns S_FALSE, and a different mode
// returns RPC_E_CHANGED_MODE. The second thread gets S_OK again, which shows that the first
// thread's apartment does not carry over to it.
TEST(Runtime, ApartmentStartsOncePerThread) {
    std::thread([] {
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }).join();
    std::thread([] { EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }).join();
}

// ProgID lookup ignores case, so two spellings that differ only in case give equal CLSIDs, and two
// classes with different ProgIDs give different CLSIDs.
TEST(Runtime, ClassesByProgIdIgnoreCase) {
    CLSID a, b, fcosClass, rolesClass;
    HR_OK(CLSIDFromProgID("Qarn.QarnProject", &a));
    HR_OK(CLSIDFromProgID("QARN.QarnProject", &b));
    EXPECT_EQ(a, b);
    HR_OK(CLSIDFromProgID("qarn.qarnfcos", &fcosClass));
    HR_OK(CLSIDFromProgID("Qarn.QarnMetaRoles", &rolesClass));
    EXPECT_NE(a, fcosClass);

    ComPtr<IQarnProject> p1, p2;
    HR_OK(CoCreateInstance(a, &p1));
    HR_OK(CoCreateInstance(b, &p2));
    EXPECT_NE(p1.Get(), p2.Get());  // a new project each time

    ComPtr<IQarnFCOs> fcoList;
    HR_OK(CoCreateInstance(fcosClass, &fcoList));
    int32_t count = -1;
    HR_OK(fcoList->get_Count(&count));
    EXPECT_EQ(0, count);
    // An FCO list refuses a null item with E_POINTER, whereas the meta-role list below accepts
    // null and counts it as an item.
    EXPECT_EQ(E_POINTER, fcoList->Append(nullptr));

    ComPtr<IQarnMetaRoles> roles;
    HR_OK(CoCreateInstance(rolesClass, &roles));
    HR_OK(roles->Append(nullptr));  // "no role" is an item of a meta-role list
    HR_OK(roles->get_Count(&count));
    EXPECT_EQ(1, count);
}

// Lookup and creation failures: an unknown or null ProgID gives CO_E_CLASSSTRING and records a
// message for lastError, and passing an outer object is refused with CLASS_E_NOAGGREGATION.
TEST(Runtime, CreationFailures) {
    CLSID clsid;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID("Qarn.NoSuchThing", &clsid));
    EXPECT_EQ("CLSIDFromProgID: no class has the ProgID 'Qarn.NoSuchThing'", lastError());
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(NULLBSTR, &clsid));

    HR_OK(CLSIDFromProgID("Qarn.QarnProject", &clsid));
    ComPtr<IQarnProject> outer;
    HR_OK(CoCreateInstance(clsid, &outer));
    // p is preset to a non-null address so that the nullptr check below proves a failing
    // CoCreateInstance clears the out pointer.
    void* p = &clsid;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(clsid, outer.Get(), CLSCTX_ALL, iidOf<IQarnProject>(), &p));
    EXPECT_EQ(nullptr, p);
    // The project class does not hand out IQarnFolder, so asking for it gives E_NOINTERFACE.
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iidOf<IQarnFolder>(), &p));
    CLSID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A CLSID that no class registered gives REGDB_E_CLASSNOTREG, whatever interface is asked for.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(unknown, nullptr, CLSCTX_ALL, iidOf<IUnknown>(), &p));
}

// Error info is taken, not peeked: GetErrorInfo hands it over and clears it, so a second call gets
// S_FALSE. The first call ignores its result and only drains anything left over from earlier
// tests.
TEST(Runtime, ErrorDescriptionsAreReadOnceAndCanBeSwitchedOff) {
    Testing::reset();
    ComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.GetAddressOf());  // forget anything earlier
    info.Reset();
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, info.GetAddressOf()));
    EXPECT_FALSE(info);

    CLSID clsid;
    HR_OK(CLSIDFromProgID("Qarn.QarnProject", &clsid));
    ComPtr<IQarnProject> project;
    HR_OK(CoCreateInstance(clsid, &project));
    ComPtr<ISupportErrorInfo> support;
    HR_OK(project.As(&support));
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(iidOf<IQarnProject>()));

    EXPECT_EQ(E_INVALIDARG, project->Open("plant.qarn", nullptr));
    HR_OK(GetErrorInfo(0, info.GetAddressOf()));
    BStr description;
    HR_OK(info->GetDescription(&description));
    EXPECT_EQ("IQarnProject::Open: the connection string 'plant.qarn' is not \"QARN=\" followed by a file name",
              description.utf8());
    info.Reset();
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, info.GetAddressOf()));

    // Switching error info off makes InterfaceSupportsErrorInfo answer S_FALSE, and a failing call
    // then records nothing for GetErrorInfo.
    Testing::setErrorInfo(false);
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(iidOf<IQarnProject>()));
    EXPECT_EQ(E_INVALIDARG, project->Open("plant.qarn", nullptr));
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, info.GetAddressOf()));
    // Reset again so that later tests start with error info switched on.
    Testing::reset();
}

TEST(Runtime, ChosenOperationsFailOnRequest) {
    Testing::reset();
    CLSID clsid;
    // With these arguments, the first matching call passes, the second fails with the given code
    // and message, and later calls pass again.
    Testing::failOperation("CLSIDFromProgID", E_OUTOFMEMORY, 1, 1);
    EXPECT_EQ(S_OK, CLSIDFromProgID("Qarn.QarnFCOs", &clsid));  // skipped once
    EXPECT_EQ(E_OUTOFMEMORY, CLSIDFromProgID("Qarn.QarnFCOs", &clsid));
    EXPECT_EQ("CLSIDFromProgID: failure injected by a test", lastError());
    EXPECT_EQ(S_OK, CLSIDFromProgID("Qarn.QarnFCOs", &clsid));  // once only
    Testing::reset();
}

}  // namespace
}  // namespace dravotest
