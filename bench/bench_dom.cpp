// The XML backend against the plain parser library on the same documents of
// 1 000, 10 000 and 100 000 objects: opening (validating parse, id map),
// saving (the writer), and building a document object by object. Each
// benchmark times both in the same run and reports "ratio" = ours / plain;
// opening and saving should stay within 3. BM_RefusedCopy has no plain side:
// its ratio is that of a copy taken back in the large document to the same
// in a document of 100 objects, which should stay near 1.
//
// The documents belong to a small diagram built here: a Root holds Folders of
// 100 Nodes each; every Node has four attributes, an "_id" and a link to the
// next Node. A Node may also belong to a group Folder (many to one): building
// many members of one group measures the growing back list.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "ardo/copier.h"
#include "ardo/exception.h"
#include "ardo/meta_construction.h"
#include "ardo/umlext.h"
#include "ardodom/dom_data_network.h"
#include "ardodom/xerces_support.h"
#include "temp_folder.h"

using namespace Ardo;
using namespace xercesc;

namespace {

struct BenchDiagram {
    ::Uml::Diagram diagram;
    ::Uml::Class Root, Folder, Node;
    ::Uml::Attribute name, size, weight, flag;
    ::Uml::CompositionChildRole folders, nodes;
    ::Uml::AssociationRole next, prev, group, members;
};

BenchDiagram bench;
MetaBootstrap bootstrap("BenchDiagram", &bench.diagram);

void buildDiagram() {
    bootstrap.run([] {
        ::Uml::buildMetaDiagram();
        BenchDiagram& d = bench;
        d.diagram = createMetaDiagram();
        defineMetaDiagram(d.diagram, "BenchDiagram", "1.0");
        auto cls = [&](const char* name) {
            ::Uml::Class c = createMetaClass();
            defineMetaClass(c, d.diagram, name, false, nullptr, nullptr);
            return c;
        };
        d.Root = cls("Root");
        d.Folder = cls("Folder");
        d.Node = cls("Node");
        auto attr = [](const ::Uml::Class& c, const char* name, const char* type) {
            ::Uml::Attribute a = createMetaAttribute();
            defineMetaAttribute(a, c, name, type, false, false, 1, 1, false, "public", {});
            return a;
        };
        d.name = attr(d.Node, "name", "String");
        d.size = attr(d.Node, "size", "Integer");
        d.weight = attr(d.Node, "weight", "Real");
        d.flag = attr(d.Node, "flag", "Boolean");
        auto composition = [&](const ::Uml::Class& parent, const ::Uml::Class& child, const char* childRole,
                               ::Uml::CompositionChildRole& cr) {
            ::Uml::Composition comp = createMetaComposition();
            defineMetaComposition(comp, d.diagram, "");
            ::Uml::CompositionParentRole pr = createMetaParentRole();
            defineMetaParentRole(pr, comp, "parent", true, parent);
            cr = createMetaChildRole();
            defineMetaChildRole(cr, comp, childRole, true, 0, -1, child);
        };
        composition(d.Root, d.Folder, "folders", d.folders);
        composition(d.Folder, d.Node, "nodes", d.nodes);
        ::Uml::Association assoc = createMetaAssociation();
        defineMetaAssociation(assoc, d.diagram, "");
        d.next = createMetaAssociationRole();
        defineMetaAssociationRole(d.next, assoc, "next", true, false, 0, 1, d.Node);
        d.prev = createMetaAssociationRole();
        defineMetaAssociationRole(d.prev, assoc, "prev", true, false, 0, 1, d.Node);
        ::Uml::Association membership = createMetaAssociation();
        defineMetaAssociation(membership, d.diagram, "");
        d.group = createMetaAssociationRole();
        defineMetaAssociationRole(d.group, membership, "group", true, false, 0, 1, d.Folder);
        d.members = createMetaAssociationRole();
        defineMetaAssociationRole(d.members, membership, "members", true, false, 0, -1, d.Node);
    });
}

const DiagramDescriptor descriptor{&bench.diagram, &buildDiagram};

const char* const schema = R"(<?xml version="1.0"?>
<?ardo interface="BenchDiagram" version="1.0"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema">
	<xsd:complexType name="NodeType">
		<xsd:attribute name="name" type="xsd:string" use="required"/>
		<xsd:attribute name="size" type="xsd:long" use="required"/>
		<xsd:attribute name="weight" type="xsd:double" use="required"/>
		<xsd:attribute name="flag" type="xsd:boolean" use="required"/>
		<xsd:attribute name="_id" type="xsd:ID"/>
		<xsd:attribute name="next" type="xsd:IDREFS"/>
		<xsd:attribute name="prev" type="xsd:IDREFS"/>
		<xsd:attribute name="group" type="xsd:IDREFS"/>
	</xsd:complexType>
	<xsd:complexType name="FolderType">
		<xsd:sequence>
			<xsd:element name="Node" type="NodeType" minOccurs="0" maxOccurs="unbounded"/>
		</xsd:sequence>
		<xsd:attribute name="_id" type="xsd:ID"/>
		<xsd:attribute name="members" type="xsd:IDREFS"/>
	</xsd:complexType>
	<xsd:complexType name="RootType">
		<xsd:sequence>
			<xsd:element name="Folder" type="FolderType" minOccurs="0" maxOccurs="unbounded"/>
		</xsd:sequence>
	</xsd:complexType>
	<xsd:element name="Root" type="RootType"/>
</xsd:schema>
)";

