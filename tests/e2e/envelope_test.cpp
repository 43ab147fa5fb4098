// The text form of a real output document: envelope, line ends, indentation,
// attribute order, and ids that agree with the guids.
#include <cstdlib>

#include "e2e_support.h"

namespace e2e {
namespace {

struct Element {
    size_t depth = 0;    // leading tabs
    std::string markup;  // the line without its tabs
    std::vector<std::pair<std::string, std::string>> attributes;
};

// "<Tag a="x" b="y">" -> its attributes in the order written.
std::vector<std::pair<std::string, std::string>> attributesOf(const std::string& markup) {
    std::vector<std::pair<std::string, std::string>> result;
    size_t at = markup.find(' ');
    while (at != std::string::npos && markup.compare(at, 1, " ") == 0) {
        const size_t eq = markup.find("=\"", at);
        const size_t end = markup.find('"', eq + 2);
        if (eq == std::string::npos || end == std::string::npos) break;
        result.emplace_back(markup.substr(at + 1, eq - at - 1), markup.substr(eq + 2, end - eq - 2));
        at = end + 1;
    }
    return result;
}

// The lines up to the first empty one; the document must have CR LF line ends.
std::vector<Element> elementLines(const std::string& document) {
    std::vector<Element> lines;
    size_t start = 0;
    for (size_t end; (end = document.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = document.substr(start, end - start);
        if (line.empty()) break;
        Element e;
        e.depth = line.find_first_not_of('\t');
        e.markup = line.substr(e.depth);
        e.attributes = attributesOf(e.markup);
        lines.push_back(e);
    }
    return lines;
}

TEST_F(EndToEndTest, TheDocumentsTextForm) {
    translateOk(PLANT_EXAMPLE, "plant.xml");
    const std::string document = translator_test::readFile(dir.file("plant.xml"));

    // No XML declaration or document type: the root element comes first,
    // naming its schema by the bare file name.
    EXPECT_EQ(document.substr(0, document.find("\r\n")),
              "<RootFolder creationDate=\"\" creator=\"\" guid=\"\" lastModDate=\"\" lastModifier=\"\" "
              "locked=\"false\" locker=\"\" name=\"\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation=\"Talvex.xsd\">");
    EXPECT_EQ(document.find("<?"), std::string::npos);
    EXPECT_EQ(document.find("<!"), std::string::npos);
    const std::string end = "\t</System>\r\n</RootFolder>\r\n\r\n\r\n";
    ASSERT_GE(document.size(), end.size());
    EXPECT_EQ(document.substr(document.size() - end.size()), end);

    // Every line break is CR LF.
    size_t crlf = 0, lf = 0, cr = 0;
    for (size_t i = 0; i < document.size(); ++i) {
        lf += document[i] == '\n';
        cr += document[i] == '\r';
        crlf += document.compare(i, 2, "\r\n") == 0;
    }
    EXPECT_EQ(lf, crlf);
    EXPECT_EQ(cr, crlf);

    // One element per line, indented by one tab per level; attributes in
    // ascending name order; where an element has both, its _id is its guid
    // in hexadecimal.
    const std::vector<Element> lines = elementLines(document);
    EXPECT_EQ(lines.size() + 2, crlf);  // each line's own break, then two empty lines
    size_t depth = 0;
    size_t idsChecked = 0;
    for (const Element& line : lines) {
        ASSERT_EQ(line.markup.compare(0, 1, "<"), 0) << line.markup;
        const bool closing = line.markup.compare(0, 2, "</") == 0;
        if (closing) {
            ASSERT_GT(depth, 0u) << line.markup;
            --depth;
        }
        EXPECT_EQ(line.depth, depth) << line.markup;
        const bool empty = line.markup.size() >= 2 && line.markup.compare(line.markup.size() - 2, 2, "/>") == 0;
        if (!closing && !empty) ++depth;

        std::string previous, id, guid;
        for (const auto& [name, value] : line.attributes) {
            EXPECT_LT(previous, name) << line.markup;
            previous = name;
            if (name == "_id") id = value;
            if (name == "guid") guid = value;
        }
        if (!id.empty() && !guid.empty()) {
            ASSERT_EQ(id.compare(0, 2, "id"), 0) << line.markup;
            EXPECT_EQ(std::to_string(std::strtoul(id.c_str() + 2, nullptr, 16)), guid) << line.markup;
            ++idsChecked;
        }
    }
    EXPECT_EQ(depth, 0u);
    EXPECT_GT(idsChecked, 20u);
}

}  // namespace
}  // namespace e2e
