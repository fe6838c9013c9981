// Checks of the shared codecs on field kinds no Python-visible class covers
// alone: defaults, optionals, nested records and vectors of them, fixed
// arrays, text, bools, doubles, i64, tables of rows kept in one block. Exit
// status 0 when every check holds.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sample_record.h"
#include "utils/envelope.h"
#include "utils/errors.h"
#include "utils/json_reader.h"
#include "utils/json_writer.h"
#include "utils/payload_codec.h"
#include "utils/word_rows.h"

using namespace vorp;
using sample::SampleData;

namespace {

// Runs the payload, envelope and JSON codecs over sample records and compares the results with
// bytes, text and error messages written out by hand. Each group of checks builds its own input,
// so the groups depend on no order among themselves. They share only this counter, which check and
// check_eq raise on a mismatch without stopping the run, and main turns it into the exit status.
// Records are compared through their encoded payload.
int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::printf("FAIL: %s\n", what.c_str());
  }
}

void check_eq(const std::string& got, const std::string& want, const std::string& what) {
  if (got != want) {
    ++failures;
    std::printf("FAIL: %s\n  got:  %s\n  want: %s\n", what.c_str(), got.c_str(), want.c_str());
  }
}

// Builds the expected integers without the codec: the n low bytes of v, lowest first, so
// le(0xBEEF, 2) is EF BE. n must not exceed 8, or the shift would pass the width of v.
std::string le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

template <class R>
std::string payload_of(const R& r) {
  // write_record gets a bare pointer and no length, so record_size must count exactly the bytes it
  // will write: too small a size would let it run past the string, too large a one would leave
  // zero bytes at the end.
  std::string out(payload::record_size(r), '\0');
  payload::write_record(r, out.data());
  return out;
}

// Gives the decoder's message, or "(no error)" when the whole record was read. Only DecodeError is
// caught, so a std::bad_alloc from an oversized reservation would end the test program instead of
// passing for a refusal.
template <class R>
std::string payload_error(std::string_view bytes) {
  try {
    payload::read_record<R>(bytes);
  } catch (const payload::DecodeError& e) {
    return e.what;
  }
  return "(no error)";
}

