/*
 * Checks the application context built from the embedded asset table: its configuration and
 * package fields, the decoded default window icon, the policy the asset server sends, and the
 * command access rules. It also covers the icon loader's warning path and the icon files listed
 * for bundling, read from the source tree, including the image directory of the Windows icon and
 * the header of the macOS icon. It then checks which strings the semantic version parser accepts
 * and rejects, and what a second launch does to the settings window through a fake shell. Each
 * test calls the library directly, with no shared fixture or state between tests.
 */
#include "lib/context/app_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/identity.h"
#include "lib/context/default_window_icon.h"
#include "lib/second_instance.h"
#include "platform/png_image.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"

namespace tavik {
namespace {

TEST(Context, CarriesTheBuiltInConfiguration) {
  // build_context gives an optional-like result; the assertion stops the test when the table
  // cannot become a context, since every later line dereferences it.
  auto context = build_context(embedded_asset_table());
  ASSERT_TRUE(context);
  const AppConfig& c = context->config;
  EXPECT_EQ(c.product_name, "Tavik");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, kAppIdentifier);
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_TRUE(c.windows.empty());
  EXPECT_FALSE(c.tray_icon);
  EXPECT_EQ(c.csp,
            "default-src 'self'; connect-src ipc: tavik://localhost; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:");
  EXPECT_FALSE(c.dev_csp);
  EXPECT_TRUE(c.csp_modification_allowed);
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_TRUE(c.plugins.empty());

  const PackageInfo& p = context->package;
  EXPECT_EQ(p.name, "Tavik");
  // The package version is the parsed form of the configured "0.1.0", with empty pre-release and
  // build parts.
  EXPECT_EQ(p.version, (SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "Push-to-talk dictation");
  EXPECT_EQ(p.package_name, "tavik");

  ASSERT_TRUE(context->default_window_icon);
  EXPECT_EQ(context->default_window_icon->width, 32u);
  EXPECT_EQ(context->default_window_icon->height, 32u);
  // Four bytes of RGBA per pixel: 32 × 32 × 4 = 4096 bytes.
  EXPECT_EQ(context->default_window_icon->rgba.size(), 32u * 32u * 4u);

  ASSERT_TRUE(context->assets);
  auto page = context->assets->serve("/");
  ASSERT_TRUE(page);
  // The served policy is the configured one with a script-src clause appended, and a hash source
  // follows 'self' in that clause.
  EXPECT_TRUE(page->content_security_policy->starts_with(c.csp + "; script-src 'self' 'sha256-"));
  ASSERT_TRUE(context->command_access);
  EXPECT_TRUE(context->command_access->admits("plugin:event|listen", "indicator", "indicator"));
}

#if !defined(_WIN32)
// On Windows the icon is the executable's resource, read back by the
// desktop facilities' own test.
TEST(Context, AnIconThatCannotBeReadLeavesNoneAfterOneWarning) {
  const uint8_t broken[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};
  // The same checks run for two inputs, a malformed buffer and an empty span; each gets its own
  // log capture, so the count of one line holds per input.
  for (std::span<const uint8_t> png : {std::span<const uint8_t>(broken), std::span<const uint8_t>()}) {
    test::LogCapture log;
    EXPECT_FALSE(load_default_window_icon(png));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::Warn);
    EXPECT_TRUE(
        lines[0].message.starts_with("failed to load the default window icon from the application icon resource: "))
        << lines[0].message;
    // The prefix is 75 characters long, so a message longer than 78 means at least four characters
    // of reason follow it.
    EXPECT_GT(lines[0].message.size(), 78u) << "with the decoder's reason";
  }
  // The embedded icon: opaque in the middle, its corners rounded off.
  auto icon = load_default_window_icon();
  ASSERT_TRUE(icon);
  // Alpha is the fourth byte of each RGBA pixel in row-major order; for (16, 16) in a 32-wide icon
  // that is byte (16 × 32 + 16) × 4 + 3 = 2115.
  auto alpha = [&](uint32_t x, uint32_t y) { return icon->rgba[(y * icon->width + x) * 4 + 3]; };
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(0, 0), 0);
}
#endif

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector, which the
// caller's emptiness check catches.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads an unsigned little-endian value of 1 to 4 bytes, folding from the highest byte down; for
// bytes 0x06 0x00 at offset 4 with width 2 the result is 6. b.at throws if the read runs past the
// end.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

