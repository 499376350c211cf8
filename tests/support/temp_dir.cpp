/*
 * Creates a uniquely named directory under the system temporary path and removes it recursively on
 * destruction. Windows retries random names; elsewhere mkdtemp picks one.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <random>
#include <stdexcept>
#include <string>

namespace tavik::test {

namespace {

#ifdef _WIN32
// No mkdtemp here: a random name, created exclusively (a folder under the
// user's own temporary folder is the user's alone).
std::filesystem::path make_temp_dir(const std::filesystem::path& base) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path p = base / ("tavik-test-" + std::to_string(random() % 1000000000));
    std::error_code ec;
    // create_directory returns false without an error when the name exists, so only a collision
    // retries; any other error stops at once.
    if (std::filesystem::create_directory(p, ec)) return p;
    if (ec) throw std::runtime_error("cannot create a temporary folder: " + ec.message());
  }
  throw std::runtime_error("no free temporary folder name");
}
#else
std::filesystem::path make_temp_dir(const std::filesystem::path& base) {
  std::string tmpl = (base / "tavik-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}
#endif

}  // namespace

TempDir::TempDir() : path_(make_temp_dir(std::filesystem::temp_directory_path())) {}

TempDir::~TempDir() {
  std::error_code ec;
  // Gives the top directory its owner permissions back first, so a test that locked it does not
  // block removal; errors are ignored so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tavik::test
