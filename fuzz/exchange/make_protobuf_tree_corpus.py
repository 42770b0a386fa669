#!/usr/bin/env python3
"""Writes the seed corpus of the protobuf tree fuzz target into corpus/protobuf_tree.

Every document is encoded by `protoc --encode` from the module's schema; the edge encodings
that text format cannot express (fields out of order, a singular field twice, unknown fields,
explicit defaults, non-minimal varints) are put together from encoded pieces. Each file starts
with the target's ids header: a count in the low two bits of the first byte, then that many ids
as signed bytes. Files named by their SHA-1 are inputs libFuzzer found; they are left alone.
"""
import pathlib
import struct
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
PROTO = ROOT / "src/exchange/proto"
OUT = HERE / "corpus/protobuf_tree"


def encode(message, text):
    """The text-format message encoded by protoc."""
    return subprocess.run(
        ["protoc", f"--encode=clientv3.{message}" if "." not in message else f"--encode={message}",
         f"-I{PROTO}", "-I/usr/include", "version.proto", "base.proto",
         "google/protobuf/struct.proto"],
        input=text.encode(), capture_output=True, check=True).stdout


def varint(value, width=0):
    """A varint, padded with continuation bytes to width bytes when width is given."""
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        low = value & 0x7F
        value >>= 7
        if value or len(out) + 1 < width:
            out.append(low | 0x80)
        else:
            out.append(low)
            return bytes(out)


def field(number, wire_type, payload):
    out = varint(number << 3 | wire_type)
    if wire_type == 2:
        out += varint(len(payload))
    return out + payload


def ids(*values):
    assert len(values) < 4
    return bytes([len(values)]) + bytes(v & 0xFF for v in values)


def document(*groups):
    return b"".join(field(3, 2, g) for g in groups)


def group(*parts):
    return b"".join(parts)


def sample(path):
    return encode("GetVersionData", (ROOT / path).read_text())


STRUCT = 'fields { key: "on" value { bool_value: true } }'
MODULE = encode("ModuleItem", f'id: 5 name: "five" effective_time: 1000 expire_time: 4102444800 '
                f'value {{ {STRUCT} }}')

