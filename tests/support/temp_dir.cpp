#include "support/temp_dir.h"

#include <stdlib.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <stdexcept>
#include <string>

namespace tavik::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavik-test-XXXXXX").string();
#ifdef _WIN32
  // No mkdtemp: a unique name, then a folder that must be new.
  if (_mktemp_s(tmpl.data(), tmpl.size() + 1) != 0 || !std::filesystem::create_directory(tmpl)) {
    throw std::runtime_error("cannot create a temporary folder");
  }
#else
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
#endif
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tavik::test
