// Projects: opening, creating, saving and closing, territories and
// transactions.
#include "project.h"

#include "collection.h"
#include "object_wrappers.h"
#include "platform/text.h"
#include "qarn_file.h"

namespace Dravo {

namespace {

// "QARN=<path>", the prefix in any case.
std::string pathOf(const BStr& conn) {
    std::string text = conn.utf8();
    // The file a changed name leads to is another one.
    if (!conn.validUtf8()) raise(E_INVALIDARG, "the connection string '" + text + "' holds bytes that are not valid UTF-8");
    // At least one character must follow the prefix: "qarn=m.qarn" gives "m.qarn", and "QARN="
    // alone is refused.
    if (text.size() <= 5 || !platform::equalsIgnoreAsciiCase(text.substr(0, 5), "QARN="))
        raise(E_INVALIDARG, "the connection string '" + text + "' is not \"QARN=\" followed by a file name");
    return text.substr(5);
}

class Project;

// Holds the state weakly, so a territory does not keep a closed project alive; a reopened project
// has a new state, which older territories do not match.
class Territory final : public ComObject<IQarnTerritory> {
public:
    explicit Territory(std::weak_ptr<ProjectState> state) : state_(std::move(state)) {}
    HRESULT Destroy() override;
    bool usableWith(const std::shared_ptr<ProjectState>& state) const {
        return !destroyed_ && state_.lock() == state;
    }
    // Set by BeginTransaction and cleared by endTransaction; Destroy refuses while it is set.
    bool runsTransaction = false;

private:
    std::weak_ptr<ProjectState> state_;
    bool destroyed_ = false;
};

class Project final : public ComObject<IQarnProject>, public IQarnVersionInfo {
public:
    ~Project() override {
        // Releasing an open project discards it, as Close(VARIANT_TRUE).
        if (state_) state_->close();
    }

    // IQarnVersionInfo brings its own IUnknown members; these route both bases to ComObject's
    // count and lookup.
    uint32_t AddRef() override { return ComObject::AddRef(); }
    uint32_t Release() override { return ComObject::Release(); }
    HRESULT QueryInterface(const IID& iid, void** object) override { return ComObject::QueryInterface(iid, object); }

    HRESULT Open(const BStr& conn, VARIANT_BOOL* readOnly) override;
    HRESULT Create(const BStr& conn, const BStr& paradigm) override;
    HRESULT Save(const BStr& conn, VARIANT_BOOL keepName) override;
    HRESULT Close(VARIANT_BOOL abort) override;
    HRESULT CreateTerritory(IUnknown* sink, IQarnTerritory** territory, IUnknown* addon) override;
    HRESULT get_Flags(int32_t* flags) override;
    HRESULT put_Flags(int32_t flags) override;
    HRESULT BeginTransaction(IQarnTerritory* territory, int32_t type) override;
    HRESULT CommitTransaction() override;
    HRESULT AbortTransaction() override;
    HRESULT get_RootFolder(IQarnFolder** folder) override;
    HRESULT get_RootMeta(IQarnMetaProject** meta) override;
    HRESULT GetObjectByID(const BStr& id, IQarnObject** object) override;
    HRESULT get_SerialsLeft(int32_t* count) override;
    HRESULT get_ChangeMark(int32_t* mark) override;
    HRESULT AbortToMark(int32_t mark) override;
    HRESULT get_Version(int32_t* version) override;

protected:
    void* queryMore(const IID& iid) override {
        // The version interface is offered only when the test switch asks for it.
        if (iid == iidOf<IQarnVersionInfo>() && versionInterfacePresent()) return static_cast<IQarnVersionInfo*>(this);
        return nullptr;
    }

private:
    ProjectState& open() {
        if (!state_) raise(DRAVO_E_NOTOPEN, "the project is not open");
        return *state_;
    }
    void requireClosed() {
        if (state_) raise(DRAVO_E_ALREADYOPEN, "the project is open already (file '" + state_->path + "')");
    }
    // Clears the flag before the reference is dropped, so the territory can be destroyed
    // afterwards.
    void endTransaction() {
        if (territory_) territory_->runsTransaction = false;
        territory_.Reset();
    }
    void write(ProjectState& st, const std::string& path) {
        // Only committed changes are written; a running transaction's changes could still be
        // undone.
        if (st.inTransaction()) raise(DRAVO_E_INTRANSACTION, "a project is saved between transactions");
        saveProjectFile(st, path);
    }

