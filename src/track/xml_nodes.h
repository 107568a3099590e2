#pragma once
// What every reader of another program's GPX or KML needs of pugixml: names without their namespace prefix,
// and the one check for a file nested deeper than any GPX or KML is.
#include <pugixml.hpp>

#include <string_view>

namespace qv {

// An element's name without its namespace prefix: another program's GPX may give its own ("gpx:trkpt").
std::string_view LocalName(const pugi::xml_node& node);
// The first child element called `name` (without its prefix).
pugi::xml_node ChildNamed(const pugi::xml_node& node, std::string_view name);
// Walked once, without recursion: a file nested thousands deep is hostile, and the searches below it (and
// pugixml's own copy and output) walk a level at a time.
bool DeeperThan(pugi::xml_document& doc, int most);

inline constexpr int kMostXmlDepth = 64;

// GPX and KML declare no entities; a file that does is refused before anything in it is read, whatever
// the parser would make of them (the billion laughs and their cousins are built on declarations).
bool DeclaresEntities(std::string_view bytes);

// Each blank-separated word of a KML <coordinates> text to `each`, which returns false to stop there; false
// when it was stopped.
template <typename Each>
bool ForEachWord(std::string_view all, Each each) {
    size_t at = 0;
    while (at < all.size()) {
        size_t begin = all.find_first_not_of(" \t\r\n", at);
        if (begin == std::string_view::npos) break;
        size_t end = all.find_first_of(" \t\r\n", begin);
        if (end == std::string_view::npos) end = all.size();
        if (!each(all.substr(begin, end - begin))) return false;
        at = end;
    }
    return true;
}

}  // namespace qv