SEEDS = {
    # Documents as the service writes them.
    "sample_60": ids(102) + sample("tools/sample/60/1.txtpb"),
    "sample_60_unnamed": ids() + sample("tools/sample/60/1.txtpb"),
    "sample_60_update": ids(102, 103) + sample("tools/sample/updates/60/3.txtpb"),
    "sample_128": ids(-55) + sample("tools/sample/128/1.txtpb"),
    "empty": ids(),
    "header_fields": ids() + encode("GetVersionData", 'ver: 7 ret_type: 2 md5: "abc" url: "u" '
                                    'diff_url: "d" diff_ver: 1 i18n_ver: 3 i18n_md5: "m" '
                                    'i18n_url: "i" i18n_diff_url: "j" diff_patch: "p"'),
    "nested_groups": ids(7) + encode("GetVersionData", """
        content { mg_id: 1 mg_name: "a"
          sub { mg_id: 2 sub { mg_id: 3 modules { id: 7 is_filtered: true expire_time: 4102444800 } } }
          sub { mg_id: -4 mg_value { fields { key: "g" value { null_value: NULL_VALUE } } } }
          modules { id: 8 effective_time: 1800000000 expire_time: 1900000000 }
          modules { id: 9 expire_time: 1 }
        }
        content { }"""),
    "values": ids() + encode("GetVersionData", r"""
        content { modules { id: 11 expire_time: 4102444800 value {
          fields { key: "nan" value { number_value: nan } }
          fields { key: "inf" value { number_value: inf } }
          fields { key: "-inf" value { number_value: -inf } }
          fields { key: "zero" value { number_value: -0 } }
          fields { key: "tiny" value { number_value: 4.9e-324 } }
          fields { key: "" value { string_value: "" } }
          fields { key: "text" value { string_value: "\342\202\254 \360\237\230\200" } }
          fields { key: "none" value { null_value: NULL_VALUE } }
          fields { key: "unset" value { } }
          fields { key: "list" value { list_value {
            values { number_value: 1 } values { list_value { values { struct_value { } } } }
            values { struct_value { fields { key: "in" value { list_value { } } } } }
            values { } } } }
          fields { key: "object" value { struct_value { fields { key: "x" value { bool_value: false } } } } }
        } } }"""),
    "negative_ids": ids(-5, -1) + encode("GetVersionData", """
        content { mg_id: -1 modules { id: -5 is_filtered: true expire_time: 4102444800 }
                  modules { id: -9223372036854775808 expire_time: 4102444800 }
                  modules { id: 9223372036854775807 expire_time: -1 effective_time: -9 } }"""),
    # Encodings the runtime takes that text format cannot write.
    "fields_out_of_order": ids() + document(
        encode("ModuleGroupItem", f'mg_value {{ {STRUCT} }}') +
        field(4, 2, encode("ModuleItem", f'value {{ {STRUCT} }}') +
              encode("ModuleItem", "expire_time: 4102444800") + encode("ModuleItem", 'name: "b"') +
              encode("ModuleItem", "id: 5")) +
        encode("ModuleGroupItem", 'mg_name: "g"') + encode("ModuleGroupItem", "mg_id: 3")),
    "singular_twice": ids() + encode("GetVersionData", "ver: 1") + encode("GetVersionData", "ver: 2") +
        document(encode("ModuleGroupItem", "mg_id: 1") + encode("ModuleGroupItem", 'mg_name: "x"') +
                 encode("ModuleGroupItem", "mg_id: 2") + encode("ModuleGroupItem", 'mg_name: "y"') +
                 field(4, 2, MODULE + encode("ModuleItem", 'id: 6 name: "six" is_filtered: true') +
                       encode("ModuleItem", "expire_time: 4102444800"))),
    "value_twice": ids() + document(field(4, 2, MODULE + encode("ModuleItem", f'value {{ {STRUCT} }}'))),
    "member_twice": ids() + document(field(4, 2, encode("ModuleItem", "id: 5") + field(5, 2,
        encode("google.protobuf.Struct", STRUCT) +
        encode("google.protobuf.Struct", 'fields { key: "on" value { number_value: 2 } }')))),
    "entry_value_first": ids() + document(field(4, 2, encode("ModuleItem", "id: 5") + field(5, 2,
        field(1, 2, field(2, 2, encode("google.protobuf.Value", "bool_value: true")) + field(1, 2, b"k")) +
        field(1, 2, field(1, 2, b"no value")) + field(1, 2, field(2, 2, b""))))),
    "unknown_fields": ids() + document(
        encode("ModuleGroupItem", "mg_id: 1") + field(9, 0, varint(1)) + field(10, 2, b"\x08\x01") +
        field(4, 2, MODULE + field(7, 5, b"\x01\x02\x03\x04") + field(8, 1, b"\0" * 8) +
              field(15, 2, varint(1) + varint(300) + varint(2)))) +
        field(16, 3, b"") + field(16, 4, b"") + field(9, 2, encode("I18nItem", 'placeholder: "p"')) +
        field(10, 2, encode("ModuleGroupItem", "mg_id: 4")),
    "wrong_wire_type": ids() + field(1, 2, b"7") + document(field(1, 2, b"x") + field(4, 2, MODULE)),
    "explicit_defaults": ids(0) + field(1, 0, varint(0)) + field(4, 2, b"") + document(
        field(1, 0, varint(0)) + field(2, 2, b"") + field(5, 2, b"") +
        field(4, 2, field(1, 0, varint(5)) + field(2, 2, b"") + field(3, 0, varint(0)) +
              field(4, 0, varint(4102444800)) + field(6, 0, varint(0)) + field(5, 2, b""))),
    "filtered_flag_two": ids(5) + document(field(4, 2, field(1, 0, varint(5)) + field(6, 0, varint(2)) +
                                                field(4, 0, varint(4102444800)))),
    "non_minimal_varints": ids() + document(
        field(1, 0, varint(3, 4)) + field(4, 2, field(1, 0, varint(5, 10)) +
                                          field(4, 0, varint(4102444800, 10)) + field(6, 0, varint(0, 3)))),
    # The runtime reads tags and lengths in five bytes at most and refuses longer ones.
    "tag_and_length_in_five_bytes": ids() + varint(0x1A, 5) + varint(2, 5) + field(1, 0, varint(5)),
    "tag_in_six_bytes": ids() + varint(0x1A, 6) + varint(2) + field(1, 0, varint(5)),
    "length_in_six_bytes": ids() + varint(0x1A) + varint(2, 6) + field(1, 0, varint(5)),
    "odd_numbers": ids() + document(field(4, 2, field(1, 0, varint(5)) + field(5, 2,
        field(1, 2, field(1, 2, b"nan bits") + field(2, 2, field(2, 1, struct.pack("<Q", 0x7FF0000000000123)))) +
        field(1, 2, field(1, 2, b"null 5") + field(2, 2, field(1, 0, varint(5)))) +
        field(1, 2, field(1, 2, b"bool 7") + field(2, 2, field(4, 0, varint(7)))))))
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.glob("*.bin"):
        old.unlink()
    for name, data in SEEDS.items():
        assert len(data) <= 4096, name
        (OUT / f"{name}.bin").write_bytes(data)
    print(f"wrote {len(SEEDS)} seeds to {OUT}", file=sys.stderr)


if __name__ == "__main__":
    main()