    std::shared_ptr<ProjectState> state_;
    ComPtr<Territory> territory_;  // of the running transaction
    int32_t flags_ = 0;
};

HRESULT Territory::Destroy() {
    return guarded("IQarnTerritory::Destroy", [&] {
        if (destroyed_) raise(E_INVALIDARG, "the territory is destroyed already");
        if (runsTransaction) raise(DRAVO_E_INTRANSACTION, "the territory's transaction is running");
        destroyed_ = true;
    });
}

HRESULT Project::Open(const BStr& conn, VARIANT_BOOL* readOnly) {
    return guarded("IQarnProject::Open", [&] {
        // state_ is set only after the file is read, so a failed read leaves the project closed.
        requireClosed();
        std::string path = pathOf(conn);
        state_ = readProjectFile(path);
        // The project is always opened writable.
        if (readOnly) *readOnly = VARIANT_FALSE;
    });
}

HRESULT Project::Create(const BStr& conn, const BStr& paradigm) {
    return guarded("IQarnProject::Create", [&] {
        requireClosed();
        std::string path = pathOf(conn);
        ComPtr<ResolvedParadigm> p = findParadigm(paradigm.utf8());
        // The paradigm is checked before any state is made, so an unknown name leaves the project
        // closed.
        if (!p) raise(DRAVO_E_PARADIGM, "no paradigm named '" + paradigm.utf8() + "' is known");
        auto st = std::make_shared<ProjectState>(p, path);
        st->root = st->addNode(st->newSerial(), OBJTYPE_FOLDER, p->root, nullptr, 0, nullptr).serial;
        // Nothing is in the file yet: closing with VARIANT_FALSE writes it.
        st->dirty = true;
        state_ = std::move(st);
    });
}

HRESULT Project::Save(const BStr& conn, VARIANT_BOOL keepName) {
    return guarded("IQarnProject::Save", [&] {
        ProjectState& st = open();
        std::string path = pathOf(conn);
        write(st, path);
        // Example: open at a, Save to b with keepName true: the path stays a and dirty stays set;
        // with VARIANT_FALSE the path becomes b and dirty is cleared.
        if (keepName == VARIANT_FALSE) st.path = path;
        if (path == st.path) st.dirty = false;
    });
}

HRESULT Project::Close(VARIANT_BOOL abort) {
    return guarded("IQarnProject::Close", [&] {
        ProjectState& st = open();
        // A running transaction is rolled back first, so only committed changes reach the file.
        if (st.inTransaction()) {
            st.abort();
            endTransaction();
        }
        if (abort == VARIANT_FALSE && st.dirty) write(st, st.path);
        // Drops the nodes and undo entries; wrappers still holding the state then find it closed.
        st.close();
        state_.reset();
    });
}

// The sink and add-on arguments are ignored.
HRESULT Project::CreateTerritory(IUnknown*, IQarnTerritory** territory, IUnknown*) {
    return guarded("IQarnProject::CreateTerritory", [&] {
        IQarnTerritory*& slot = interfaceResult(territory);
        std::weak_ptr<ProjectState> st = open().shared_from_this();
        slot = ComPtr<IQarnTerritory>(new Territory(st)).Detach();
    });
}

HRESULT Project::get_Flags(int32_t* flags) {
    return guarded("IQarnProject::get_Flags", [&] { result(flags) = flags_; });
}

HRESULT Project::put_Flags(int32_t flags) {
    return guarded("IQarnProject::put_Flags", [&] { flags_ = flags; });
}

HRESULT Project::BeginTransaction(IQarnTerritory* territory, int32_t type) {
    return guarded("IQarnProject::BeginTransaction", [&] {
        ProjectState& st = open();
        if (!territory) raise(E_POINTER, "the territory is null");
        // Only territories this environment made pass the cast; usableWith also refuses destroyed
        // ones and those of an earlier open.
        auto* t = dynamic_cast<Territory*>(territory);
        if (!t || !t->usableWith(state_)) raise(E_INVALIDARG, "the territory is not a live territory of this project");
        if (type != TRANSACTION_GENERAL) raise(E_INVALIDARG, "unknown transaction type " + std::to_string(type));
        // begin() raises if a transaction is running, before territory_ changes.
        st.begin();
        territory_ = t;
        t->runsTransaction = true;
    });
}

HRESULT Project::CommitTransaction() {
    return guarded("IQarnProject::CommitTransaction", [&] {
        // commit() raises when no transaction runs, leaving territory_ as it was.
        open().commit();
        endTransaction();
    });
}

HRESULT Project::AbortTransaction() {
    return guarded("IQarnProject::AbortTransaction", [&] {
        open().abort();
        endTransaction();
    });
}

HRESULT Project::get_RootFolder(IQarnFolder** folder) {
    return guarded("IQarnProject::get_RootFolder", [&] {
        IQarnFolder*& slot = interfaceResult(folder);
        ProjectState& st = open();
        give(st.folder(st.root), &slot);
    });
}

HRESULT Project::get_RootMeta(IQarnMetaProject** meta) {
    return guarded("IQarnProject::get_RootMeta", [&] {
        IQarnMetaProject*& slot = interfaceResult(meta);
        give(ComPtr<IQarnMetaProject>(&open().paradigm->project), &slot);
    });
}

HRESULT Project::GetObjectByID(const BStr& id, IQarnObject** object) {
    return guarded("IQarnProject::GetObjectByID", [&] {
        IQarnObject*& slot = interfaceResult(object);
        ProjectState& st = open();
        // 0 for malformed text, an unknown serial or a type part that does not match the object.
        uint32_t serial = st.serialOfIdText(id.str());
        if (!serial) raise(DRAVO_E_NOTFOUND, "no object has the id '" + id.utf8() + "'");
        give(st.object(serial), &slot);
    });
}

HRESULT Project::get_SerialsLeft(int32_t* count) {
    return guarded("IQarnProject::get_SerialsLeft", [&] {
        // Example: with nextSerial equal to lastSerial, one serial is left.
        result(count) = static_cast<int32_t>(ProjectState::lastSerial + 1 - open().nextSerial);
    });
}

HRESULT Project::get_ChangeMark(int32_t* mark) {
    // The mark is the count of undo entries so far; AbortToMark undoes those made after it.
    return guarded("IQarnProject::get_ChangeMark", [&] { result(mark) = open().changeMark(); });
}

HRESULT Project::AbortToMark(int32_t mark) {
    return guarded("IQarnProject::AbortToMark", [&] { open().abortToMark(mark); });
}

HRESULT Project::get_Version(int32_t* version) {
    return guarded("IQarnVersionInfo::get_Version", [&] { result(version) = reportedVersion(); });
}

}  // namespace

ComPtr<IUnknown> createProjectObject() {
    // Made through IQarnProject, so the IUnknown it is handed out as is that base's and not
    // IQarnVersionInfo's.
    ComPtr<IQarnProject> p(new Project);
    return ComPtr<IUnknown>(p.Get());
}

}  // namespace Dravo