std::string json_error(std::string_view text) {
  try {
    record_from_json<SampleData>(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// One record that takes both sides of several choices: capacity is present and weight absent, one
// table row has a cell and the other none. The text mixes a two-byte character, characters JSON
// must escape and a slash, which needs no escape.
SampleData filled() {
  SampleData r;
  r.version = 3;
  r.buckets.push_back({{1, 2, 3, 4}});
  r.capacity = 9;
  r.entries.push_back({"\xc3\xa9\"\\\n\x01/", 5, std::nullopt});
  r.table = {{1}, {}};
  r.flag = true;
  r.delta = -2;
  r.ratio = 0.5;
  r.size = 7;
  r.small = 0xBEEF;
  r.bytes = {1, 2};
  return r;
}

const std::string kItem = "\xc3\xa9\"\\\n\x01/";

void payload_layout() {
  // Sequences and text carry an 8-byte count, but the four slots follow one another with none, as
  // their number is fixed. An optional is a tag byte, with the value after it only when the tag is
  // 1. The double is written as its bit pattern: 0x3FE0000000000000 is 0.5.
  const std::string want = le(3, 1) + le(1, 8) + le(1, 2) + le(2, 2) + le(3, 2) + le(4, 2) +  //
                           le(1, 1) + le(9, 8) +                                              //
                           le(1, 8) + le(kItem.size(), 8) + kItem + le(5, 8) + le(0, 1) +     //
                           le(2, 8) + le(1, 8) + le(1, 8) + le(0, 8) +                        //
                           le(1, 1) + le(static_cast<uint64_t>(-2), 8) +                      //
                           le(0x3FE0000000000000ULL, 8) + le(7, 8) + le(0xBEEF, 2) +          //
                           le(2, 8) + le(1, 1) + le(2, 1);
  check_eq(payload_of(filled()), want, "payload layout");
  // The reader stops after the last field and does not ask for the end of the input, so bytes
  // after the record are the caller's concern.
  const SampleData back = payload::read_record<SampleData>(want + "trailing");
  check_eq(payload_of(back), want, "payload round trip ignores trailing bytes");

  // Every shorter prefix has to fail, the empty one included, wherever it cuts: inside a number, a
  // count, a tag or the text.
  for (size_t cut = 0; cut < want.size(); ++cut) {
    check_eq(payload_error<SampleData>(want.substr(0, cut)), "io error: unexpected end of file",
             "cut at " + std::to_string(cut));
  }
  std::string bad = want;
  // Counted back from the end: 10 for bytes (a count of 8 and two cells), 2 for small, 8 each for
  // size, ratio and delta, then 1 for the flag itself. With 127 bytes in all, that is index 90. A
  // field added after flag moves it.
  bad[want.size() - 10 - 2 - 8 - 8 - 8 - 1] = 2;  // the flag
  check_eq(payload_error<SampleData>(bad), "invalid u8 while decoding bool, expected 0 or 1, found 2",
           "bool byte");
  bad = want;
  // Index 17 follows the version (1), the bucket count (8) and four slots of 2 bytes (8).
  bad[17] = 7;  // the capacity tag
  check_eq(payload_error<SampleData>(bad), "tag for enum is not valid, found 7", "option tag");
}

void forged_counts() {
  const std::string huge = le(UINT64_MAX, 8);
  // The 64 zero bytes are enough for eight whole buckets, so the decoder reads some before the
  // input ends. The count alone must not decide how much memory is reserved.
  check_eq(payload_error<SampleData>(le(3, 1) + huge + std::string(64, '\0')),
           "io error: unexpected end of file", "forged record count");
  check_eq(payload_error<SampleData>(le(3, 1) + le(0, 8) + le(0, 1) + le(1ULL << 60, 8)),
           "io error: unexpected end of file", "forged entry count");
  // The length is the first field of an Entry and nothing follows it. A bounds test that added it
  // to the position would wrap (8 + 2^64-1 gives 7) and let it through.
  check_eq(payload_error<sample::Entry>(huge), "io error: unexpected end of file", "forged text length");
  check_eq(payload_error<SampleData>(le(3, 1) + le(0, 8) + le(0, 1) + le(0, 8) + le(2, 8) + huge),
           "io error: unexpected end of file", "forged row length");
}

void utf8_errors() {
  // The index is where the faulty character starts, and the number of bytes is how much of it was
  // still well formed: E2 82 28 breaks at its third byte, so 2. Text that ends inside a character
  // is incomplete instead. C0 80 (overlong), ED A0 (a surrogate) and F4 90 (above U+10FFFF)
  // already fail at the second byte, so 1.
  const std::pair<std::string, std::string> cases[] = {
      {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\xe2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xe2\x28\xa1", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xe2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf0\x90\x28\x80", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xf0\x90\x80\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"x\xf0\x90\x80", "incomplete utf-8 byte sequence from index 1"},
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf5", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& [text, why] : cases) {
    // The count and the absent weight complete the entry, so the text is its only fault. They also
    // put more bytes behind a cut-off character, which must still be judged by the text's own
    // length.
    const std::string entry = le(text.size(), 8) + text + le(0, 8) + le(0, 1);
    check_eq(payload_error<sample::Entry>(entry), "string is not valid utf8: " + why, "utf8 " + why);
  }
  // Characters of two, three and four bytes, then the edges: U+FFFF, the last of three bytes, and
  // U+10FFFF, the last of all.
  const std::string ok = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf";
  check_eq(payload_error<sample::Entry>(le(ok.size(), 8) + ok + le(0, 8) + le(0, 1)), "(no error)",
           "valid utf8");
}

void envelope_helpers() {
  const SampleData r = filled();
  const Bytes bytes = encode_record("VPXX", 4, r);
  // The payload starts at byte 21 and runs to the end of the envelope, with nothing after it.
  check_eq(bytes.data.substr(21), payload_of(r), "envelope carries the payload");
  check_eq(payload_of(decode_record<SampleData>(bytes.data, "VPXX", 4)), payload_of(r), "decode_record");
  check_eq(encode_envelope("VPXX", 4, payload_of(r)).data, bytes.data, "encode_envelope agrees");
  try {
    // The envelope is well formed and its payload holds just the version byte, so the failure
    // comes from the record decoder. It must surface as an Error with the "Deserialization error:
    // " prefix, not as a bare DecodeError.
    decode_record<SampleData>(encode_envelope("VPXX", 4, "\x03").data, "VPXX", 4);
    check(false, "short payload accepted");
  } catch (const Error& e) {
    check_eq(e.what(), "Deserialization error: io error: unexpected end of file", "decode_record error");
  }
}

void json_layout() {
  // Keys come in the order of describe, and an absent optional is written as null, not left out.
  // An empty row stays on one line as [], while a filled one takes a line per cell.
  const std::string want =
      "{\n"
      "  \"version\": 3,\n"
      "  \"buckets\": [\n"
      "    {\n"
      "      \"slots\": [\n"
      "        1,\n"
      "        2,\n"
      "        3,\n"
      "        4\n"
      "      ]\n"
      "    }\n"
      "  ],\n"
      "  \"capacity\": 9,\n"
      "  \"entries\": [\n"
      "    {\n"
      "      \"item\": \"\xc3\xa9\\\"\\\\\\n\\u0001/\",\n"
      "      \"count\": 5,\n"
      "      \"weight\": null\n"
      "    }\n"
      "  ],\n"
      "  \"table\": [\n"
      "    [\n"
      "      1\n"
      "    ],\n"
      "    []\n"
      "  ],\n"
      "  \"flag\": true,\n"
      "  \"delta\": -2,\n"
      "  \"ratio\": 0.5,\n"
      "  \"size\": 7,\n"
      "  \"small\": 48879,\n"
      "  \"bytes\": [\n"
      "    1,\n"
      "    2\n"
      "  ]\n"
      "}";
  check_eq(record_to_json(filled()), want, "json layout");
  check_eq(payload_of(record_from_json<SampleData>(want)), payload_of(filled()), "json round trip");

  std::string escapes;
  json::append_string(escapes, std::string("\b\f\r\t\x1f\x7f", 6));
  check_eq(escapes, "\"\\b\\f\\r\\t\\u001f\x7f\"", "string escapes");
  // A whole number keeps its ".0", and 0.1 + 0.2 needs 17 digits to read back as the same double.
  // Infinity and NaN have no JSON number, so they become null.
  const std::pair<double, std::string> doubles[] = {{0.01, "0.01"},
                                                    {100.0, "100.0"},
                                                    {-0.0, "-0.0"},
                                                    {1e300, "1e+300"},
                                                    {0.1 + 0.2, "0.30000000000000004"},
                                                    {1.0 / 0.0, "null"},
                                                    {0.0 / 0.0, "null"}};
  for (const auto& [v, text] : doubles) {
    std::string out;
    json::append_double(out, v);
    check_eq(out, text, "double " + text);
    // A null cannot make the trip back: ratio is not optional, and its reader refuses null.
    if (text != "null") {
      // The record needs its other fields to be accepted; only version and capacity may be
      // missing. As -0.0 == 0.0, the sign is checked by the text comparison above, not here.
      check(record_from_json<SampleData>("{\"ratio\": " + out +
                                         ",\"buckets\":[],\"entries\":[],\"table\":[],\"flag\":false,"
                                         "\"delta\":0,\"size\":0,\"small\":0,\"bytes\":[]}")
                    .ratio == v,
            "double reads back " + text);
    }
  }
}

void json_defaults_and_optionals() {
  const std::string rest =
      "\"buckets\":[[[1,2,3,4]]],\"entries\":[[\"a\",1,2.5]],\"table\":[],\"flag\":false,"
      "\"delta\":-9223372036854775808,\"ratio\":3,\"size\":0,\"small\":0,\"bytes\":[]";
  SampleData r = record_from_json<SampleData>("{" + rest + "}");
  // The default is the 0 given in describe, not the 3 that the member is initialized with.
  check(r.version == 0 && !r.capacity, "missing version takes its default, missing optional is absent");
  check(r.buckets.size() == 1 && r.buckets[0].slots[3] == 4, "nested record in array form");
  check(r.entries.size() == 1 && r.entries[0].weight == 2.5, "entry in array form");
  check(r.delta == INT64_MIN && r.ratio == 3.0, "i64 minimum, integer as f64");
  r = record_from_json<SampleData>("{\"capacity\":null,\"version\":7," + rest + "}");
  check(r.version == 7 && !r.capacity, "null optional");
  r = record_from_json<SampleData>("{\"capacity\":0," + rest + "}");
  // Zero is a value: the optional must hold it, not turn empty.
  check(r.capacity == 0u, "present optional");
  // The array form takes the default only for a missing version.
  const std::string tail = "[],false,0,0,0,0,[]]";
  // Elements are matched to fields by position, in the order of describe, so null has to hold the
  // place of capacity.
  r = record_from_json<SampleData>("[5,[],null,[]," + tail);
  check(r.version == 5 && !r.capacity, "array form with null optional");
}

void json_errors() {
  const std::string head = "{\"buckets\":[{\"slots\":";
  // A missing version counts as an element filled by its default, so "[]" fails at buckets with
  // length 1, just as "[3]" does. Columns count from 1: in {"flag":1} the digit is at column 9. A
  // bad value is reported as soon as it is read, before missing fields are looked for, so most
  // cases can leave the other fields out. For "{}" the first field with neither a default nor an
  // optional type is named.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "invalid length 1, expected struct SampleData with 11 elements at line 1 column 2"},
      {"[3]", "invalid length 1, expected struct SampleData with 11 elements at line 1 column 3"},
      {"[3,[]]", "invalid length 2, expected struct SampleData with 11 elements at line 1 column 6"},
      {"[3,[],null,[],[],false,0,0,0,0]",
       "invalid length 10, expected struct SampleData with 11 elements at line 1 column 31"},
      {head + "[1,2]}]}", "invalid length 2, expected an array of length 4 at line 1 column 26"},
      {head + "[1,2,3,4,5]}]}", "trailing characters at line 1 column 31"},
      {head + "[1,2,3,4,]}]}", "trailing comma at line 1 column 31"},
      {head + "{}}]}", "invalid type: map, expected an array of length 4 at line 1 column 21"},
      {head + "[1,2,3,-4]}]}", "invalid value: integer `-4`, expected u16 at line 1 column 30"},
      {"{\"buckets\":[{}]}", "missing field `slots` at line 1 column 14"},
      {"{\"buckets\":[7]}", "invalid type: integer `7`, expected struct Slots at line 1 column 13"},
      {"{\"small\":70000}", "invalid value: integer `70000`, expected u16 at line 1 column 14"},
      {"{\"version\":300}", "invalid value: integer `300`, expected u8 at line 1 column 14"},
      {"{\"version\":1,\"version\":2}", "duplicate field `version` at line 1 column 22"},
      {"{\"capacity\":\"9\"}", "invalid type: string \"9\", expected u64 at line 1 column 15"},
      {"{\"delta\":9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      {"{\"delta\":1.0}", "invalid type: floating point `1.0`, expected i64 at line 1 column 12"},
      {"{\"flag\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {"{\"flag\":tru}", "expected ident at line 1 column 12"},
      {"{\"ratio\":null}", "invalid type: null, expected f64 at line 1 column 13"},
      {"{\"ratio\":\"1\"}", "invalid type: string \"1\", expected f64 at line 1 column 12"},
      {"{\"ratio\":1e999}", "number out of range at line 1 column 14"},
      {"{\"size\":-1}", "invalid value: integer `-1`, expected usize at line 1 column 10"},
      {"{\"entries\":[{\"item\":1}]}", "invalid type: integer `1`, expected a string at line 1 column 21"},
      {"{\"entries\":[{\"item\":\"a\"}]}", "missing field `count` at line 1 column 24"},
      {"{\"entries\":[[\"a\",1]]}",
       "invalid length 2, expected struct Entry with 3 elements at line 1 column 19"},
      {"{\"table\":[[1],2]}", "invalid type: integer `2`, expected a sequence at line 1 column 15"},
      {"{\"bytes\":[256]}", "invalid value: integer `256`, expected u8 at line 1 column 13"},
      {"{}", "missing field `buckets` at line 1 column 2"},
  };
  for (const auto& [text, want] : cases) {
    check_eq(json_error(text), "Deserialization error: " + want, text);
  }
}

// A table kept as one block of rows must read and write exactly as the
// vector of vectors it stands for.
template <class Table>
struct TableOnly {
  static constexpr const char* kName = "TableOnly";
  Table table;
  template <class V>
  void describe(V& v) {
    // One describe serves both tables, so the type of the field alone selects how it is coded.
    v.field("table", table);
  }
};
using BlockTable = TableOnly<WordRows>;
using NestedTable = TableOnly<std::vector<std::vector<uint64_t>>>;

void word_rows() {
  const NestedTable nested{{{1, 2, 3}, {4, 5, 6}}};
  const std::string bytes = payload_of(nested);
  const BlockTable block = payload::read_record<BlockTable>(bytes);
  check(block.table.rows() == 2 && block.table.width() == 3 && !block.table.ragged(),
        "rows read as one block");
  // Row 1 starts at word 1 * 3, so its cell 2 is word 5 of the block, the last one.
  check(block.table.row(1)[2] == 6, "row cells in order");
  check_eq(payload_of(block), bytes, "block payload equals nested payload");
  check_eq(record_to_json(block), record_to_json(nested), "block JSON equals nested JSON");
  const std::string text = "{\"table\":[[1,2,3],[4,5,6]]}";
  check_eq(payload_of(record_from_json<BlockTable>(text)), bytes, "block from JSON");

  // The second row makes the table ragged. The third has the first one's width again but does not
  // undo that, and it is still counted, hence three rows.
  const BlockTable ragged = payload::read_record<BlockTable>(payload_of(NestedTable{{{1, 2}, {3}, {4, 5}}}));
  check(ragged.table.ragged() && ragged.table.rows() == 3, "unequal rows read as ragged");
  check(record_from_json<BlockTable>("{\"table\":[[1],[]]}").table.ragged(),
        "unequal JSON rows read as ragged");
  // The first row sets the width to 0 and the second matches it: two rows, no cells.
  check(!record_from_json<BlockTable>("{\"table\":[[],[]]}").table.ragged(), "empty rows are equal rows");

  // Forged counts: no reservation beyond what the payload holds.
  check_eq(payload_error<BlockTable>(le(1ULL << 60, 8) + le(2, 8) + le(1, 8) + le(2, 8)),
           "io error: unexpected end of file", "forged row count after a whole row");
  // The length has to be held against the input before append_row sees it, since that would try to
  // make room for the whole row.
  check_eq(payload_error<BlockTable>(le(2, 8) + le(UINT64_MAX, 8)), "io error: unexpected end of file",
           "forged row length");
  // The second row claims two words and only one is left. For a ragged table append_row returns
  // nullptr and the words are skipped, but skipping must still notice the end of the input.
  check_eq(payload_error<BlockTable>(le(3, 8) + le(1, 8) + le(7, 8) + le(2, 8) + le(7, 8)),
           "io error: unexpected end of file", "rows after a ragged one are still read");
}

}  // namespace

int main() {
  payload_layout();
  forged_counts();
  utf8_errors();
  envelope_helpers();
  json_layout();
  json_defaults_and_optionals();
  json_errors();
  word_rows();
  if (failures == 0) std::printf("all record codec checks passed\n");
  // Any number of failures gives status 1. A codec exception that no check catches leaves main and
  // ends the program abnormally.
  return failures == 0 ? 0 : 1;
}
