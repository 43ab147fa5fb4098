// The environment's paradigm of a language, derived from the language's meta
// diagram: the environment only knows kinds, meta roles and registry values,
// so every class, composition and association is mapped onto those in the
// form the environment backend's association map and role lookups expect.
#pragma once

#include <string>

#include "ardo/uml.h"
#include "dravo/paradigm.h"

namespace Ardo {
namespace ArdoDravo {

// Kinds for the concrete classes whose stereotype is "Model", "Atom",
// "Reference", "Connection" or "Set" (object types 1 to 5) and folder kinds
// for those of stereotype "Folder"; the root folder kind is the class
// "RootFolder", else the one folder class no other class contains. Meta roles
// and legal folder contents come from the compositions, referable and member
// kinds and the registry values "rrName"/"rName" and "sName"/"mName" from the
// associations with a role "ref" or "members", connection end kinds and
// "sName"/"dName" from the association of each connection class. Attributes
// are the persistent ones other than "name" and "position", with their first
// default. Throws ardo_exception naming what can not be mapped.
Dravo::Paradigm paradigmFromDiagram(const ::Uml::Diagram& diagram);

// Lets the environment ask for the paradigm of any registered language by
// the language's name, deriving it on first use. Idempotent.
void provideDiagramParadigms();

}  // namespace ArdoDravo
}  // namespace Ardo
