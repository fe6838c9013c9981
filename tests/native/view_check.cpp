// Checks the read-only views of the five structures that can be mapped
// against instances loaded from the same bytes:
//
//  * random states, their binary form placed at every alignment from 0 to 7
//    in a buffer of exactly its size: every read gives the same answer;
//  * damaged forms (cut short, bytes changed with and without a fixed-up
//    checksum, fields out of range): an unverified view reads them without
//    leaving the buffer (AddressSanitizer sees to that), a verified one fails
//    with the message the loader gives, or reads what the loader reads;
//  * files: views of saved files, and files the loader refuses.
//
// Built and run by ctest (VORP_CORE_TESTS); prints the first mismatches.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bloom/bloom_format.h"
#include "count_min_sketch/count_min_sketch_format.h"
#include "counting_bloom/counting_bloom_format.h"
#include "cuckoo/cuckoo_format.h"
#include "scalable_bloom/scalable_bloom_format.h"
#include "utils/blocks.h"
#include "utils/errors.h"
#include "utils/persistence.h"

namespace vorp {
namespace {

// Drives the exit status: main returns 1 unless it ends at zero. read_everything saves and
// restores it around reads whose answers do not count.
int failures = 0;
// What the forms came to: read alike by both, refused alike by both, and
// read by an unverified view although the loader refuses them.
int read_alike = 0, refused_alike = 0, read_unverified = 0;
// The fixed seed makes a build draw the same numbers in every run, so a failure comes back.
// States, damage and lookups share this one stream, so a draw added anywhere changes everything
// after it.
std::mt19937_64 rng(20240517);

// Counts every failure but prints only the first 20, so one broken read does not flood the log.
void fail(const std::string& what) {
  if (++failures <= 20) std::printf("FAIL: %s\n", what.c_str());
}

// Yields 0 to n - 1. An n of zero gives 0 rather than a division by zero, and draws nothing from
// the stream.
uint64_t below(uint64_t n) { return n == 0 ? 0 : rng() % n; }
bool one_in(uint64_t n) { return below(n) == 0; }

// ---- comparing reads ------------------------------------------------------

struct Compare {
  // Names the class and the form under test, for the failure message only.
  const char* cls;
  std::string where;

