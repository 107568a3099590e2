/*
 * Builds the WebContent the server answers from: the map and pairing pages, scripts and styles,
 * copied out of the module's resources, plus the tile origins for the page's policy.
 */
#include "web/web_content_win32.h"

#include "base/resource_win32.h"
#include "res/resource.h"

namespace qv {
namespace {

// Copies the resource's bytes into a string the content owns.
std::string Resource(HMODULE module, int id) { return std::string(ResourceBytes(module, id)); }

}  // namespace

WebContent LoadWebContent(HMODULE module, std::string tileOrigins) {
    WebContent content;
    content.page = Resource(module, IDR_WEB_PAGE);
    content.script = Resource(module, IDR_WEB_SCRIPT);
    content.style = Resource(module, IDR_WEB_STYLE);
    content.tileHost = std::move(tileOrigins);
    content.pairPage = Resource(module, IDR_WEB_PAIR_PAGE);
    content.pairScript = Resource(module, IDR_WEB_PAIR_SCRIPT);
    content.pairStyle = Resource(module, IDR_WEB_PAIR_STYLE);
    return content;
}

}  // namespace qv
