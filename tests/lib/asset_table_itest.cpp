// The asset table: lookup and decoding, request paths and their fallbacks,
// content types, the served policy, and the table built into the program.

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "asset_sources.h"
#include "lib/context/app_config.h"
#include "lib/context/asset_index.h"
#include "lib/context/asset_request.h"
#include "lib/context/asset_server.h"
#include "lib/context/asset_table.h"
#include "lib/context/served_policy.h"

namespace tavik {
namespace {

// Compresses with quality 5 and a 22-bit window into a buffer of the encoder's worst-case bound
// plus slack. On entry, size is the buffer's capacity; on success it holds the stream's real
// length, which the resize then keeps.
std::vector<uint8_t> brotli(std::string_view bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A table of the test's own files, laid out as the build tool lays it out.
class OwnTable {
 public:
  // One file: its table key (the request path it answers) and its uncompressed bytes.
  struct File {
    std::string key;
    std::string bytes;
  };
  // Global texts become script hashes for every page; each page pair gives one extra script hash
  // for the page key it names.
  explicit OwnTable(std::vector<File> files, std::vector<std::string> global = {},
                    std::vector<std::pair<std::string, std::string>> page = {})
      : files_(std::move(files)), global_text_(std::move(global)), page_text_(std::move(page)) {
    // The keys are handed to the index in files_ order, so a slot's number is a position in
    // entries_.
    std::vector<std::string_view> keys;
    for (const File& f : files_) {
      stored_.push_back(brotli(f.bytes));
      keys.push_back(f.key);
    }
    // Runs as a second pass, after stored_ has stopped growing, so each entry's span refers into a
    // buffer that no later push_back on stored_ moves.
    for (size_t i = 0; i < files_.size(); ++i) entries_.push_back({files_[i].key, stored_[i]});
    // Dereferences unchecked: the keys must be distinct, since a repeated key makes
    // build_asset_index return nothing.
    index_ = *build_asset_index(keys);
    for (const auto& g : global_text_) global_.push_back({CspHashKind::Script, g});
    for (const auto& [key, source] : page_text_) {
      page_sources_.push_back({CspHashKind::Script, source});
    }
    // Takes addresses into page_sources_ only once it is complete; a push_back there could
    // reallocate it and leave earlier pointers dangling. Each page gets a one-element span.
    for (size_t i = 0; i < page_text_.size(); ++i) pages_.push_back({page_text_[i].first, {&page_sources_[i], 1}});
  }
  // Cuts an entry's stream short, as a damaged table would hold it.
  void cut(std::string_view key, size_t keep) {
    for (size_t i = 0; i < files_.size(); ++i) {
      // Narrows only the entry's span; stored_ keeps the full stream. A table made after this call
      // sees the short stream, and every file with that key is cut.
      if (files_[i].key == key) entries_[i].stored = std::span(stored_[i]).first(keep);
    }
  }
  AssetTable table() const {
    // Builds a fresh table from the current entries, so it reflects any earlier cut().
    return AssetTable({entries_, index_.seed, index_.displacements, index_.slots, global_, pages_});
  }
  // Gives the plain bytes that a served body is compared against.
  const std::string& bytes_of(std::string_view key) const {
    for (const File& f : files_) {
      if (f.key == key) return f.bytes;
    }
    // Lets a case that names a key missing from the table fail the test.
    throw std::runtime_error("no such file");
  }

 private:
  std::vector<File> files_;
  // The compressed streams, one per file, in files_ order; entries_ views them.
  std::vector<std::vector<uint8_t>> stored_;
  // The key and stored-stream pairs, parallel to files_; cut() replaces a span here.
  std::vector<AssetEntry> entries_;
  AssetIndex index_;
  std::vector<std::string> global_text_;
  std::vector<std::pair<std::string, std::string>> page_text_;
  std::vector<CspHashSource> global_;
  // One script hash per page, in page_text_ order; pages_ points at its elements.
  std::vector<CspHashSource> page_sources_;
  std::vector<PageHashes> pages_;
};

const std::string kPage = "<!doctype html><title>page</title>";
const std::string kScript = "console.log('script');";

// The site of the serving tests: pages, tagged assets, two names with non-ASCII bytes, and one
// script whose stream is cut. It has a single global script hash.
OwnTable site() {
  OwnTable t({{"/index.html", kPage},
              {"/assets/app-Ab3_x-9Z.js", kScript},
              {"/assets/style-00000000.css", "body{}"},
              {"/assets/font-11111111.woff2", std::string("wOF2\0\1\0\0", 8) + "glyphs"},
              {"/assets/logo-22222222.svg", "<svg/>"},
              {"/about.html", "<p>about</p>"},
              {"/docs/index.html", "<p>docs</p>"},
              {"/assets/caf\xC3\xA9.svg", "<svg>utf8</svg>"},
              {"/assets/x\xEF\xBF\xBD.svg", "<svg>replacement</svg>"},
              {"/assets/cut-33333333.js", std::string(5000, 'q') + "end"}},
             {"'sha256-script'"});
  // Six bytes of a stream made from 5003 input bytes cannot be a whole Brotli stream, so decoding
  // fails and the page answers.
  t.cut("/assets/cut-33333333.js", 6);
  return t;
}

TEST(AssetRequest, PathsResolveToTheirFileOrFallBackToThePage) {
  OwnTable own = site();
  AssetServer server(own.table(), kContentSecurityPolicy);
  struct Case {
    const char* path;
    const char* key;  // the file that answers
    const char* type;
  };
  // Each path is served, and the answer must be the named file's plain bytes with that content
  // type. A path with no usable file falls back to "/index.html".
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/settings", "/index.html", "text/html"},
      {"/Index.html", "/index.html", "text/html"},  // no case folding: the last fallback answers
      {"/about", "/about.html", "text/html"},
      {"/about/", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/assets/app-Ab3_x-9Z.js", "/assets/app-Ab3_x-9Z.js", "text/javascript"},
      {"/assets/app-Ab3_x-9Z.js/", "/assets/app-Ab3_x-9Z.js", "text/javascript"},
      {"/assets/app-Ab3_x-9Z.JS", "/index.html", "text/html"},
      {"/assets/app%2DAb3_x%2d9Z.js", "/assets/app-Ab3_x-9Z.js", "text/javascript"},
      {"//assets/./app-Ab3_x-9Z.js", "/assets/app-Ab3_x-9Z.js", "text/javascript"},
      {"/assets/style-00000000.css", "/assets/style-00000000.css", "text/css"},
      {"/assets/font-11111111.woff2", "/assets/font-11111111.woff2", "application/font-woff"},
      {"/assets/logo-22222222.svg", "/assets/logo-22222222.svg", "image/svg+xml"},
      {"/assets/caf%C3%A9.svg", "/assets/caf\xC3\xA9.svg", "image/svg+xml"},
      {"/assets/x%FF.svg", "/assets/x\xEF\xBF\xBD.svg", "image/svg+xml"},  // invalid UTF-8 becomes U+FFFD
      {"/assets/caf%E9.svg", "/index.html", "text/html"},
      {"/assets/../about.html", "/index.html", "text/html"},  // ".." is a name like any other: no such key
      {"/../index.html", "/index.html", "text/html"},
      {"/%2e%2e/%2E%2E/etc/passwd", "/index.html", "text/html"},
      {"/assets/cut-33333333.js", "/index.html", "text/html"},  // a stream cut short is not served
      {"/100%", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = server.serve(c.path);
    ASSERT_TRUE(answer);
    // Compares with plain text, so a served answer has been decoded, not sent as stored.
    EXPECT_EQ(answer->body, own.bytes_of(c.key));
    EXPECT_EQ(answer->content_type, c.type);
    // The policy's presence follows the answering key, so a fallback page carries it too.
    EXPECT_EQ(answer->content_security_policy.has_value(), std::string_view(c.key).ends_with(".html"))
        << "only HTML files carry the policy";
  }
}

// Without "/index.html" there is nothing to fall back to, so both page paths give no answer while
// an existing file is still served.
TEST(AssetRequest, WithoutThePageAnUnknownPathFails) {
  OwnTable own({{"/assets/app-00000000.js", kScript}});
  AssetServer server(own.table(), kContentSecurityPolicy);
  EXPECT_FALSE(server.serve("/"));
  EXPECT_FALSE(server.serve("/settings"));
  EXPECT_TRUE(server.serve("/assets/app-00000000.js"));
}

TEST(AssetRequest, PercentDecoding) {
  // A malformed escape stays as written, as with "%4" and "%zz". Decoded bytes are then checked as
  // UTF-8, and each bad part becomes one replacement character: "%C3" alone gives one, the
  // overlong pair gives two, and the three-byte surrogate gives three.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"%41%62", "Ab"},
      {"%e2%86%92", "\xE2\x86\x92"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%00", std::string(1, '\0')},
      {"%C3", "\xEF\xBF\xBD"},
      {"a%C0%AFb",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},                                                  // an overlong form
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
      {"\xFF%41",
       "\xEF\xBF\xBD"
       "A"},  // raw bytes too
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(percent_decode_lossy(in), out);
  }
}

TEST(AssetTableLookup, KeysMatchExactlyAndEveryRequestDecodesAfresh) {
  std::string big;
  // 200000 short lines that repeat every 97 values compress far below their size, so decoding must
  // grow its output many times over.
  for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i % 97) + "\n";
  OwnTable own({{"/index.html", kPage}, {"/big.txt", big}, {"/assets/a-00000000.js", kScript}},
               {"'sha256-one'", "'sha256-two'"}, {{"/index.html", "'sha256-page'"}});
  AssetTable table = own.table();
  EXPECT_EQ(table.get_asset("/big.txt"), big) << "grows far past the stored length";
  // Asked twice: each lookup decodes the stored stream again.
  EXPECT_EQ(table.get_asset("/index.html"), kPage);
  EXPECT_EQ(table.get_asset("/index.html"), kPage);
  // Near misses fail: a missing slash, other case, a trailing space, a shorter suffix, and the
  // empty and root keys. Lookups never normalize.
  for (const char* key : {"index.html", "/Index.html", "/index.html ", "/index.htm", "", "/"}) {
    EXPECT_FALSE(table.get_asset(key)) << key;
  }
  auto hashes = [&](std::string_view key) {
    std::vector<std::string> out;
    for (const CspHashSource& h : table.csp_hashes(key)) out.emplace_back(h.text);
    return out;
  };
  // A page's own hash follows the global ones; any other key gets only the global list.
  EXPECT_EQ(hashes("/index.html"), (std::vector<std::string>{"'sha256-one'", "'sha256-two'", "'sha256-page'"}));
  EXPECT_EQ(hashes("/other.html"), (std::vector<std::string>{"'sha256-one'", "'sha256-two'"}));
  std::vector<std::string> keys;
  for (const AssetEntry& e : table.asset_entries()) keys.emplace_back(e.key);
  // Entries come back in the order they were given, not in hash-slot order.
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/big.txt", "/assets/a-00000000.js"}));
}

TEST(AssetTableLookup, OnlyWholeStreamsDecode) {
  auto stream = brotli(kScript);
  EXPECT_EQ(decode_brotli(stream), kScript);
  // Every strict prefix fails, including the empty one.
  for (size_t keep : {size_t{0}, size_t{1}, stream.size() / 2, stream.size() - 1}) {
    EXPECT_FALSE(decode_brotli(std::span(stream).first(keep))) << "cut to " << keep;
  }
  auto longer = stream;
  longer.push_back(0);
  EXPECT_FALSE(decode_brotli(longer)) << "bytes after the stream's end";
  auto damaged = stream;
  // A flipped byte may fail to decode or decode to other bytes. Either outcome passes, as long as
  // the damaged stream never yields the original text.
  damaged[damaged.size() / 2] ^= 0xFF;
  auto decoded = decode_brotli(damaged);
  EXPECT_TRUE(!decoded || *decoded != kScript);
}

TEST(AssetIndex, EveryKeyGetsASlotOfItsOwn) {
  // Spans sizes from a single key up to thousands.
  for (int count : {1, 2, 7, 300, 3000}) {
    SCOPED_TRACE(count);
    std::vector<std::string> owned;
    for (int i = 0; i < count; ++i) owned.push_back("/assets/file-" + std::to_string(i) + ".js");
    std::vector<std::string_view> keys(owned.begin(), owned.end());
    auto index = build_asset_index(keys);
    ASSERT_TRUE(index);
    for (size_t i = 0; i < keys.size(); ++i) {
      // Recomputes a key's slot from the seed and displacements alone. That slot must hold the
      // key's own position, so no two keys share a slot.
      size_t slot = asset_index_slot(keys[i], index->seed, index->displacements.data(), index->displacements.size(),
                                     index->slots.size());
      ASSERT_EQ(index->slots[slot], static_cast<int16_t>(i)) << keys[i];
    }
    // The slot count stays within a quarter over the key count: 3000 keys allow at most 3751
    // slots.
    EXPECT_LE(index->slots.size(), keys.size() * 5 / 4 + 1);
  }
  EXPECT_FALSE(build_asset_index({"/a", "/b", "/a"})) << "a repeated key";
}

TEST(ServedPolicy, HashSourcesJoinTheirDirective) {
  const std::string configured = kContentSecurityPolicy;
  struct Case {
    std::string policy;
    std::vector<CspHashSource> hashes;
    std::string served;
  };
  // A hash joins the directive of its kind, after the sources already there. A missing directive
  // is added at the end as "'self'" followed by its hashes. No hashes leaves the policy as given.
  // Extra spaces and empty directives are dropped.
  const Case cases[] = {
      {configured,
       {{CspHashKind::Script, "'sha256-A'"}},
       "default-src 'self'; connect-src ipc: tavik://localhost; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data:; script-src 'self' 'sha256-A'"},
      {configured, {}, configured},
      {configured,
       {{CspHashKind::Style, "'sha256-S'"}, {CspHashKind::Script, "'sha256-A'"}},
       "default-src 'self'; connect-src ipc: tavik://localhost; style-src 'self' 'unsafe-inline' 'sha256-S'; "
       "img-src 'self' data:; script-src 'self' 'sha256-A'"},
      {"script-src 'none'",
       {{CspHashKind::Script, "'sha256-A'"}, {CspHashKind::Script, "'sha256-B'"}},
       "script-src 'none' 'self' 'sha256-A' 'sha256-B'"},
      {"script-src 'self' blob:", {{CspHashKind::Script, "'sha256-A'"}}, "script-src 'self' blob: 'sha256-A'"},
      {"default-src 'self'", {{CspHashKind::Style, "'sha256-S'"}}, "default-src 'self'; style-src 'self' 'sha256-S'"},
      {"  default-src   'self' ;; img-src data: ;",
       {{CspHashKind::Script, "'sha256-A'"}},
       "default-src 'self'; img-src data:; script-src 'self' 'sha256-A'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    EXPECT_EQ(served_policy(c.policy, c.hashes), c.served);
  }
}

TEST(ServedPolicy, ThePageCarriesTheConfiguredPolicyAndItsScriptHashes) {
  OwnTable own = site();
  AssetServer server(own.table(), kContentSecurityPolicy);
  // "/settings" has no file of its own, so it gets the same page and the same policy as "/".
  for (const char* path : {"/", "/settings"}) {
    EXPECT_EQ(server.serve(path)->content_security_policy,
              std::string(kContentSecurityPolicy) + "; script-src 'self' 'sha256-script'");
  }
}

// "/assets/<name>-<8 characters>.<ext>" for the kinds the front end builds.
bool is_tagged_asset(std::string_view key) {
  if (!key.starts_with("/assets/")) return false;
  size_t dot = key.rfind('.');
  // "/assets/" is 8 characters long. A dot at index 17 or later keeps the dash, 9 before the dot,
  // at index 8 or beyond, so it never falls inside the prefix.
  if (dot == std::string_view::npos || dot < 17 || key[dot - 9] != '-') return false;
  std::string_view ext = key.substr(dot + 1);
  if (ext != "js" && ext != "css" && ext != "woff2" && ext != "svg") return false;
  // Tag characters may be letters, digits, '_' or '-', as in "Ab3_x-9Z".
  for (char c : key.substr(dot - 8, 8)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

// The front end as the build put it into the program.
TEST(EmbeddedAssets, EveryFileDecodesAndThePolicyAdmitsEachScriptByItsHash) {
  AssetTable table = embedded_asset_table();
  AssetServer server(table, kContentSecurityPolicy);
  std::set<std::string> scripts, keys;
  for (const AssetEntry& e : table.asset_entries()) {
    SCOPED_TRACE(std::string(e.key));
    keys.emplace(e.key);
    ASSERT_FALSE(e.stored.empty());
    // The stream's first bits give its window: 0b0111 after the marker bit is 22.
    EXPECT_EQ(e.stored[0] & 0x0F, 0x0B) << "a 22-bit window";
    // Decodes each entry, then checks that serving its key gives the same bytes.
    auto bytes = table.get_asset(e.key);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(server.serve(std::string(e.key))->body, *bytes);
    if (e.key != "/index.html") {
      EXPECT_TRUE(is_tagged_asset(e.key));
    }
    // Collects an independently computed hash source for every script's decoded bytes.
    if (e.key.ends_with(".js")) scripts.insert(test::sha256_source_of(*bytes));
  }
  ASSERT_TRUE(keys.count("/index.html"));
  ASSERT_FALSE(scripts.empty());

  std::set<std::string> global;
  for (const CspHashSource& h : table.csp_hashes("/index.html")) {
    EXPECT_EQ(h.kind, CspHashKind::Script);
    // 53 characters: two quotes, the 7-character "sha256-" and the 44-character base64 of a
    // 32-byte digest.
    EXPECT_EQ(h.text.size(), 53u);
    global.emplace(h.text);
  }
  // The page's hash list is exactly the set of its scripts' hashes, with none missing and none
  // extra.
  EXPECT_EQ(global, scripts);

  auto page = server.serve("/");
  ASSERT_TRUE(page);
  // The configured policy has no script-src, so the served one appends it with 'self' and each
  // hash in table order.
  std::string expected = std::string(kContentSecurityPolicy) + "; script-src 'self'";
  for (const CspHashSource& h : table.csp_hashes("/index.html")) expected += " " + std::string(h.text);
  EXPECT_EQ(page->content_security_policy, expected);
  // The page loads its script from the origin as an external module script.
  for (const std::string& key : keys) {
    if (key.ends_with(".js")) {
      // Each script must be loaded by its exact key, so the hashes above cover files the page
      // actually references.
      EXPECT_NE(page->body.find("src=\"" + key + "\""), std::string::npos) << key;
    }
  }
  EXPECT_EQ(page->body.find("<script>"), std::string::npos) << "no inline script";
}

}  // namespace
}  // namespace tavik
