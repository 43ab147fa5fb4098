// How deep the objects of a model may nest in the files the system reads and
// writes (".qarn" projects and XML documents), and how far those files indent
// them.
#pragma once

#include <cstddef>

namespace platform {

// Objects may nest this deep, the root counting as level 1: far deeper than
// any model goes. Every reader refuses a file that nests deeper, and every
// writer a model that does, so that what one format takes the others take
// too and nothing is written that does not read back. (An XML document holds
// a text attribute as an element below its object's: an object at the
// deepest level that has one is refused when written as XML.) The XML parser
// looks every element's namespace up through all levels open around it, so that
// reading a document costs the square of its depth; a document ten times
// deeper would take minutes.
constexpr unsigned maxNestingDepth = 10000;

// Files indent each level one step further than the level around it, up to
// this many steps; deeper levels keep that indent. With an indent that grows
// all the way down, a deep model's file would grow with the square of its
// depth (a model at the nesting limit would take hundreds of megabytes).
constexpr size_t maxIndentLevel = 32;

}  // namespace platform