// A private working folder with the schema, and the generated documents.
struct Workspace {
    explicit Workspace(const std::string& folder) {
        // Both sides work in memory the process already holds. The allocator
        // would otherwise hand a freed document's memory back to the system,
        // and the next build fault it in again, or not, depending on whether
        // some small block happens to lie above it: a matter of layout that
        // neither side's work decides, and that alone moved the ratio between
        // 1.25 and 1.5.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        if (chdir(folder.c_str()) != 0) throw std::runtime_error("no work folder");
        std::ofstream("BenchDiagram.xsd") << schema;
        buildDiagram();
    }
    const std::string& document(int objects) {
        auto found = documents.find(objects);
        if (found != documents.end()) return found->second;
        std::string name = "doc" + std::to_string(objects) + ".xml";
        std::string text =
            "<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation=\"BenchDiagram.xsd\">\r\n";
        for (int i = 0; i < objects; ++i) {
            if (i % 100 == 0) text += "\t<Folder>\r\n";
            char id[16], next[16], prev[16];
            std::snprintf(id, sizeof id, "id%x", i + 2);
            std::snprintf(next, sizeof next, "id%x", i + 3);
            std::snprintf(prev, sizeof prev, "id%x", i + 1);
            text += std::string("\t\t<Node _id=\"") + id + "\" flag=\"true\" name=\"node " + std::to_string(i) + "\"";
            if (i + 1 < objects) text += std::string(" next=\"") + next + "\"";
            if (i > 0) text += std::string(" prev=\"") + prev + "\"";
            text += " size=\"" + std::to_string(i) + "\" weight=\"1.500000\"/>\r\n";
            if (i % 100 == 99 || i + 1 == objects) text += "\t</Folder>\r\n";
        }
        text += "</Root>\r\n\r\n\r\n";
        std::ofstream(name, std::ios::binary) << text;
        return documents.emplace(objects, name).first->second;
    }
    std::map<int, std::string> documents;
};

Workspace& workspace() {
    // The folder goes when the program ends, also through an exception no
    // one caught; the workspace itself is never destroyed.
    static const ArdoTest::TempFolder folder("benchdom");
    static Workspace* w = new Workspace(folder.path());
    return *w;
}

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void configure(XercesDOMParser& parser) {
    parser.setValidationScheme(XercesDOMParser::Val_Always);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.setCreateEntityReferenceNodes(false);
    parser.setIncludeIgnorableWhitespace(false);
}

// The plain library's parse of a file, with the same validation.
DOMDocument* plainParse(const std::string& file) {
    XercesDOMParser parser;
    configure(parser);
    parser.parse(file.c_str());
    if (parser.getErrorCount()) throw std::runtime_error("plain parse failed");
    return parser.adoptDocument();
}

void plainSerialize(DOMDocument* doc, const std::string& file) {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    DOMLSSerializer* serializer = impl->createLSSerializer();
    DOMLSOutput* output = impl->createLSOutput();
    LocalFileFormatTarget target(file.c_str());
    output->setByteStream(&target);
    serializer->write(doc, output);
    output->release();
    serializer->release();
}

