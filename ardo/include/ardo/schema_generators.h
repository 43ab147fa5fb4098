// Writers of the XML Schema and the DTD that describe the XML model documents
// of one meta diagram. Both read the diagram through `Uml` and its queries
// only, and give the same bytes for the same diagram and time stamp.
//
// Lines end with '\n' on the caller's stream; whoever stores a schema as a
// file turns them into CR LF (schemaFileText). A failure is an
// `ardo_exception` thrown while writing: the stream keeps what was written
// up to then.
#pragma once

#include <ctime>
#include <iosfwd>
#include <string>

namespace Uml {
class Diagram;
}

namespace Ardo {

// XML Schema of the diagram's documents. Flat mode (`inheritance` false)
// repeats what a class inherits in its own complex type and leaves abstract
// classes out; inheritance mode writes every class and extends its single
// base. The comment "generated on ..." carries the current time.
void generateXsd(const ::Uml::Diagram& diagram, std::ostream& out, bool inheritance);
// The same with a given time stamp text (as generatorTimeStamp makes it).
void generateXsd(const ::Uml::Diagram& diagram, std::ostream& out, bool inheritance,
                 const std::string& timeStamp);

// DTD of the diagram's documents, always in the flat form.
void generateDtd(const ::Uml::Diagram& diagram, std::ostream& out);
void generateDtd(const ::Uml::Diagram& diagram, std::ostream& out, const std::string& timeStamp);

// A moment in the form the generators stamp: ctime's 24 characters without
// the line end, in local time (e.g. "Tue Oct 25 15:03:16 2005").
std::string generatorTimeStamp(std::time_t when);
std::string generatorTimeStamp();  // now

// The bytes of a stored schema or DTD: every '\n' of generated text as CR LF.
std::string schemaFileText(const std::string& generated);

}  // namespace Ardo
