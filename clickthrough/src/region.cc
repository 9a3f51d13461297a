#include "clickthrough/region.h"

#include "shell/command_args.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace clickthrough {
namespace {

using shell::Json;

std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

shell::Result<double> decode_field(const Json& value) {
  if (!value.is_number()) return shell::failure(shell::invalid_type_text(value, "f64"));
  return value.get<double>();
}

constexpr std::array<const char*, 4> kFieldNames = {"x", "y", "w", "h"};

shell::Result<Region> decode_object(const Json& object) {
  std::array<double, 4> fields{};
  std::optional<std::string_view> first_missing;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    auto member = object.find(kFieldNames[i]);
    if (member == object.end()) {
      if (!first_missing) first_missing = kFieldNames[i];
      continue;
    }
    auto field = decode_field(*member);
    if (!field) return shell::failure(field.error());
    fields[i] = field.value();
  }
  if (first_missing) return shell::failure("missing field `" + std::string(*first_missing) + "`");
  return Region{fields[0], fields[1], fields[2], fields[3]};
}

// Kept on purpose: the page sends objects, but update_regions also takes a region in the short form [x, y, w, h],
// and that form's length errors are among the command's replies.
// Elements are taken first to last and the count is checked as each one is reached, so a bad value early in
// a short array is what gets reported.
shell::Result<Region> decode_tuple(const Json& array) {
  std::array<double, 4> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= array.size()) {
      std::string expected;
      region_expected_text(expected);
      expected += " with 4 elements";
      return shell::failure(invalid_length(i, expected));
    }
    auto field = decode_field(array[i]);
    if (!field) return shell::failure(field.error());
    fields[i] = field.value();
  }
  if (array.size() > fields.size()) {
    return shell::failure(invalid_length(array.size(), "fewer elements in array"));
  }
  return Region{fields[0], fields[1], fields[2], fields[3]};
}

shell::Result<Region> decode_region(const Json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_tuple(value);
  std::string expected;
  region_expected_text(expected);
  return shell::failure(shell::invalid_type_text(value, expected));
}

}  // namespace

void region_expected_text(std::string& sink) { sink += "struct Region"; }

shell::Result<std::vector<Region>> decode_regions(const Json& value) {
  if (!value.is_array()) return shell::failure(shell::invalid_type_text(value, "a sequence"));
  std::vector<Region> regions;
  regions.reserve(value.size());
  for (const Json& element : value) {
    auto region = decode_region(element);
    if (!region) return shell::failure(region.error());
    regions.push_back(region.value());
  }
  return regions;
}

bool region_contains(const Region& region, double page_x, double page_y) {
  return region.x <= page_x && page_x <= region.x + region.w && region.y <= page_y && page_y <= region.y + region.h;
}

}  // namespace clickthrough