void report(benchmark::State& state, double ours, double plain) {
    double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
}

void BM_Open(benchmark::State& state) {
    const std::string& file = workspace().document(static_cast<int>(state.range(0)));
    double ours = 0, plain = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        {
            ArdoDom::DomDataNetwork network(descriptor, nullptr);
            network.OpenExisting(file, "", CHANGES_LOST_DEFAULT);
            network.CloseNoUpdate();
        }
        Clock::time_point t1 = Clock::now();
        plainParse(file)->release();
        Clock::time_point t2 = Clock::now();
        ours += seconds(t0, t1);
        plain += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    report(state, ours, plain);
}

void BM_Save(benchmark::State& state) {
    const std::string& file = workspace().document(static_cast<int>(state.range(0)));
    ArdoDom::DomDataNetwork network(descriptor, nullptr);
    network.OpenExisting(file, "", CHANGES_LOST_DEFAULT);
    DOMDocument* doc = plainParse(file);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        network.SaveAs("ours.xml");
        Clock::time_point t1 = Clock::now();
        plainSerialize(doc, "plain.xml");
        Clock::time_point t2 = Clock::now();
        ours += seconds(t0, t1);
        plain += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    doc->release();
    network.CloseNoUpdate();
    report(state, ours, plain);
}

// Building the document through the object interface, as the translator
// does, ...
void buildOurs(int objects) {
    ArdoDom::DomDataNetwork network(descriptor, nullptr);
    network.CreateNew("built.xml", "BenchDiagram.xsd", bench.Root, CHANGES_LOST_DEFAULT);
    ObjectHandle root = network.GetRootObject();
    ObjectHandle folder, previous;
    for (int i = 0; i < objects; ++i) {
        if (i % 100 == 0) folder = ObjectHandle(createWithArchetype(bench.Folder, root, noChildRole, nullptr, false));
        ObjectHandle node(createWithArchetype(bench.Node, folder, noChildRole, nullptr, false));
        node.setStringAttribute(bench.name, "node " + std::to_string(i));
        node.setIntegerAttribute(bench.size, i);
        node.setRealAttribute(bench.weight, 1.5);
        node.setBooleanAttribute(bench.flag, true);
        if (previous) previous.setAssociation(bench.next, {node});
        previous = node;
    }
    network.CloseNoUpdate();
}

// ... against building the same elements with the library's DOM calls.
void buildPlain(int objects) {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    DOMDocument* doc = impl->createDocument(nullptr, u"Root", nullptr);
    DOMElement* folder = nullptr;
    DOMElement* previous = nullptr;
    for (int i = 0; i < objects; ++i) {
        if (i % 100 == 0) {
            folder = doc->createElement(u"Folder");
            doc->getDocumentElement()->appendChild(folder);
        }
        DOMElement* node = doc->createElement(u"Node");
        folder->appendChild(node);
        node->setAttribute(u"name", ArdoDom::toX("node " + std::to_string(i)).c_str());
        node->setAttribute(u"size", ArdoDom::toX(std::to_string(i)).c_str());
        node->setAttribute(u"weight", u"1.500000");
        node->setAttribute(u"flag", u"true");
        node->setAttribute(u"_id", ArdoDom::toX("id" + std::to_string(i + 2)).c_str());
        if (previous) {
            previous->setAttribute(u"next", node->getAttribute(u"_id"));
            node->setAttribute(u"prev", previous->getAttribute(u"_id"));
        }
        previous = node;
    }
    doc->release();
}

void BM_Build(benchmark::State& state) {
    workspace();
    const int objects = static_cast<int>(state.range(0));
    // Two rounds of each outside the ratio first: the side that runs first in
    // an iteration would otherwise pay alone for the fresh memory that the
    // other then reuses, which at one iteration is most of the difference.
    // One round is not enough: the allocator hands a large document's memory
    // back to the system until it has seen such a document freed, so the
    // first timed build (ours) would fault in all its memory again.
    // Our first build is what a process building one document pays; it is
    // kept as cold_ms.
    Clock::time_point c0 = Clock::now();
    buildOurs(objects);
    const double cold = seconds(c0, Clock::now());
    buildPlain(objects);
    buildOurs(objects);
    buildPlain(objects);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        buildOurs(objects);
        Clock::time_point t1 = Clock::now();
        buildPlain(objects);
        Clock::time_point t2 = Clock::now();
        ours += seconds(t0, t1);
        plain += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    report(state, ours, plain);
    state.counters["cold_ms"] = cold * 1e3;
}

