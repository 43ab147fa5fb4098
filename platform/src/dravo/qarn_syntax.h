// The words of the project file format that its reader and writer share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "dravo/qarn.h"

namespace Dravo {
namespace QarnSyntax {

// The element of each object type (OBJTYPE_MODEL .. OBJTYPE_FOLDER).
inline const char* tagOf(int32_t type) {
    switch (type) {
    case OBJTYPE_MODEL:
        return "model";
    case OBJTYPE_ATOM:
        return "atom";
    case OBJTYPE_REFERENCE:
        return "reference";
    case OBJTYPE_CONNECTION:
        return "connection";
    case OBJTYPE_SET:
        return "set";
    case OBJTYPE_FOLDER:
        return "folder";
    }
    return "?";
}

// The object type of an element; 0 for elements that are no objects.
inline int32_t typeOfTag(std::u16string_view tag) {
    for (int32_t t = OBJTYPE_MODEL; t <= OBJTYPE_FOLDER; ++t) {
        std::string_view name = tagOf(t);
        if (tag.size() == name.size() && std::equal(name.begin(), name.end(), tag.begin())) return t;
    }
    return 0;
}

// Keys and key lists: keys are separated by blanks, so a key has none.
inline bool isKeySpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

}  // namespace QarnSyntax
}  // namespace Dravo
