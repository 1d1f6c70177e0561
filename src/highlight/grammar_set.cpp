/*
 * Decodes the embedded zstd blob into a GrammarSet. Each Grammar holds its name, scope, aliases,
 * injection targets and a view of its JSON text, which points into the set's own decompressed
 * bytes. A Grammar parses its JSON in raw() and compiles itself in compiled() against the set it
 * points to, each once and on first use. The set answers lookups by language token, by scope name
 * and by injection target. grammar_set() builds the process-wide set from the linked blob on its
 * first call; make_grammar_set builds a set from caller-owned texts instead.
 */
#include "highlight/grammar_set.h"

#include <cstdint>
#include <cstring>

#include <zstd.h>

#include "highlight/rules.h"

extern "C" const unsigned char pelmor_grammar_blob[];
extern "C" const unsigned long pelmor_grammar_blob_size;

namespace pelmor::highlight {
namespace {

// Case folding covers ASCII only; every byte outside A–Z, including UTF-8 bytes, must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A value that is not an array gives an empty list, and non-string elements are dropped.
std::vector<std::string> string_list(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& v : value)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// The decoded blob must outlive every Grammar::text view into it.
struct DecodedSet : GrammarSet {
  std::string bytes;
};

std::unique_ptr<GrammarSet> decode_blob(std::string_view compressed);

}  // namespace

Grammar::Grammar() = default;
Grammar::~Grammar() = default;

const Json* Grammar::raw() const {
  std::call_once(raw_once_, [this] {
    // The parse runs without exceptions and an error comes back as a discarded value. raw()
    // therefore stays null for invalid or non-object JSON, and the parse is not retried.
    auto parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) raw_ = std::make_unique<Json>(std::move(parsed));
  });
  return raw_.get();
}

const CompiledGrammar& Grammar::compiled() const {
  // owner must be set before the first call, because includes and injections are resolved in that
  // set.
  std::call_once(compiled_once_, [this] { compiled_ = compile_grammar(*this, *owner); });
  return *compiled_;
}

const Grammar* GrammarSet::by_token(std::string_view token) const {
  // Aliases are tried first across every lookup grammar, last in the set first; names are tried
  // only after that. So a later grammar with the alias "js" wins over an earlier grammar named
  // "js".
  for (auto it = grammars.rbegin(); it != grammars.rend(); ++it) {
    if (!(*it)->lookup) continue;
    for (const auto& alias : (*it)->aliases)
      if (iequals(alias, token)) return it->get();
  }
  for (auto it = grammars.rbegin(); it != grammars.rend(); ++it)
    if ((*it)->lookup && iequals((*it)->name, token)) return it->get();
  return nullptr;
}

const Grammar* GrammarSet::by_scope(std::string_view scope_name) const {
  // The match is exact and case-sensitive, and the first grammar in set order wins, unlike
  // by_token.
  for (const auto& g : grammars)
    if (g->scope_name == scope_name) return g.get();
  return nullptr;
}

std::vector<std::string_view> GrammarSet::injections_for(std::string_view scope_name) const {
  std::vector<std::string_view> out;
  for (const auto& g : grammars)
    for (const auto& target : g->inject_to)
      if (target == scope_name) {
        // The break keeps one entry per grammar even if it lists the same target twice.
        out.push_back(g->scope_name);
        break;
      }
  return out;
}

std::unique_ptr<GrammarSet> decode_grammar_set(std::string_view compressed) {
  try {
    return decode_blob(compressed);
  } catch (const std::exception& e) {
    auto set = std::make_unique<GrammarSet>();
    set->error = std::string("grammar blob index is malformed: ") + e.what();
    return set;
  }
}

