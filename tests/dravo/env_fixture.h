// Shared pieces of the environment's tests: a small paradigm, a project of
// it with a running transaction, and short forms of the calls tests make.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo/paradigm.h"
#include "dravo/qarn.h"
#include "dravo/testing.h"

namespace dravotest {

using namespace Dravo;

// "Plant": a RootFolder takes Library folders and Systems and Components;
// a System takes Components, ComponentRefs, Ports, Flows and Groups; a
// Component takes Ports (two parts, "Icon" and "Text"), Flows and
// subcomponents ("Sub").
Paradigm plantParadigm();
// Registers it (once).
void registerPlant();

// The thread's last error description ("<none>" when there is none).
std::string lastError();
std::string text(const BStr& s);

#define HR_OK(call) ASSERT_EQ(S_OK, (call)) << lastError()

// A project of the Plant paradigm, created (not saved) at path, with a
// running transaction.
class EnvTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void create(const std::string& path = "unused.qarn");
    // The project of the Plant file at path instead, with no transaction.
    void open(const std::string& path);
    void begin();
    void commit();
    void abort();

    ComPtr<IQarnMetaFolder> rootKind();
    ComPtr<IQarnMetaFCO> kind(const char* name);
    ComPtr<IQarnMetaRole> role(const char* model, const char* role);

    ComPtr<IQarnFolder> rootFolder();
    ComPtr<IQarnFCO> rootObject(const char* kindName, const char* name = "");
    ComPtr<IQarnFCO> child(const ComPtr<IQarnFCO>& model, const char* roleName, const char* name = "");
    ComPtr<IQarnFCO> connect(const ComPtr<IQarnFCO>& model, const ComPtr<IQarnFCO>& src, const ComPtr<IQarnFCO>& dst,
                             std::vector<ComPtr<IQarnFCO>> srcChain = {}, std::vector<ComPtr<IQarnFCO>> dstChain = {});
    HRESULT tryConnect(const ComPtr<IQarnFCO>& model, const ComPtr<IQarnFCO>& src, const ComPtr<IQarnFCO>& dst,
                       std::vector<ComPtr<IQarnFCO>> srcChain = {}, std::vector<ComPtr<IQarnFCO>> dstChain = {},
                       ComPtr<IQarnFCO>* made = nullptr);

    ComPtr<IQarnProject> project;
    ComPtr<IQarnTerritory> territory;

private:
    void start(const std::string& path, bool create);
};

template <class T, class U>
ComPtr<T> as(const ComPtr<U>& p) {
    ComPtr<T> out;
    if (p) p.As(&out);
    return out;
}

ComPtr<IQarnFCOs> fcos(const std::vector<ComPtr<IQarnFCO>>& items);
// The items of a collection.
template <class T>
std::vector<ComPtr<T>> items(IQarnCollection<T>* c) {
    std::vector<ComPtr<T>> out;
    int32_t count = 0;
    if (FAILED(c->get_Count(&count))) return out;
    for (int32_t i = 1; i <= count; ++i) {
        ComPtr<T> item;
        c->Item(i, item.GetAddressOf());
        out.push_back(item);
    }
    return out;
}
template <class T>
std::vector<ComPtr<T>> items(const ComPtr<IQarnCollection<T>>& c) {
    return items(c.Get());
}

std::string nameOf(IQarnObject* o);
std::string idOf(IQarnObject* o);
template <class T>
std::string nameOf(const ComPtr<T>& o) {
    return nameOf(static_cast<IQarnObject*>(o.Get()));
}
template <class T>
std::string idOf(const ComPtr<T>& o) {
    return idOf(static_cast<IQarnObject*>(o.Get()));
}
// The names of objects, separated by blanks.
template <class T>
std::string names(const std::vector<ComPtr<T>>& objects) {
    std::string out;
    for (const auto& o : objects) out += (out.empty() ? "" : " ") + nameOf(o);
    return out;
}
std::string kindNameOf(const ComPtr<IQarnFCO>& fco);
std::vector<ComPtr<IQarnFCO>> childFCOs(const ComPtr<IQarnFCO>& model);
// The positions of the object's parts, as "(x,y)" each, separated by blanks.
std::string positionsOf(const ComPtr<IQarnFCO>& fco);
int32_t statusOf(IQarnObject* o);

}  // namespace dravotest
