// The XML writer: a DOM document as text, one element per line, indented with
// tabs, attributes in the order of the element's attribute map, UTF-8. Files
// get CR LF line ends and are replaced atomically; strings keep LF.
#pragma once

#include <string>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace Ardo {
namespace ArdoDom {

// Writes the document (or any node) to the file, which afterwards holds
// either its old content or the whole new text. "Cannot write file '<name>':
// <reason>" on any failure.
void writeDomToFile(const xercesc::DOMNode* document, const std::string& fileName);

// Appends the document's text to `out`. Nothing is appended on failure.
void writeDomToString(const xercesc::DOMNode* document, std::string& out);

}  // namespace ArdoDom
}  // namespace Ardo