namespace {

std::unique_ptr<GrammarSet> decode_blob(std::string_view compressed) {
  auto set = std::make_unique<DecodedSet>();
  // Streamed, as the frame need not record its size; capped so a bad blob cannot exhaust memory.
  unsigned long long known = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  // Capacity is reserved only when the frame records a size under 1 GiB.
  if (known != ZSTD_CONTENTSIZE_ERROR && known != ZSTD_CONTENTSIZE_UNKNOWN && known < (1ull << 30))
    set->bytes.reserve(static_cast<size_t>(known));
  ZSTD_DStream* stream = ZSTD_createDStream();
  ZSTD_initDStream(stream);
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  bool ok = true;
  size_t rc = 1;
  // The loop runs until all input is consumed and rc is 0, which zstd returns once a frame is
  // fully decoded and flushed.
  while (in.pos < in.size || rc != 0) {
    ZSTD_outBuffer outbuf{chunk.data(), chunk.size(), 0};
    rc = ZSTD_decompressStream(stream, &outbuf, &in);
    // The 1 GiB cap is checked before each chunk is appended.
    if (ZSTD_isError(rc) || set->bytes.size() > (size_t(1) << 30)) {
      ok = false;
      break;
    }
    set->bytes.append(chunk.data(), outbuf.pos);
    // No output, no input left and a frame still unfinished means the input ends in the middle of
    // a frame.
    if (outbuf.pos == 0 && in.pos == in.size && rc != 0) {
      ok = false;  // truncated frame
      break;
    }
  }
  ZSTD_freeDStream(stream);
  if (!ok) {
    set->error = "grammar blob does not decompress";
    set->bytes.clear();
    return set;
  }
  std::string_view bytes = set->bytes;
  // The layout is a six-byte magic, a four-byte little-endian index length, the JSON index, then
  // the concatenated texts; ten bytes is the header alone.
  if (bytes.size() < 10 || bytes.substr(0, 6) != "PMTG1\n") {
    set->error = "grammar blob has an unknown format";
    return set;
  }
  uint32_t index_size = 0;
  // As an example, header bytes 10 00 00 00 give index_size 16, so the index spans bytes 10..25
  // and the texts begin at byte 26.
  for (int i = 0; i < 4; ++i) index_size |= uint32_t(static_cast<unsigned char>(bytes[6 + i])) << (8 * i);
  if (index_size > bytes.size() - 10) {
    set->error = "grammar blob index is truncated";
    return set;
  }
  std::string_view index_text = bytes.substr(10, index_size);
  std::string_view texts = bytes.substr(10 + index_size);
  auto index = Json::parse(index_text.begin(), index_text.end(), nullptr, false);
  if (index.is_discarded() || !index.is_object() || !index.contains("grammars")) {
    set->error = "grammar blob index does not parse";
    return set;
  }
  // Offsets are relative to texts and a missing field counts as 0. A range past the end gives an
  // empty view, which raw() then fails to parse.
  auto slice = [&](const Json& at) -> std::string_view {
    if (!at.is_object()) return {};
    uint64_t off = at.value("offset", uint64_t(0)), len = at.value("size", uint64_t(0));
    if (off > texts.size() || len > texts.size() - off) return {};
    return texts.substr(off, len);
  };
  for (const auto& e : index["grammars"]) {
    if (!e.is_object()) continue;
    auto g = std::make_unique<Grammar>();
    g->name = e.value("name", std::string());
    g->scope_name = e.value("scopeName", std::string());
    if (e.contains("aliases")) g->aliases = string_list(e["aliases"]);
    if (e.contains("injectTo")) g->inject_to = string_list(e["injectTo"]);
    g->lookup = e.value("lookup", false);
    g->text = slice(e);
    // owner points at the set being built, whose address the unique_ptr keeps fixed.
    g->owner = set.get();
    set->grammars.push_back(std::move(g));
  }
  if (index.contains("licence")) set->licences = std::string(slice(index["licence"]));
  return set;
}

}  // namespace

std::unique_ptr<GrammarSet> make_grammar_set(
    const std::vector<std::string>& texts,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& inject_to) {
  auto set = std::make_unique<GrammarSet>();
  for (const auto& text : texts) {
    auto g = std::make_unique<Grammar>();
    // text views the caller's string, so that string must outlive the set.
    g->text = text;
    g->owner = set.get();
    g->lookup = true;
    if (const Json* raw = g->raw()) {
      if (auto it = raw->find("scopeName"); it != raw->end() && it->is_string()) g->scope_name = *it;
      // The name falls back to the scope name when the JSON has no string name.
      g->name = g->scope_name;
      if (auto it = raw->find("name"); it != raw->end() && it->is_string()) g->name = *it;
    }
    for (const auto& [scope, targets] : inject_to)
      if (scope == g->scope_name) g->inject_to = targets;
    set->grammars.push_back(std::move(g));
  }
  return set;
}

const GrammarSet& grammar_set() {
  // As a function-local static, the set is decoded once on the first call and then lives for the
  // whole process.
  static const std::unique_ptr<GrammarSet> set = decode_grammar_set(std::string_view(
      reinterpret_cast<const char*>(pelmor_grammar_blob), pelmor_grammar_blob_size));
  return *set;
}

}  // namespace pelmor::highlight
