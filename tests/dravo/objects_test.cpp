// Folders and FCOs: made, read, changed and destroyed; ids, identity,
// attributes, registry values and parts.
#include "env_fixture.h"

namespace dravotest {
namespace {

using Objects = EnvTest;

// Goes through one object of each type: its type, its id, lookup by that id, renaming and status.
// It then destroys them and checks what a deleted object still answers.
TEST_F(Objects, EachObjectTypeIsMadeReadChangedAndDestroyed) {
    ComPtr<IQarnFolder> root = rootFolder();
    ComPtr<IQarnFolder> library;
    ComPtr<IQarnMetaFolder> libraryKind;
    HR_OK(rootKind()->get_LegalChildFolderByName("Library", libraryKind.GetAddressOf()));
    HR_OK(root->CreateFolder(libraryKind.Get(), library.GetAddressOf()));

    ComPtr<IQarnFCO> system = rootObject("System", "plant");
    ComPtr<IQarnFCO> port = child(system, "Port", "p");
    ComPtr<IQarnFCO> port2 = child(system, "Port", "q");
    ComPtr<IQarnFCO> ref = child(system, "Ref", "r");
    ComPtr<IQarnFCO> set = child(system, "Group", "g");
    ComPtr<IQarnFCO> flow = connect(system, port, port2);
    // The id's second field follows the object type: 006a folder, 0065 model, 0066 atom, 0067
    // reference, 0069 set, 0068 connection. The serial follows creation order. port2 took serial
    // 5, which is why the rows jump from 4 to 6.
    struct Case {
        IQarnObject* object;
        int32_t type;
        const char* id;
    } cases[] = {
        {root.Get(), OBJTYPE_FOLDER, "id-006a-00000001"},    {library.Get(), OBJTYPE_FOLDER, "id-006a-00000002"},
        {system.Get(), OBJTYPE_MODEL, "id-0065-00000003"},   {port.Get(), OBJTYPE_ATOM, "id-0066-00000004"},
        {ref.Get(), OBJTYPE_REFERENCE, "id-0067-00000006"},  {set.Get(), OBJTYPE_SET, "id-0069-00000007"},
        {flow.Get(), OBJTYPE_CONNECTION, "id-0068-00000008"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int32_t type = 0;
        HR_OK(c.object->get_ObjType(&type));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.id, idOf(c.object));
        ComPtr<IQarnObject> found;
        HR_OK(project->GetObjectByID(c.id, found.GetAddressOf()));
        EXPECT_EQ(c.object, found.Get());
        HR_OK(c.object->put_Name("renamed"));
        EXPECT_EQ("renamed", nameOf(c.object));
        EXPECT_EQ(OBJECT_EXISTS, statusOf(c.object));
    }
    // Destroys in reverse creation order, so the connection, set, reference and ports go before
    // the system that holds them, and each call still finds its object existing. The root folder
    // is left for the refusal checked at the end.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
        if (it->object == root.Get()) continue;
        SCOPED_TRACE(it->id);
        EXPECT_EQ(S_OK, it->object->DestroyObject()) << lastError();
    }
    for (const Case& c : cases) {
        if (c.object == root.Get()) continue;
        EXPECT_EQ(OBJECT_DELETED, statusOf(c.object));
        BStr name;
        // A deleted object refuses reads such as get_Name with DRAVO_E_DELETED, yet still gives
        // its id, and the project no longer finds it by that id.
        EXPECT_EQ(DRAVO_E_DELETED, c.object->get_Name(&name));
        EXPECT_EQ(c.id, idOf(c.object));  // an id stays readable
        ComPtr<IQarnObject> found;
        EXPECT_EQ(DRAVO_E_NOTFOUND, project->GetObjectByID(c.id, found.GetAddressOf()));
    }
    EXPECT_EQ(DRAVO_E_META, root->DestroyObject());
    EXPECT_EQ("IQarnObject::DestroyObject: the root folder can not be destroyed", lastError());
}

// Whichever way an object is reached, as the created child, through the child list or as a parent,
// the same interface pointer comes back.
TEST_F(Objects, OnePointerPerObject) {
    ComPtr<IQarnFCO> system = rootObject("System");
    ComPtr<IQarnFCO> port = child(system, "Port");
    std::vector<ComPtr<IQarnFCO>> children = childFCOs(system);
    ASSERT_EQ(1u, children.size());
    EXPECT_EQ(port.Get(), children[0].Get());
    ComPtr<IQarnObject> parent;
    int32_t parentType = 0;
    HR_OK(port->GetParent(parent.GetAddressOf(), &parentType));
    EXPECT_EQ(OBJTYPE_MODEL, parentType);
    EXPECT_EQ(static_cast<IQarnObject*>(system.Get()), parent.Get());
    ComPtr<IQarnModel> parentModel;
    HR_OK(port->get_ParentModel(parentModel.GetAddressOf()));
    EXPECT_EQ(as<IQarnModel>(system).Get(), parentModel.Get());

    // Querying IUnknown through both pointers gives one address, which is how COM tells that two
    // pointers are one object.
    ComPtr<IUnknown> a, b;
    HR_OK(port.As(&a));
    HR_OK(children[0].As(&b));
    EXPECT_EQ(a.Get(), b.Get());

    // Each object answers only the interfaces of its own type; as gives null for the others.
    EXPECT_FALSE(as<IQarnFolder>(system));
    EXPECT_FALSE(as<IQarnModel>(port));
    EXPECT_FALSE(as<IQarnReference>(port));
    EXPECT_TRUE(as<IQarnFolder>(rootFolder()));
    EXPECT_TRUE(as<ISupportErrorInfo>(port));

    // The root folder has no container; a root object's container is it.
    ComPtr<IQarnObject> none;
    // The type out-parameter may be null when only the parent is wanted; the root folder's parent
    // comes back null with S_OK.
    HR_OK(rootFolder()->GetParent(none.GetAddressOf(), nullptr));
    EXPECT_FALSE(none);
    HR_OK(system->GetParent(parent.ReleaseAndGetAddressOf(), &parentType));
    EXPECT_EQ(OBJTYPE_FOLDER, parentType);
    ComPtr<IQarnMetaRole> rootRole;
    HR_OK(system->get_MetaRole(rootRole.GetAddressOf()));
    // An object placed in a folder has no meta role and no parent model, though GetParent gives
    // the folder.
    EXPECT_FALSE(rootRole);
    HR_OK(system->get_ParentModel(parentModel.ReleaseAndGetAddressOf()));
    EXPECT_FALSE(parentModel);
}

// Reads each attribute type at its kind's default, writes new values and reads them back, then
// tries the ways a call by attribute name fails.
TEST_F(Objects, AttributesHaveTypesAndDefaults) {
    ComPtr<IQarnFCO> c = rootObject("Component");
    int32_t period = 0;
    double rate = 0;
    VARIANT_BOOL active = 0;
    BStr label;
    HR_OK(c->get_IntAttrByName("period", &period));
    HR_OK(c->get_FloatAttrByName("rate", &rate));
    HR_OK(c->get_BoolAttrByName("active", &active));
    HR_OK(c->get_StrAttrByName("label", &label));
    EXPECT_EQ(10, period);
    EXPECT_EQ(0.5, rate);
    EXPECT_EQ(VARIANT_TRUE, active);
    EXPECT_EQ("none", label.utf8());

    HR_OK(c->put_IntAttrByName("period", -7));
    HR_OK(c->put_FloatAttrByName("rate", 2.25));
    HR_OK(c->put_BoolAttrByName("active", VARIANT_FALSE));
    // Non-ASCII text handed over as UTF-8 bytes comes back as the same bytes.
    HR_OK(c->put_StrAttrByName("label", "x\xc3\xa9"));
    HR_OK(c->get_IntAttrByName("period", &period));
    HR_OK(c->get_FloatAttrByName("rate", &rate));
    HR_OK(c->get_BoolAttrByName("active", &active));
    HR_OK(c->get_StrAttrByName("label", &label));
    EXPECT_EQ(-7, period);
    EXPECT_EQ(2.25, rate);
    EXPECT_EQ(VARIANT_FALSE, active);
    EXPECT_EQ("x\xc3\xa9", label.utf8());

    ComPtr<IQarnFCO> port = child(rootObject("System"), "Port");
    // Starts at -1 so that reading 0 shows the call wrote the value.
    int32_t width = -1;
    HR_OK(port->get_IntAttrByName("width", &width));  // no default given: 0
    EXPECT_EQ(0, width);

    // Each failure keeps its own code. An unknown name gives DRAVO_E_NOTFOUND, a call of the wrong
    // type DRAVO_E_META, a control character in a string E_INVALIDARG, and a null out-pointer
    // E_POINTER.
    EXPECT_EQ(DRAVO_E_NOTFOUND, c->get_IntAttrByName("nope", &period));
    EXPECT_EQ("IQarnFCO::get_IntAttrByName: kind 'Component' has no attribute 'nope'", lastError());
    EXPECT_EQ(DRAVO_E_META, c->get_StrAttrByName("period", &label));
    EXPECT_EQ("IQarnFCO::get_StrAttrByName: attribute 'period' of kind 'Component' is Integer, not String", lastError());
    EXPECT_EQ(DRAVO_E_META, c->put_BoolAttrByName("rate", VARIANT_TRUE));
    EXPECT_EQ(E_INVALIDARG, c->put_StrAttrByName("label", BStr(u"bell\u0007")));
    EXPECT_EQ(E_POINTER, c->get_IntAttrByName("period", nullptr));
}

// A registry path reads the object's own value first, then its kind's; with neither, text gives
// "<null>". Paths may hold slashes.
TEST_F(Objects, RegistryValuesFallBackToTheKind) {
    ComPtr<IQarnFCO> c = rootObject("Component");
    BStr v;
    HR_OK(c->get_RegistryValue("icon", &v));
    EXPECT_EQ("comp.png", text(v));
    HR_OK(c->get_RegistryValue("a/b", &v));
    EXPECT_EQ("kind value", text(v));
    HR_OK(c->get_RegistryValue("absent", &v));
    EXPECT_EQ("<null>", text(v));

    HR_OK(c->put_RegistryValue("icon", "own.png"));
    // An empty string is stored as a value and reads back empty, unlike a path that holds none.
    HR_OK(c->put_RegistryValue("x/y/z", ""));
    HR_OK(c->get_RegistryValue("icon", &v));
    EXPECT_EQ("own.png", text(v));
    HR_OK(c->get_RegistryValue("x/y/z", &v));
    EXPECT_EQ("", text(v));  // empty, not absent
    // Putting a null BSTR removes the object's own value instead of storing an empty one.
    HR_OK(c->put_RegistryValue("icon", NULLBSTR));
    HR_OK(c->get_RegistryValue("icon", &v));
    EXPECT_EQ("comp.png", text(v));  // its own value cleared: the kind's again

    ComPtr<IQarnRegNode> node;
    // get_RegistryNode gives a node even for a path that holds no value yet, and a value put
    // through the node is what get_RegistryValue then reads.
    HR_OK(c->get_RegistryNode("links/peer", node.GetAddressOf()));
    HR_OK(node->get_Value(&v));
    EXPECT_EQ("<null>", text(v));
    HR_OK(node->put_Value("id-0065-00000002"));
    HR_OK(c->get_RegistryValue("links/peer", &v));
    EXPECT_EQ("id-0065-00000002", text(v));

    HR_OK(rootFolder()->put_RegistryValue("note", "folder value"));
    HR_OK(rootFolder()->get_RegistryValue("note", &v));
    EXPECT_EQ("folder value", text(v));
    // An empty registry path is refused with E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, c->put_RegistryValue("", "x"));

    // The kind answers its own registry values directly, the ones objects fall back to.
    ComPtr<IQarnMetaFCO> k;
    HR_OK(c->get_Meta(k.GetAddressOf()));
    HR_OK(k->get_RegistryValue("icon", &v));
    EXPECT_EQ("comp.png", text(v));
}

// A Port has two parts. SetDravoAttrs takes either the part's own name or a null one. Part 0
// refuses "Text", which is part 1's name, so each part keeps its own position.
TEST_F(Objects, PartsKeepPositions) {
    ComPtr<IQarnFCO> port = child(rootObject("System"), "Port");
    std::vector<ComPtr<IQarnPart>> parts;
    {
        ComPtr<IQarnParts> list;
        HR_OK(port->get_Parts(list.GetAddressOf()));
        parts = items(list);
    }
    ASSERT_EQ(2u, parts.size());
    HR_OK(parts[1]->SetDravoAttrs(NULLBSTR, 30, -40));
    HR_OK(parts[0]->SetDravoAttrs("Icon", 10, 20));
    EXPECT_EQ(E_INVALIDARG, parts[0]->SetDravoAttrs("Text", 1, 1));
    BStr name;
    int32_t x = 0, y = 0;
    HR_OK(parts[0]->GetDravoAttrs(&name, &x, &y));
    EXPECT_EQ("Icon", name.utf8());
    EXPECT_EQ(10, x);
    EXPECT_EQ(20, y);
    // A null name pointer reads the position alone.
    HR_OK(parts[1]->GetDravoAttrs(nullptr, &x, &y));
    EXPECT_EQ(30, x);
    EXPECT_EQ(-40, y);
    ComPtr<IQarnMetaPart> metaPart;
    HR_OK(parts[1]->get_MetaPart(metaPart.GetAddressOf()));
    HR_OK(metaPart->get_Name(&name));
    EXPECT_EQ("Text", name.utf8());

    ComPtr<IQarnParts> single;
    // A Component has a single part, whose name is empty.
    HR_OK(child(rootObject("System"), "Component")->get_Parts(single.GetAddressOf()));
    ASSERT_EQ(1u, items(single).size());
    HR_OK(items(single)[0]->GetDravoAttrs(&name, &x, &y));
    EXPECT_EQ("", name.utf8());  // one unnamed part by default
}

// Refusals that callers depend on, each with its code and, where the message is checked, its text.
TEST_F(Objects, FailuresTheCallersRelyOn) {
    ComPtr<IQarnFCO> system = rootObject("System");
    ComPtr<IQarnFCO> o;
    EXPECT_EQ(DRAVO_E_META, rootFolder()->CreateRootObject(kind("Port").Get(), o.GetAddressOf()));
    EXPECT_EQ("IQarnFolder::CreateRootObject: folder kind 'RootFolder' does not take root objects of kind 'Port'",
              lastError());
    // A refused create leaves the out pointer null.
    EXPECT_FALSE(o);
    // A role belongs to one model kind: Component's Port role is refused in a System, and a null
    // role gives E_POINTER.
    EXPECT_EQ(DRAVO_E_META, as<IQarnModel>(system)->CreateChildObject(role("Component", "Port").Get(), o.GetAddressOf()));
    EXPECT_EQ(E_POINTER, as<IQarnModel>(system)->CreateChildObject(nullptr, o.GetAddressOf()));
    ComPtr<IQarnObject> found;
    // Lookup matches the type field as well as the serial. Serial 2 is the System, so asking for
    // it with the atom prefix finds nothing. "id-65-2" lacks the fixed widths and is not found
    // either.
    EXPECT_EQ(DRAVO_E_NOTFOUND, project->GetObjectByID("id-0066-00000002", found.GetAddressOf()));  // 2 is a model
    EXPECT_EQ("IQarnProject::GetObjectByID: no object has the id 'id-0066-00000002'", lastError());
    EXPECT_EQ(DRAVO_E_NOTFOUND, project->GetObjectByID("id-65-2", found.GetAddressOf()));

    // A second project gets a territory and transaction of its own so its root folder can be
    // changed. Deriving in it from an object of the first project is refused as an invalid
    // argument.
    ComPtr<IQarnProject> other;
    CLSID clsid;
    HR_OK(CLSIDFromProgID("Qarn.QarnProject", &clsid));
    HR_OK(CoCreateInstance(clsid, &other));
    HR_OK(other->Create("QARN=other.qarn", "Plant"));
    ComPtr<IQarnFolder> otherRoot;
    HR_OK(other->get_RootFolder(otherRoot.GetAddressOf()));
    ComPtr<IQarnTerritory> otherTerritory;
    HR_OK(other->CreateTerritory(nullptr, otherTerritory.GetAddressOf(), nullptr));
    HR_OK(other->BeginTransaction(otherTerritory.Get(), TRANSACTION_GENERAL));
    EXPECT_EQ(E_INVALIDARG, otherRoot->DeriveRootObject(system.Get(), VARIANT_FALSE, o.GetAddressOf()));
    EXPECT_EQ("IQarnFolder::DeriveRootObject: the archetype belongs to another project", lastError());
}

// Lookups on the meta model, and what each gives for a name it does not know. get_DefinedFCOByName
// fails with DRAVO_E_NOTFOUND. get_RoleByName, get_LegalChildFolderByName and
// get_LegalRootObjectByName succeed with null.
TEST_F(Objects, MetaModelLookups) {
    ComPtr<IQarnMetaFolder> root = rootKind();
    BStr name;
    HR_OK(root->get_Name(&name));
    EXPECT_EQ("RootFolder", name.utf8());
    int32_t type = 0, ref = 0;
    HR_OK(root->get_ObjType(&type));
    EXPECT_EQ(OBJTYPE_FOLDER, type);
    HR_OK(root->get_MetaRef(&ref));
    EXPECT_EQ(1000, ref);  // numbers given in definition order

    ComPtr<IQarnMetaFCO> port = kind("Port");
    HR_OK(port->get_MetaRef(&ref));
    EXPECT_EQ(1001, ref);  // the first kind of RootFolder
    ComPtr<IQarnMetaFCO> none;
    EXPECT_EQ(DRAVO_E_NOTFOUND, root->get_DefinedFCOByName("Nope", VARIANT_FALSE, none.GetAddressOf()));
    // Port is an atom kind, so it has no IQarnMetaModel.
    EXPECT_FALSE(as<IQarnMetaModel>(port));

    ComPtr<IQarnMetaModel> system = as<IQarnMetaModel>(kind("System"));
    ASSERT_TRUE(system);
    ComPtr<IQarnMetaRole> r;
    HR_OK(system->get_RoleByName("Nope", r.GetAddressOf()));
    EXPECT_FALSE(r);
    ComPtr<IQarnMetaRoles> roles;
    HR_OK(system->LegalConnectionRoles(kind("Flow").Get(), roles.GetAddressOf()));
    ASSERT_EQ(1u, items(roles).size());
    HR_OK(items(roles)[0]->get_Name(&name));
    EXPECT_EQ("Flow", name.utf8());
    // A null kind gives an empty list, not a failure.
    HR_OK(system->LegalConnectionRoles(nullptr, roles.ReleaseAndGetAddressOf()));
    EXPECT_EQ(0u, items(roles).size());
    // Five roles: the tests make System children as Component, Port, Ref, Group and Flow.
    HR_OK(system->get_Roles(roles.ReleaseAndGetAddressOf()));
    EXPECT_EQ(5u, items(roles).size());

    ComPtr<IQarnMetaRole> portRole = role("System", "Port");
    ComPtr<IQarnMetaFCO> roleKind;
    HR_OK(portRole->get_Kind(roleKind.GetAddressOf()));
    EXPECT_EQ(port.Get(), roleKind.Get());
    ComPtr<IQarnMetaModel> parent;
    HR_OK(portRole->get_ParentModel(parent.GetAddressOf()));
    EXPECT_EQ(system.Get(), parent.Get());

    ComPtr<IQarnMetaFolder> folder;
    HR_OK(root->get_LegalChildFolderByName("Library", folder.GetAddressOf()));
    EXPECT_TRUE(folder);
    // RootFolder does not take a folder of its own kind, so the lookup succeeds with null.
    HR_OK(root->get_LegalChildFolderByName("RootFolder", folder.ReleaseAndGetAddressOf()));
    EXPECT_FALSE(folder);
    ComPtr<IQarnMetaFCO> legal;
    HR_OK(root->get_LegalRootObjectByName("Port", legal.GetAddressOf()));
    EXPECT_FALSE(legal);
    HR_OK(root->get_LegalRootObjectByName("System", legal.GetAddressOf()));
    EXPECT_TRUE(legal);

    ComPtr<IQarnMetaProject> meta;
    HR_OK(project->get_RootMeta(meta.GetAddressOf()));
    HR_OK(meta->get_Name(&name));
    EXPECT_EQ("Plant", name.utf8());
}

}  // namespace
}  // namespace dravotest