  template <class T>
  void same(const char* read, const T& loaded, const T& view) {
    bool equal;
    if constexpr (std::is_same_v<T, double>) {
      // Doubles are compared by their bits: a NaN computed alike on both sides counts as equal,
      // which == would deny, while 0.0 and -0.0 count as different.
      equal = std::bit_cast<uint64_t>(loaded) == std::bit_cast<uint64_t>(view);
    } else {
      equal = loaded == view;
    }
    if (!equal) fail(std::string(cls) + "." + read + " differs " + where);
  }
  // Chosen over the template for C strings, which would otherwise be compared by address instead
  // of by text.
  void same(const char* read, const char* loaded, const char* view) {
    same(read, std::string(loaded), std::string(view));
  }
};

std::vector<std::string> some_items() {
  std::vector<std::string> items;
  // 64 draws from 200 names, so repeats occur. Nothing inserts these items into a state; hits come
  // from the random bits being set.
  for (int i = 0; i < 64; ++i) items.push_back("item-" + std::to_string(rng() % 200));
  return items;
}
std::vector<uint64_t> some_hashes() {
  std::vector<uint64_t> hashes;
  for (int i = 0; i < 64; ++i) hashes.push_back(rng() % 300);
  return hashes;
}

// The batch lookup against one lookup per pair.
template <class S>
std::vector<bool> looked_up_together(const S& s, const std::vector<HashPair>& pairs) {
  // Starts all false, so a pair the batch never reports reads as a miss and shows up as a
  // difference wherever the single lookup hits.
  std::vector<bool> found(pairs.size());
  s.contains_many(
      pairs.size(), [&](size_t i) { return pairs[i]; }, [&](size_t i, bool hit) { found[i] = hit; });
  return found;
}
template <class S>
std::vector<bool> looked_up_alone(const S& s, const std::vector<HashPair>& pairs) {
  std::vector<bool> found;
  for (HashPair p : pairs) found.push_back(s.contains(p));
  return found;
}

template <class S>
std::vector<HashPair> pairs_of(const S& s, const std::vector<std::string>& items,
                               const std::vector<uint64_t>& hashes) {
  // Compare functions take the pairs from the loaded side and use them on both sides, so a
  // differing lookup comes from the stored bits and not from differing pairs.
  std::vector<HashPair> pairs;
  for (const std::string& item : items) pairs.push_back(s.item_pair(item));
  for (uint64_t h : hashes) pairs.push_back(s.caller_pair(h));
  return pairs;
}

template <class A, class B>
void compare_bloom(const A& a, const B& b, Compare c) {
  const auto pairs = pairs_of(a, some_items(), some_hashes());
  c.same("contains", looked_up_alone(a, pairs), looked_up_alone(b, pairs));
  // The view's batch answers are held against the loaded side's single lookups, so an error in the
  // batch path cannot hide by being the same on both sides.
  c.same("contains_many", looked_up_alone(a, pairs), looked_up_together(b, pairs));
  c.same("bit_count", a.bit_count(), b.bit_count());
  c.same("fill_ratio", a.fill_ratio(), b.fill_ratio());
  c.same("false_positive_rate", a.false_positive_rate(), b.false_positive_rate());
  c.same("estimate_count", a.estimate_count(), b.estimate_count());
  c.same("health", a.health(), b.health());
  c.same("is_saturated", a.is_saturated(), b.is_saturated());
  c.same("repr", a.repr(), b.repr());
  c.same("count", a.count(), b.count());
  c.same("seed", a.seed(), b.seed());
  c.same("size_in_bytes", a.size_in_bytes(), b.size_in_bytes());
}

template <class A, class B>
void compare_counting(const A& a, const B& b, Compare c) {
  const auto pairs = pairs_of(a, some_items(), some_hashes());
  c.same("contains", looked_up_alone(a, pairs), looked_up_alone(b, pairs));
  for (HashPair p : pairs) c.same("min_counter", a.min_counter(p), b.min_counter(p));
  c.same("nonzero_counters", a.nonzero_counters(), b.nonzero_counters());
  c.same("fill_ratio", a.fill_ratio(), b.fill_ratio());
  c.same("false_positive_rate", a.false_positive_rate(), b.false_positive_rate());
  c.same("health", a.health(), b.health());
  c.same("repr", a.repr(), b.repr());
  c.same("size_in_bytes", a.size_in_bytes(), b.size_in_bytes());
}

template <class A, class B>
void compare_scalable(const A& a, const B& b, Compare c) {
  const auto pairs = pairs_of(a, some_items(), some_hashes());
  c.same("contains", looked_up_alone(a, pairs), looked_up_alone(b, pairs));
  c.same("contains_many", looked_up_alone(a, pairs), looked_up_together(b, pairs));
  c.same("count", a.count(), b.count());
  c.same("capacity", a.capacity(), b.capacity());
  c.same("num_slices", a.num_slices(), b.num_slices());
  c.same("size_in_bytes", a.size_in_bytes(), b.size_in_bytes());
  c.same("false_positive_rate", a.false_positive_rate(), b.false_positive_rate());
  c.same("health", a.health(), b.health());
  c.same("repr", a.repr(), b.repr());
}

template <class A, class B>
void compare_cuckoo(const A& a, const B& b, Compare c) {
  // Items and hashes go in raw here, unlike the pair-based filters above, so each side does its
  // own hashing and that is compared too.
  for (const std::string& item : some_items())
    c.same("contains_item", a.contains_item(item), b.contains_item(item));
  for (uint64_t h : some_hashes()) c.same("contains_hash", a.contains_hash(h), b.contains_hash(h));
  c.same("capacity", a.capacity(), b.capacity());
  c.same("count", a.count(), b.count());
  c.same("load_factor", a.load_factor(), b.load_factor());
  c.same("size_in_bytes", a.size_in_bytes(), b.size_in_bytes());
  c.same("health", a.health(), b.health());
  c.same("repr", a.repr(), b.repr());
}

template <class A, class B>
void compare_sketch(const A& a, const B& b, Compare c) {
  for (const std::string& item : some_items())
    c.same("query_bytes", a.query_bytes(item), b.query_bytes(item));
  for (uint64_t h : some_hashes()) c.same("query_hash", a.query_hash(h), b.query_hash(h));
  // The view is the left operand with a loaded sketch on the right; the next line puts a view on
  // both sides. Both must equal the product of the loaded sketch with itself.
  c.same("inner_product", a.inner_product(a), b.inner_product(a));
  c.same("inner_product (view)", a.inner_product(a), b.inner_product(b));
  c.same("error_rate", a.error_rate(), b.error_rate());
  c.same("confidence", a.confidence(), b.confidence());
  c.same("error_bound", a.error_bound(), b.error_bound());
  c.same("size_in_bytes", a.size_in_bytes(), b.size_in_bytes());
  c.same("repr", a.repr(), b.repr());
  c.same("total_count", a.total_count(), b.total_count());
}

// Every read of a view that passed the unverified checks, answers unchecked:
// what matters is that none leaves the payload.
template <class View>
void read_everything(const View& v, void (*compare)(const View&, const View&, Compare)) {
  // The comparison is run only to drive the reads, with the view on both sides. Putting the count
  // back keeps, say, a batch lookup that disagrees with a single one on a damaged state from
  // failing the run.
  const int before = failures;
  compare(v, v, Compare{"unverified", ""});
  failures = before;
}

// ---- random states --------------------------------------------------------

Words random_words(uint64_t bits) {
  // Rounds up to whole words: 64 bits take one word, 65 take two.
  Words w(bits / 64 + (bits % 64 != 0));
  const int density = static_cast<int>(below(4));  // sparse .. dense
  for (uint64_t& x : w) {
    x = rng();
    // Density 0 leaves about half the bits set, and 1 ANDs once, down to a quarter. Densities 2
    // and 3 OR that many times, up to 7/8 and 15/16.
    for (int i = 0; i < density; ++i) x = density < 2 ? x & rng() : x | rng();
  }
  // Clears the bits past the end of the last word: for 65 bits the mask is 1, keeping one bit.
  // Without the guard, a multiple of 64 would give a mask of 0 and wipe a full word.
  if (bits % 64 != 0) w.back() &= (uint64_t{1} << (bits % 64)) - 1;
  return w;
}

// Mostly small; now and then just past the size where batch lookups
// prefetch (`large` cells), and no further: every read of a state scans it,
// and under the sanitizers a larger one only costs time.
uint64_t some_size(uint64_t small, uint64_t large) {
  // Seven times in eight 1 to `small`, otherwise `large` to `large` + 999; zero never comes out.
  return one_in(8) ? large + below(1000) : 1 + below(small);
}

BloomFilterData random_bloom() {
  BloomFilterData d;
  // The threshold is in bytes and this size in bits, hence the factor 8. The counting filter, with
  // one byte per counter, uses it as it is, and the sketch, with eight-byte cells, divides by 8.
  d.num_bits = some_size(5000, 8 * kPrefetchMinBytes);
  d.bits = random_words(d.num_bits);
  d.num_hashes = static_cast<uint32_t>(1 + below(one_in(4) ? 40 : 8));
  // One state in five carries the largest value the field can hold.
  d.count = one_in(5) ? UINT64_MAX : rng();
  d.seed = rng();
  return d;
}

CountingBloomFilterData random_counting() {
  CountingBloomFilterData d;
  d.num_counters = some_size(5000, kPrefetchMinBytes);
  d.counters.resize(d.num_counters);
  for (uint8_t& c : d.counters) c = one_in(2) ? 0 : static_cast<uint8_t>(rng());
  d.num_hashes = static_cast<uint32_t>(1 + below(10));
  d.count = rng();
  d.seed = rng();
  return d;
}

ScalableBloomFilterData random_scalable() {
  ScalableBloomFilterData d;
  // 0 to 5 slices, so a filter with no slices at all is covered too.
  const uint64_t slices = below(6);
  for (uint64_t i = 0; i < slices; ++i) {
    BloomFilterSlice s;
    // About one slice in ten may reach 4,194,304 bits; the others stay within 3,000.
    s.num_bits = 1 + below(one_in(10) ? uint64_t{1} << 22 : 3000);
    s.bits = random_words(s.num_bits);
    s.num_hashes = static_cast<uint32_t>(1 + below(one_in(4) ? 30 : 10));
    s.capacity = 1 + below(1000);
    // The + 1 lets a slice be exactly full: the count runs from 0 to the capacity inclusive.
    s.count = below(s.capacity + 1);
    s.fpr = 0.5 / static_cast<double>(1 + i);
    d.slices.push_back(std::move(s));
  }
  d.initial_capacity = 1 + below(1000);
  d.initial_fpr = one_in(3) ? 0.001 : 0.3;
  d.growth_ratio = 2.0;
  d.fpr_ratio = 0.5;
  d.seed = rng();
  return d;
}

CuckooFilterData random_cuckoo() {
  CuckooFilterData d;
  // The bucket count is a power of two: 1 to 512 as a rule, and up to 262,144 in one state out of
  // eight.
  d.num_buckets = uint64_t{1} << below(one_in(8) ? 19 : 10);
  d.buckets.resize(d.num_buckets);
  uint64_t used = 0;
  for (Bucket& b : d.buckets)
    for (uint16_t& fp : b.fingerprints)
      if (one_in(2)) {
        // Drawn from 1 to 65535, because 0 stands for an empty cell; `used` therefore equals the
        // number of nonzero fingerprints and can serve as the count.
        fp = static_cast<uint16_t>(1 + below(65535));
        ++used;
      }
  d.count = used;
  // Lies between the cells in use and four per bucket: one bucket with 3 cells used gets 3 or 4.
  // One state in four keeps the field's default instead.
  if (!one_in(4)) d.capacity = used + below(4 * d.num_buckets - used + 1);
  // An empty table together with a draw of 0 would leave a capacity of zero.
  if (d.capacity == 0) d.capacity = 1;
  d.seed = rng();
  return d;
}

CountMinSketchData random_sketch() {
  CountMinSketchData d;
  d.width = some_size(300, kPrefetchMinBytes / 8);
  d.depth = 1 + below(7);
  // The table has to be allocated before the loop, which fills it as one run of width * depth
  // cells.
  d.table = WordRows::zeroed(d.depth, d.width);
  for (uint64_t i = 0; i < d.width * d.depth; ++i)
    d.table.data()[i] = one_in(3) ? UINT64_MAX >> below(64) : below(5);
  d.count = rng();
  d.seed = rng();
  return d;
}

// ---- one class ------------------------------------------------------------

template <class F>
struct Class {
  // Ties a format to its state generator and two comparisons: a loaded state against a view, and a
  // view against a view. Plain function pointers let check_form and check_files work for every
  // format.
  const char* name;
  typename F::Data (*random)();
  void (*compare_loaded)(const typename F::State&, const typename F::View::Reads&, Compare);
  void (*compare_views)(const typename F::View::Reads&, const typename F::View::Reads&, Compare);
};

// `bytes` copied to offset `at` of a buffer that ends where they end.
struct Placed {
  // Owns the copy that `bytes` points into, so a view over `bytes` must not outlive this object.
  // new[] returns storage aligned for ordinary types, so `at` sets the alignment: 3 puts the form
  // three bytes past such a boundary.
  std::unique_ptr<unsigned char[]> buffer;
  std::string_view bytes;
  Placed(std::string_view from, size_t at) : buffer(new unsigned char[at + from.size()]) {
    std::memcpy(buffer.get() + at, from.data(), from.size());
    bytes = {reinterpret_cast<const char*>(buffer.get() + at), from.size()};
  }
};

// Returns the message of an Error, or nullopt when `fn` succeeds. An exception of another kind is
// not caught here or in main, and ends the program.
std::optional<std::string> failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// One binary form, valid or not, at one alignment: a verified view fails as
// the loader fails or reads what it reads; an unverified one reads what the
// loader reads whenever the loader accepts, and stays in bounds otherwise.
template <class F>
void check_form(const Class<F>& cls, std::string_view form, size_t at, const std::string& what) {
  using Reads = typename F::View::Reads;
  // Declared before the views so that it is destroyed after them; they read its buffer in place.
  const Placed placed(form, at);
  std::optional<typename F::State> loaded;
  const auto load_error = failure_of([&] { loaded.emplace(persist::from_bytes<F>(form)); });
  std::optional<Reads> verified;
  const auto view_error =
      failure_of([&] { verified.emplace(persist::in_place_record<F>(placed.bytes, true)); });
  const std::string where = what + " at alignment " + std::to_string(at);
  // Comparing the optionals covers both cases at once: only one side failing, and both failing
  // with different messages. Past this point a loaded state implies a verified view, which the
  // dereference of `verified` below relies on.
  if (load_error != view_error) {
    fail(std::string(cls.name) + " " + where + ": load says '" + load_error.value_or("ok") +
         "', view says '" + view_error.value_or("ok") + "'");
    return;
  }
  std::optional<Reads> unverified;
  const auto quick_error =
      failure_of([&] { unverified.emplace(persist::in_place_record<F>(placed.bytes, false)); });
  if (loaded) {
    ++read_alike;
    cls.compare_loaded(*loaded, *verified, Compare{cls.name, where});
    // Skipping verification may let more forms through, but must never turn away one the loader
    // accepts.
    if (quick_error) fail(std::string(cls.name) + " " + where + ": unverified view refused a valid form");
  } else {
    ++refused_alike;
  }
  if (unverified) {
    if (!loaded) ++read_unverified;
    read_everything<Reads>(*unverified, cls.compare_views);
  }
}

std::string payload_of(std::string_view form) { return std::string(form.substr(kEnvelopeHeaderSize)); }

// Damaged copies of a valid form.
template <class F>
std::vector<std::pair<std::string, std::string>> damaged(const std::string& form) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string payload = payload_of(form);
  // Builds a new envelope around a changed payload, so that its checksum fits the change.
  auto wrapped = [](const std::string& p) { return encode_envelope(F::kTag, F::kVersion, p).data; };
  // below() stays under the size, so at least one byte is lost, and the result may be empty.
  out.push_back({"cut short", form.substr(0, below(form.size()))});
  out.push_back({"one byte more", form + "x"});
  std::string flipped = form;
  // XOR with 1 to 255, never 0, so the byte is certain to change.
  flipped[kEnvelopeHeaderSize + below(payload.size())] ^= static_cast<char>(1 + below(255));
  out.push_back({"a byte changed", flipped});
  std::string header = form;
  header[below(kEnvelopeHeaderSize)] ^= static_cast<char>(1 << below(8));
  out.push_back({"a header bit changed", header});
  // With the checksum fixed up, the payload's own checks are reached.
  out.push_back({"payload cut short", wrapped(payload.substr(0, below(payload.size())))});
  out.push_back({"payload with extra bytes", wrapped(payload + "extra")});
  for (int i = 0; i < 3; ++i) {
    std::string p = payload;
    // Mostly the leading fields: counts and sizes.
    const size_t at = one_in(2) ? below(std::min<size_t>(p.size(), 40)) : below(p.size());
    // 0xFF drives a count or size field towards its upper end. The new byte may equal the old one
    // and leave the form valid; check_form copes, since it asks only that view and loader agree.
    p[at] = static_cast<char>(one_in(2) ? rng() : 0xFF);
    out.push_back({"payload byte changed", wrapped(p)});
    std::string tail = payload;
    // Flips one bit in the last 40 bytes, or anywhere in a shorter payload: with 10 bytes the
    // index runs from 9 down to 0.
    tail[tail.size() - 1 - below(std::min<size_t>(tail.size(), 40))] ^= static_cast<char>(1 << below(8));
    out.push_back({"payload tail bit changed", wrapped(tail)});
  }
  return out;
}

template <class F>
void check_class(const Class<F>& cls, int states) {
  for (int n = 0; n < states; ++n) {
    const std::string form = encode_record(F::kTag, F::kVersion, cls.random()).data;
    // Each state makes 20 calls of check_form: the valid form at all 8 alignments, then 12 damaged
    // forms at one random alignment each.
    for (size_t at = 0; at < 8; ++at) check_form(cls, form, at, "random state");
    for (const auto& [what, bad] : damaged<F>(form)) check_form(cls, bad, below(8), what);
  }
}

// ---- files ----------------------------------------------------------------

std::string temp_dir() {
  // A writable array, because mkdtemp replaces the X's in place; the return copies the finished
  // name into a string.
  char name[] = "/tmp/view_check.XXXXXX";
  if (::mkdtemp(name) == nullptr) std::abort();
  return name;
}

void write(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

template <class F>
void check_files(const Class<F>& cls, const std::string& dir) {
  // Every class reuses the same file names in the shared directory, which works because the
  // classes run one after another and each removes its files at the end.
  const std::string path = dir + "/state.vorp";
  const std::string form = encode_record(F::kTag, F::kVersion, cls.random()).data;
  write(path, form);
  for (bool verify : {true, false}) {
    auto view = persist::open_view<F>(path, verify);
    if (view.bytes() != form) fail(std::string(cls.name) + ": a view's bytes are not the file's");
    cls.compare_loaded(persist::load<F>(path), view, Compare{cls.name, "from a file"});
    // As loaded, which is not always the file's bytes: a record without a
    // CuckooFilter's optional capacity comes back with it filled in.
    if (persist::to_bytes<F>(persist::copy_of_view<F>(view)).data !=
        persist::to_bytes<F>(persist::load<F>(path)).data)
      fail(std::string(cls.name) + ": a view's copy differs from the loaded file");
    // Closing must also empty bytes(), so that no caller is left with a range into memory that is
    // no longer mapped.
    view.close();
    if (!view.closed() || !view.bytes().empty()) fail(std::string(cls.name) + ": a closed view still maps");
  }
  write(dir + "/empty.vorp", "");
  write(dir + "/cut.vorp", form.substr(0, form.size() / 2));
  // A complete envelope under a different tag, so the refusal does not depend on missing bytes or
  // a wrong checksum.
  write(dir + "/other.vorp", encode_envelope("VPXX", 1, "payload").data);
  for (const std::string& bad : {dir + "/missing.vorp", dir, dir + "/empty.vorp", dir + "/cut.vorp",
                                 dir + "/other.vorp", std::string("/dev/null")}) {
    // Unlike the damaged forms, which may turn out valid, each of these paths must be refused,
    // with the same message from the loader and from both kinds of view. A load that succeeds is
    // itself a failure.
    const auto load_error = failure_of([&] { persist::load<F>(bad); });
    for (bool verify : {true, false}) {
      const auto view_error = failure_of([&] { persist::open_view<F>(bad, verify); });
      if (!load_error || load_error != view_error)
        fail(std::string(cls.name) + " " + bad + ": load says '" + load_error.value_or("ok") +
             "', view says '" + view_error.value_or("ok") + "'");
    }
  }
  // main's rmdir succeeds only on an empty directory, so a file added above has to be listed here
  // as well.
  for (const char* name : {"/state.vorp", "/empty.vorp", "/cut.vorp", "/other.vorp"})
    std::remove((dir + name).c_str());
}

template <class F, class Fn>
Class<F> make(const char* name, typename F::Data (*random)(), Fn) {
  using Reads = typename F::View::Reads;
  // Only the type of the third argument is used: Fn{} makes a fresh one inside each lambda. The
  // lambdas thus capture nothing and can convert to the function pointers Class holds.
  return {name, random, [](const typename F::State& a, const Reads& b, Compare c) { Fn{}(a, b, c); },
          [](const Reads& a, const Reads& b, Compare c) { Fn{}(a, b, c); }};
}

// A function template has no single type to pass to `make`; a generic lambda has one, and its auto
// parameters let it serve both loaded against view and view against view.
#define READS(fn) [](const auto& a, const auto& b, Compare c) { fn(a, b, c); }

}  // namespace
}  // namespace vorp

int main() {
  using namespace vorp;
  const std::string dir = temp_dir();
  auto run = [&](const auto& cls, int states) {
    check_class(cls, states);
    check_files(cls, dir);
  };
  run(make<BloomFormat>("BloomFilter", random_bloom, READS(compare_bloom)), 60);
  run(make<CountingBloomFormat>("CountingBloomFilter", random_counting, READS(compare_counting)), 60);
  run(make<ScalableBloomFormat>("ScalableBloomFilter", random_scalable, READS(compare_scalable)), 60);
  run(make<CuckooFormat>("CuckooFilter", random_cuckoo, READS(compare_cuckoo)), 60);
  run(make<CountMinSketchFormat>("CountMinSketch", random_sketch, READS(compare_sketch)), 40);
  ::rmdir(dir.c_str());
  if (failures != 0) {
    std::printf("%d failures\n", failures);
    return 1;
  }
  // Reached only without failures, when each check_form call has added one to either of the first
  // two counts. With 280 states of 20 calls each, they sum to 5,600.
  std::printf(
      "views agree with loaded states: %d forms read alike, %d refused alike, %d damaged ones read unverified\n",
      read_alike, refused_alike, read_unverified);
  return 0;
}
