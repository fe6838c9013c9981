"""The JSON reader's error texts and positions, through BloomFilter.from_json.

Positions: line is 1-based; column counts the characters consumed on that
line (a multi-byte character counts once).
Errors found by peeking at a byte count that byte; errors about a value
are reported after the value was read; errors about a whole object or array
(missing, duplicate, too few) after its closing bracket.
"""
import json
import pathlib
import re
import sys
import unicodedata

import pytest

import _vorp

BF = _vorp.BloomFilter
HEAD = '{"bits":[0,0],'  # 14 bytes: the next key starts at column 15
VALID = HEAD + '"num_bits":100,"num_hashes":2,"count":0,"seed":7}'


def error_of(text):
    with pytest.raises(ValueError) as e:
        BF.from_json(text)
    prefix = "Deserialization error: "
    assert str(e.value).startswith(prefix)
    return str(e.value)[len(prefix):]


CASES = [
    # ---- the top-level value
    ("", "EOF while parsing a value at line 1 column 0"),
    ("  \n ", "EOF while parsing a value at line 2 column 1"),
    ("5", "invalid type: integer `5`, expected struct BloomFilterData at line 1 column 1"),
    ("-12", "invalid type: integer `-12`, expected struct BloomFilterData at line 1 column 3"),
    ("1.5e1", "invalid type: floating point `15.0`, expected struct BloomFilterData at line 1 column 5"),
    ('"x"', 'invalid type: string "x", expected struct BloomFilterData at line 1 column 3'),
    ("null", "invalid type: null, expected struct BloomFilterData at line 1 column 4"),
    ("false", "invalid type: boolean `false`, expected struct BloomFilterData at line 1 column 5"),
    ("184467370951e4001616", "number out of range at line 1 column 20"),
    ("-1e-400", "invalid type: floating point `-0.0`, expected struct BloomFilterData at line 1 column 7"),
    ("nul", "EOF while parsing a value at line 1 column 3"),
    ("nulx", "expected ident at line 1 column 4"),
    ("x", "expected value at line 1 column 1"),
    (VALID + " x", f"trailing characters at line 1 column {len(VALID) + 2}"),
    (VALID + "{}", f"trailing characters at line 1 column {len(VALID) + 1}"),
    # ---- object form
    ("{}", "missing field `bits` at line 1 column 2"),
    ("{\n}", "missing field `bits` at line 2 column 1"),
    (HEAD[:-1] + "}", "missing field `num_bits` at line 1 column 14"),
    ('{"seed":1,"seed":2}', "duplicate field `seed` at line 1 column 16"),
    ('{"bits":[],"bits"', "duplicate field `bits` at line 1 column 17"),
    ('{"bits":[0,0],}', "trailing comma at line 1 column 15"),
    ('{"bits":[0,0] "num_bits":1}', "expected `,` or `}` at line 1 column 15"),
    ('{"bits" [0,0]}', "expected `:` at line 1 column 9"),
    ('{"bits"', "EOF while parsing an object at line 1 column 7"),
    ("{bits:1}", "key must be a string at line 1 column 2"),
    ('{"bits":[0,0],7:1}', "key must be a string at line 1 column 15"),
    ('{"bits":[0,0]', "EOF while parsing an object at line 1 column 13"),
    ('{"bits":[0,0],', "EOF while parsing a value at line 1 column 14"),
    # ---- array form
    ("[]", "invalid length 0, expected struct BloomFilterData with 5 elements at line 1 column 2"),
    ("[[0,0],100]", "invalid length 2, expected struct BloomFilterData with 5 elements at line 1 column 11"),
    ("[[0,0],100,2,0,7,8]", "trailing characters at line 1 column 18"),
    ("[[0,0],100,2,0,7,]", "trailing comma at line 1 column 18"),
    ("[[0,0],100,2,0,7", "EOF while parsing a list at line 1 column 16"),
    ("[[0,0] 100]", "expected `,` or `]` at line 1 column 8"),
    ("[,]", "expected value at line 1 column 2"),
    # ---- sequences of words
    ('{"bits":[0 0]}', "expected `,` or `]` at line 1 column 12"),
    ('{"bits":[0,]}', "trailing comma at line 1 column 12"),
    ('{"bits":[0,', "EOF while parsing a value at line 1 column 11"),
    ('{"bits":[0', "EOF while parsing a list at line 1 column 10"),
    ('{"bits":{}}', "invalid type: map, expected a sequence at line 1 column 8"),
    ('{"bits":null}', "invalid type: null, expected a sequence at line 1 column 12"),
    ('{"bits":"a\\"b\\n"}', 'invalid type: string "a\\"b\\n", expected a sequence at line 1 column 16'),
    ('{"bits":[[]]}', "invalid type: sequence, expected u64 at line 1 column 9"),
    ('{"bits":[-1]}', "invalid value: integer `-1`, expected u64 at line 1 column 11"),
    ('{"bits":[1.5]}', "invalid type: floating point `1.5`, expected u64 at line 1 column 12"),
    ('{"bits":[true]}', "invalid type: boolean `true`, expected u64 at line 1 column 13"),
    # ---- scalar fields: sizes say usize, the probe count u32, the seed u64
    (HEAD + '"num_bits":1.5}', "invalid type: floating point `1.5`, expected usize at line 1 column 28"),
    (HEAD + '"num_bits":1e2}', "invalid type: floating point `100.0`, expected usize at line 1 column 28"),
    (HEAD + '"num_bits":1e20}',
     "invalid type: floating point `100000000000000000000.0`, expected usize at line 1 column 29"),
    (HEAD + '"num_bits":1E-7}', "invalid type: floating point `0.0000001`, expected usize at line 1 column 29"),
    (HEAD + '"num_bits":-0}', "invalid type: floating point `-0.0`, expected usize at line 1 column 27"),
    (HEAD + '"num_bits":-1}', "invalid value: integer `-1`, expected usize at line 1 column 27"),
    (HEAD + '"count":18446744073709551616}',
     "invalid type: floating point `18446744073709552000.0`, expected usize at line 1 column 42"),
    (HEAD + '"seed":-9223372036854775808}',
     "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 41"),
    (HEAD + '"seed":-9223372036854775809}',
     "invalid type: floating point `-9223372036854776000.0`, expected u64 at line 1 column 41"),
    (HEAD + '"num_hashes":4294967296}', "invalid value: integer `4294967296`, expected u32 at line 1 column 37"),
    (HEAD + '"num_hashes":"2"}', 'invalid type: string "2", expected u32 at line 1 column 30'),
    (HEAD + '"num_hashes":[2]}', "invalid type: sequence, expected u32 at line 1 column 27"),
    (HEAD + '"num_hashes":}', "expected value at line 1 column 28"),
    # ---- number syntax
    (HEAD + '"seed":01}', "invalid number at line 1 column 23"),
    (HEAD + '"seed":1.}', "invalid number at line 1 column 24"),
    (HEAD + '"seed":1.', "EOF while parsing a value at line 1 column 23"),
    (HEAD + '"seed":-}', "invalid number at line 1 column 23"),
    (HEAD + '"seed":-', "EOF while parsing a value at line 1 column 22"),
    (HEAD + '"seed":1e}', "invalid number at line 1 column 24"),
    (HEAD + '"seed":1e+', "EOF while parsing a value at line 1 column 24"),
    (HEAD + '"seed":+1}', "expected value at line 1 column 22"),
    (HEAD + '"seed":1e400}', "number out of range at line 1 column 26"),
    (HEAD + '"seed":-1e400}', "number out of range at line 1 column 27"),
    (HEAD + '"seed":1e99999999999}', "number out of range at line 1 column 33"),
    (HEAD + '"seed":1e-400}', "invalid type: floating point `0.0`, expected u64 at line 1 column 27"),
    (HEAD + '"seed":0e99999999999}', "invalid type: floating point `0.0`, expected u64 at line 1 column 34"),
    # ---- strings in keys and values
    ('{"bits":"a\x01"}', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"),
    ('{"bits":"a\nb"}', "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"),
    ('{"bits":"ab', "EOF while parsing a string at line 1 column 11"),
    ('{"bi\\qts":1}', "invalid escape at line 1 column 6"),
    ('{"\\u00zz":1}', "invalid escape at line 1 column 8"),
    ('{"\\u00', "EOF while parsing a string at line 1 column 6"),
    ('{"\\', "EOF while parsing a string at line 1 column 3"),
    ('{"\\udc00":1}', "lone leading surrogate in hex escape at line 1 column 8"),
    ('{"\\ud800\\u0041":1}', "lone leading surrogate in hex escape at line 1 column 14"),
    ('{"x\\ud800":1}', "unexpected end of hex escape at line 1 column 10"),
    ('{"x\\ud800\\n":1}', "unexpected end of hex escape at line 1 column 11"),
    ('{"x\\ud800', "EOF while parsing a string at line 1 column 9"),
    ('{"bits":"\\u00e9\\ud83d\\ude00\\/\\t"}',
     'invalid type: string "é😀/\\t", expected a sequence at line 1 column 32'),
    ('{"bits":"\\u0001\\u007f"}', 'invalid type: string "\\u{1}\\u{7f}", expected a sequence at line 1 column 22'),
    # ---- characters, not bytes, before the error
    ('{"bits":"é😀中"}', 'invalid type: string "é😀中", expected a sequence at line 1 column 13'),
    ('{"é":1,\n "ß€": x}', "expected value at line 2 column 8"),
    # ---- unknown keys: any well-formed value is skipped, syntax still checked
    ('{"x":[1,]}', "expected value at line 1 column 9"),
    ('{"x":{"a":1,}}', "key must be a string at line 1 column 13"),
    ('{"x":{"a" 1}}', "expected `:` at line 1 column 11"),
    ('{"x":[1 2]}', "expected `,` or `]` at line 1 column 9"),
    ('{"x":{"a":1 "b":2}}', "expected `,` or `}` at line 1 column 13"),
    ('{"x":[', "EOF while parsing a list at line 1 column 6"),
    ('{"x":{', "EOF while parsing an object at line 1 column 6"),
    ('{"x":tru}', "expected ident at line 1 column 9"),
    ('{"x":01}', "invalid number at line 1 column 7"),
    ('{"x":1.}', "invalid number at line 1 column 8"),
    ('{"x":-}', "invalid number at line 1 column 7"),
    ('{"x":"\\q"}', "invalid escape at line 1 column 8"),
    ('{"x":"a\x01"}', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"),
    # ---- positions on later lines
    ('{\n  "bits": [0, 0],\n  "num_bits": x\n}', "expected value at line 3 column 15"),
    ('{\r\n"bits":\r\n[0,\n\n 0], "num_bits": 1,\n"num_hashes": 1}', "missing field `count` at line 6 column 16"),
]


@pytest.mark.parametrize("text, message", CASES)
def test_reader_error(text, message):
    assert error_of(text) == message


def test_nesting_limit_counts_every_level():
    # the record object is one level; a skipped value may nest 126 more
    ok = '{"x":' + "[" * 126 + "]" * 126 + "," + VALID[1:]
    assert BF.from_json(ok).num_bits == 100
    deep = '{"x":' + "[" * 127 + "]" * 127 + "}"
    assert error_of(deep) == "recursion limit exceeded at line 1 column 132"
    objects = '{"x":' + '{"a":' * 200
    assert error_of(objects) == "recursion limit exceeded at line 1 column 636"


def test_unknown_values_may_hold_anything_well_formed():
    extra = '"x": [{"a": [null, true, false, -0.5e-3, "\\ud800", {}], "b": {}}, [], 1e999],'
    assert BF.from_json("{" + extra + VALID[1:]).num_bits == 100


# ---- the other records: integer type names and record lengths

def _set(document, path, value):
    *inner, last = path
    for key in inner:
        document = document[key]
    document[last] = value


@pytest.mark.parametrize("make, path, type_name", [
    # only fields that are sizes say usize; every other 64-bit count is u64
    (lambda: _vorp.BloomFilter(num_bits=64), ["num_bits"], "usize"),
    (lambda: _vorp.BloomFilter(num_bits=64), ["count"], "usize"),
    (lambda: _vorp.HyperLogLog(precision=4), ["count"], "usize"),
    (lambda: _vorp.BloomFilter(num_bits=64), ["seed"], "u64"),
    (lambda: _vorp.CountingBloomFilter(num_counters=8), ["num_counters"], "u64"),
    (lambda: _vorp.CountingBloomFilter(num_counters=8), ["count"], "u64"),
    (lambda: _vorp.ScalableBloomFilter(initial_capacity=10), ["initial_capacity"], "u64"),
    (lambda: _vorp.ScalableBloomFilter(initial_capacity=10), ["slices", 0, "num_bits"], "u64"),
    (lambda: _vorp.ScalableBloomFilter(initial_capacity=10), ["slices", 0, "count"], "u64"),
    (lambda: _vorp.ScalableBloomFilter(initial_capacity=10), ["slices", 0, "capacity"], "u64"),
])
def test_integer_fields_name_their_type(make, path, type_name):
    instance = make()
    document = json.loads(instance.to_json())
    _set(document, path, 1.5)
    with pytest.raises(ValueError, match=rf"^Deserialization error: invalid type: floating point `1\.5`, "
                                         rf"expected {type_name} at line 1 column \d+$"):
        type(instance).from_json(json.dumps(document, separators=(",", ":")))


def test_counting_filter_count_is_u64():
    with pytest.raises(ValueError) as e:
        _vorp.CountingBloomFilter.from_json(
            '{"counters":[0,1,2],"num_counters":3,"num_hashes":2,"count":1.5,"seed":0}')
    assert str(e.value) == ("Deserialization error: invalid type: floating point `1.5`, expected u64 "
                            "at line 1 column 63")


def test_one_field_record_says_element():
    text = '{"buckets":[[]],"num_buckets":1,"capacity":1,"count":0,"seed":0}'
    with pytest.raises(ValueError) as e:
        _vorp.CuckooFilter.from_json(text)
    assert str(e.value) == ("Deserialization error: invalid length 0, expected struct Bucket with 1 element "
                            "at line 1 column 14")


# ---- strings in error texts: the debug form

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "scripts"))
import gen_debug_escapes  # noqa: E402


