// The page's files, built into the program (see embed_assets.cmake).
#ifndef ZUZUZIZEZAZ_WEB_ASSETS_H
#define ZUZUZIZEZAZ_WEB_ASSETS_H

#include <stddef.h>

#include <string>

namespace zz::pc::web {

struct Asset {
    const char* path;  // "/app.js"
    const char* contentType;
    const unsigned char* data;
    size_t size;
};

// Null for a path that is not one of the page's files; "/" is index.html.
const Asset* FindAsset(const std::string& path);

}  // namespace zz::pc::web

#endif