// Many Nodes joining one group one by one (what the translator does with the
// subscribers of a shared event): each addition extends the group's list of
// members. The plain side appends to the same attribute with DOM calls.
void BM_FanIn(benchmark::State& state) {
    workspace();
    const int members = static_cast<int>(state.range(0));
    double ours = 0, plain = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        {
            ArdoDom::DomDataNetwork network(descriptor, nullptr);
            network.CreateNew("fanin.xml", "BenchDiagram.xsd", bench.Root, CHANGES_LOST_DEFAULT);
            ObjectHandle root = network.GetRootObject();
            ObjectHandle group(createWithArchetype(bench.Folder, root, noChildRole, nullptr, false));
            ObjectHandle holder(createWithArchetype(bench.Folder, root, noChildRole, nullptr, false));
            for (int i = 0; i < members; ++i) {
                ObjectHandle node(createWithArchetype(bench.Node, holder, noChildRole, nullptr, false));
                node.setAssociation(bench.group, {group});
            }
            network.CloseNoUpdate();
        }
        Clock::time_point t1 = Clock::now();
        {
            DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
            DOMDocument* doc = impl->createDocument(nullptr, u"Root", nullptr);
            DOMElement* group = doc->createElement(u"Folder");
            DOMElement* holder = doc->createElement(u"Folder");
            doc->getDocumentElement()->appendChild(group);
            doc->getDocumentElement()->appendChild(holder);
            group->setAttribute(u"_id", u"id2");
            for (int i = 0; i < members; ++i) {
                DOMElement* node = doc->createElement(u"Node");
                holder->appendChild(node);
                std::u16string id = ArdoDom::toX("id" + std::to_string(i + 3));
                node->setAttribute(u"_id", id.c_str());
                node->setAttribute(u"group", u"id2");
                std::u16string list(group->getAttribute(u"members"));
                list += (list.empty() ? u"" : u" ") + id;
                group->setAttribute(u"members", list.c_str());
            }
            doc->release();
        }
        Clock::time_point t2 = Clock::now();
        ours += seconds(t0, t1);
        plain += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    report(state, ours, plain);
}

// A Folder of 100 Nodes copied by the model copier into a new Folder of the
// same document, run all or nothing and refused at its end: the copy and its
// taking back cost what the copy changed, whatever the document around it.
double refusedCopy(ArdoDom::DomDataNetwork& network) {
    ObjectHandle root = network.GetRootObject();
    ObjectHandle source = *root.GetChildrenOfKind(bench.Folder).begin();
    Clock::time_point t0 = Clock::now();
    try {
        network.allOrNothing([&] {
            ObjectHandle target(createWithArchetype(bench.Folder, root, noChildRole, nullptr, false));
            AssociationMap copies;
            copyObjectHierarchy(source.implementation(), target.implementation(), &network, copies);
            throw ardo_exception("refused");
        });
    } catch (const ardo_exception&) {
    }
    return seconds(t0, Clock::now());
}

void BM_RefusedCopy(benchmark::State& state) {
    ArdoDom::DomDataNetwork large(descriptor, nullptr), small(descriptor, nullptr);
    large.OpenExisting(workspace().document(static_cast<int>(state.range(0))), "", CHANGES_LOST_DEFAULT);
    small.OpenExisting(workspace().document(100), "", CHANGES_LOST_DEFAULT);
    refusedCopy(large);
    refusedCopy(small);
    double inLarge = 0, inSmall = 0;
    for (auto _ : state) {
        const double l = refusedCopy(large);
        inSmall += refusedCopy(small);
        inLarge += l;
        state.SetIterationTime(l);
    }
    large.CloseNoUpdate();
    small.CloseNoUpdate();
    const double n = static_cast<double>(state.iterations());
    state.counters["large_ms"] = inLarge / n * 1e3;
    state.counters["small_ms"] = inSmall / n * 1e3;
    state.counters["ratio"] = inLarge / inSmall;
}

BENCHMARK(BM_Open)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FanIn)->Arg(1000)->Arg(4000)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedCopy)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