def debug_form_of(value):
    """The debug form the reader gives a string value in its error text."""
    text = '{"bits":' + json.dumps(value, ensure_ascii=False) + "}"
    message = error_of(text)
    assert message.startswith("invalid type: string ")
    shown, _, _ = message[len("invalid type: string "):].rpartition(", expected a sequence at line 1 column ")
    return shown


@pytest.mark.parametrize("value, shown", [
    ('tab\t cr\r lf\n back\\ quote" nul\0 \'', '"tab\\t cr\\r lf\\n back\\\\ quote\\" nul\\0 \'"'),
    ("\x01\x1f\x7f\x85", '"\\u{1}\\u{1f}\\u{7f}\\u{85}"'),        # Cc
    ("\xad\u200b\ufeff\U000e0001", '"\\u{ad}\\u{200b}\\u{feff}\\u{e0001}"'),  # Cf
    ("a\u2028b\u2029c", '"a\\u{2028}b\\u{2029}c"'),                # Zl, Zp
    (" \xa0\u3000\u2009", '" \\u{a0}\\u{3000}\\u{2009}"'),          # Zs other than the space
    ("\ue000\U000f0000\U0010fffd", '"\\u{e000}\\u{f0000}\\u{10fffd}"'),  # Co
    ("\u0378\U0001fffe\U0010ffff", '"\\u{378}\\u{1fffe}\\u{10ffff}"'),  # Cn
    ("e\u0301 \u20dd \u200c \uff9e \u09be", '"e\\u{301} \\u{20dd} \\u{200c} \\u{ff9e} \\u{9be}"'),  # extenders
    ("é😀中文ß ∑ ‰ ﷽ \u0903", '"é😀中文ß ∑ ‰ ﷽ \u0903"'),  # printable, with a spacing mark
    ("\ufffd/'", '"\ufffd/\'"'),
])
def test_strings_in_messages_use_the_debug_form(value, shown):
    assert debug_form_of(value) == shown


def _table_version():
    header = (ROOT / "src" / "utils" / "debug_escape_table.h").read_text()
    return header, re.search(r"from Unicode (\S+);", header).group(1)


def test_escape_table_matches_this_python_for_every_code_point():
    header, version = _table_version()
    if version != unicodedata.unidata_version:
        pytest.skip(f"table is from Unicode {version}, this Python has {unicodedata.unidata_version}")
    assert header == gen_debug_escapes.render(gen_debug_escapes.escaped_ranges())
    special = {"\t": "\\t", "\r": "\\r", "\n": "\\n", "\\": "\\\\", '"': '\\"', "\0": "\\0"}
    code_points = [cp for cp in range(0x110000) if not 0xD800 <= cp <= 0xDFFF]
    for start in range(0, len(code_points), 0x40000):
        chunk = "".join(map(chr, code_points[start:start + 0x40000]))
        expected = "".join(special.get(c) or (f"\\u{{{ord(c):x}}}" if gen_debug_escapes.escaped(ord(c)) else c)
                           for c in chunk)
        assert debug_form_of(chunk) == '"' + expected + '"'
