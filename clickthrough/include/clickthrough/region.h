// The page's interactive rectangles: decoding them from the page's JSON and testing a point against them.
#pragma once

#include <string>
#include <vector>

#include "shell/command.h"
#include "shell/result.h"

namespace clickthrough {

// One interactive rectangle in page (CSS) pixels from the web view's top-left corner, stored exactly as sent.
struct Region {
  double x;
  double y;
  double w;
  double h;

  friend bool operator==(const Region&, const Region&) = default;
};

// Appends "struct Region", the expectation named in errors about a malformed Region.
void region_expected_text(std::string& sink);

// Decodes a JSON array of regions, each an object with the members x, y, w, h (others ignored) or an array
// of exactly those four numbers. Fails with the decoder's message at the first element that does not decode.
shell::Result<std::vector<Region>> decode_regions(const shell::Json& value);

// Whether the point lies inside the region, edges included. A negative size or a NaN never hits.
bool region_contains(const Region& region, double page_x, double page_y);

}  // namespace clickthrough