TEST(BundleIcons, EveryIconOfTheConfigurationIsThereAndTheWindowsIconHoldsItsSixImages) {
  for (const std::string& icon : builtin_app_config().bundle_icons) {
    SCOPED_TRACE(icon);
    // TAVIK_SOURCE_DIR is supplied by the build, and each configured icon path is relative to it.
    auto bytes = read_file(std::string(TAVIK_SOURCE_DIR) + "/" + icon);
    ASSERT_FALSE(bytes.empty());
    if (icon.ends_with(".png")) {
      EXPECT_TRUE(platform::decode_png(bytes));
    }
  }
  auto ico = read_file(std::string(TAVIK_SOURCE_DIR) + "/icons/icon.ico");
  // An ICO file starts with a reserved word, then type 1 for an icon at offset 2, then the image
  // count at offset 4.
  ASSERT_EQ(le(ico, 2, 2), 1u) << "an icon file";
  ASSERT_EQ(le(ico, 4, 2), 6u);
  const uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
  for (size_t i = 0; i < 6; ++i) {
    // Directory entries are 16 bytes each after the 6-byte header, so the sixth entry starts at 6
    // + 16 × 5 = 86; bit depth sits at +6, data length at +8 and data offset at +12.
    size_t entry = 6 + 16 * i;
    EXPECT_EQ(le(ico, entry + 6, 2), 32u) << "32 bits per pixel";
    uint32_t length = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
    // Widening to size_t keeps offset plus length from wrapping in 32 bits, so this bound really
    // guards the subspan below.
    ASSERT_LE(size_t{offset} + length, ico.size());
    // Each image is stored as PNG data, so the decoder must accept it and report the size listed
    // for that entry in sizes.
    auto image = platform::decode_png(std::span(ico).subspan(offset, length));
    ASSERT_TRUE(image) << i;
    EXPECT_EQ(image->width, sizes[i]);
    EXPECT_EQ(image->height, sizes[i]);
  }
  auto icns = read_file(std::string(TAVIK_SOURCE_DIR) + "/icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // An ICNS file begins with the magic "icns" and a big-endian 32-bit total length, which must
  // equal the number of bytes read.
  EXPECT_EQ(size_t{icns[4]} << 24 | size_t{icns[5]} << 16 | size_t{icns[6]} << 8 | icns[7], icns.size());
}

TEST(SemanticVersions, Parse) {
  struct Case {
    const char* text;
    std::optional<SemanticVersion> version;
  };
  // Accepted forms have exactly three numeric parts with no leading zeros, an optional pre-release
  // after '-' and optional build metadata after '+'. Each of those is made of non-empty
  // dot-separated identifiers of letters, digits and hyphens. Fewer or more parts, an empty
  // identifier, an underscore, a leading space or sign, an empty string and a twenty-digit part
  // all give nullopt.
  const Case cases[] = {
      {"0.1.0", SemanticVersion{0, 1, 0, "", ""}},
      {"1.22.333", SemanticVersion{1, 22, 333, "", ""}},
      {"1.0.0-rc.1", SemanticVersion{1, 0, 0, "rc.1", ""}},
      {"1.0.0+build.5", SemanticVersion{1, 0, 0, "", "build.5"}},
      {"1.0.0-alpha-2+sha.0a1-b", SemanticVersion{1, 0, 0, "alpha-2", "sha.0a1-b"}},
      {"1.0", std::nullopt},
      {"1.0.0.0", std::nullopt},
      {"01.0.0", std::nullopt},
      {"1.0.x", std::nullopt},
      {"1.0.0-", std::nullopt},
      {"1.0.0-a..b", std::nullopt},
      {"1.0.0+", std::nullopt},
      {"1.0.0-a_b", std::nullopt},
      {" 1.0.0", std::nullopt},
      {"", std::nullopt},
      {"-1.0.0", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_semantic_version(c.text), c.version);
  }
}

TEST(SecondInstance, BringsUpTheSettingsWindowBesideAnyOther) {
  test::FakeShell shell;
  shell.windows.insert("onboarding");
  // The first launch creates the settings window even though another window is open; the arguments
  // and working directory play no part in what is checked.
  on_second_instance(shell, {"--ignored"}, "/");
  ASSERT_EQ(shell.created.size(), 1u);
  EXPECT_EQ(shell.created[0].label, "settings");
  EXPECT_EQ(shell.created[0].width, 460);
  EXPECT_EQ(shell.created[0].height, 590);
  // Discards the calls recorded so far, so the comparison below sees only the second launch.
  shell.take_calls();
  on_second_instance(shell, {}, "/");
  // With settings already created, the second launch restores, shows and focuses it, in that
  // order.
  EXPECT_EQ(shell.take_calls(), (std::vector<std::string>{"restore settings", "show settings", "focus settings"}));
  EXPECT_TRUE(shell.windows.count("onboarding")) << "the welcome window stays";
}

}  // namespace
}  // namespace tavik
