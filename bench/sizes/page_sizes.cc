// Prints the packed page files' stored (Brotli) and unpacked sizes, file by file, as JSON.
#include <cstdio>

#include "config/packed_page_files.h"

int main() {
  std::printf("[");
  bool first = true;
  for (const auto& file : config::packed_page_files().files) {
    std::printf("%s{\"path\":\"%.*s\",\"stored\":%zu,\"unpacked\":%zu}", first ? "" : ",",
                static_cast<int>(file.path.size()), file.path.data(), file.brotli.size(), file.unpacked_size);
    first = false;
  }
  std::printf("]\n");
  return 0;
}
