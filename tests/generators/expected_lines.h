// Lines every generated schema or DTD repeats per class, for tests that
// compare whole outputs.
#pragma once

namespace testsupport {

// The archetype attributes that close the attribute list of a generated complex type, after the
// class's own attributes and links; in inheritance mode only types without a base carry them.
inline const char* const xsdArchetypeLines =
    "\t\t<xsd:attribute name=\"_id\" type=\"xsd:ID\"/>\n"
    "\t\t<xsd:attribute name=\"_archetype\" type=\"xsd:IDREF\"/>\n"
    "\t\t<xsd:attribute name=\"_derived\" type=\"xsd:IDREFS\"/>\n"
    "\t\t<xsd:attribute name=\"_instances\" type=\"xsd:IDREFS\"/>\n"
    "\t\t<xsd:attribute name=\"_desynched_atts\" type=\"xsd:string\"/>\n"
    "\t\t<xsd:attribute name=\"_real_archetype\" type=\"xsd:boolean\"/>\n"
    "\t\t<xsd:attribute name=\"_subtype\" type=\"xsd:boolean\"/>\n";

// The DTD form leaves out _id, which each ATTLIST writes first, before the class's own attributes.
inline const char* const dtdArchetypeLines =
    "\t_archetype\tIDREF\t#IMPLIED\n"
    "\t_derived\tIDREFS\t#IMPLIED\n"
    "\t_instances\tIDREFS\t#IMPLIED\n"
    "\t_desynched_atts\tCDATA\t#IMPLIED\n"
    "\t_real_archetype\t(true|false)\t#IMPLIED\n"
    "\t_subtype\t(true|false)\t#IMPLIED\n";

}  // namespace testsupport
