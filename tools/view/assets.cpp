/*
 * Looks up the page's embedded files by request path. The byte arrays and their sizes are defined
 * in generated sources, and a table built on the first call pairs each with its path and
 * Content-Type. Callers get a pointer into that static table, so it stays valid for the life of
 * the program and nothing is copied.
 */
#include "assets.h"

// Defined in the files the build generates (embed_asset.cmake).
extern const unsigned char kyvViewIndexHtml[];
extern const size_t kyvViewIndexHtmlSize;
extern const unsigned char kyvViewCss[];
extern const size_t kyvViewCssSize;
extern const unsigned char kyvViewJs[];
extern const size_t kyvViewJsSize;
extern const unsigned char kyvThreeModule[];
extern const size_t kyvThreeModuleSize;
extern const unsigned char kyvThreeCore[];
extern const size_t kyvThreeCoreSize;
extern const unsigned char kyvOrbitControls[];
extern const size_t kyvOrbitControlsSize;

namespace view {

const Asset* findAsset(std::string_view path) {
  static const Asset kAssets[] = {
      {"/", "text/html; charset=utf-8", kyvViewIndexHtml, kyvViewIndexHtmlSize},
      {"/assets/viewer.css", "text/css; charset=utf-8", kyvViewCss, kyvViewCssSize},
      {"/assets/viewer.js", "text/javascript; charset=utf-8", kyvViewJs, kyvViewJsSize},
      {"/assets/three.module.js", "text/javascript; charset=utf-8", kyvThreeModule,
       kyvThreeModuleSize},
      {"/assets/three.core.js", "text/javascript; charset=utf-8", kyvThreeCore, kyvThreeCoreSize},
      {"/assets/OrbitControls.js", "text/javascript; charset=utf-8", kyvOrbitControls,
       kyvOrbitControlsSize},
  };
  // Both names lead to the one entry for the start page; other paths must match an entry exactly,
  // case included.
  if (path == "/index.html") path = "/";
  for (const Asset& asset : kAssets) {
    if (path == asset.path) return &asset;
  }
  return nullptr;
}

}  // namespace view
