#!/usr/bin/env python3
"""Writes the compatibility corpus: state blocks that together exercise every rule of the
restore (values of every form, foreign children, references, binary attributes, frames).
Run once when a rule is added; the blocks are committed, and what each gives is in
previous-release.tsv (see scripts/state-compat-expectations.sh)."""
import pathlib
import struct

DECLARATION = '<?xml version="1.0" encoding="UTF-8"?> '
FRESH = ('<PARAM id="channel" value="0.0"/><PARAM id="drive" value="0.0"/><PARAM id="mix" value="100.0"/>'
         '<PARAM id="noise" value="0.0"/><PARAM id="output" value="0.0"/><PARAM id="oversample" value="0.0"/>'
         '<PARAM id="type" value="0.0"/>')


def framed(text: bytes, declared=None, tail=b"\0") -> bytes:
    length = len(text) if declared is None else declared
    return b"VC2!" + struct.pack("<i", length) + text + tail


def state(children: str, root="PARAMETERS", declaration=DECLARATION, attributes="") -> bytes:
    return f"{declaration}<{root}{attributes}>{children}</{root}>".encode()


def param(identifier: str, value: str) -> str:
    return f'<PARAM id="{identifier}" value="{value}"/>'


def nested(levels: int) -> str:
    return "<a>" * levels + "</a>" * levels


BLOCKS = {
    # What the plug-in writes
    "fresh": framed(state(FRESH)),
    "saved-settings": framed(state(param("channel", "17.0") + param("drive", "6.5") + param("mix", "80.0")
                                   + param("noise", "12.5") + param("output", "-3.25") + param("oversample", "2.0")
                                   + param("type", "2.0"))),
    "grouped": framed(state(param("channel", "17.0") + param("drive", "6.5") + param("mix", "80.0")
                            + param("noise", "12.5") + param("output", "-3.25") + param("oversample", "2.0")
                            + param("type", "2.0"), attributes=' group="3"')),
    "aligned-mix": framed(state(param("channel", "4.0") + param("drive", "3.0") + param("mix", "50.0")
                                + param("noise", "0.0") + param("output", "-1.5") + param("oversample", "4.0")
                                + param("type", "1.0"), attributes=' alignedMix="1"')),
    # Values of every form
    "value-forms": framed(state(param("drive", " 7.5") + param("output", "-3e0") + param("noise", "1.25E1")
                                + param("mix", "50abc") + param("type", "2.6") + param("channel", "40")
                                + param("oversample", "1e9"))),
    "value-not-numbers": framed(state(param("drive", "loud") + param("noise", "nan") + param("output", "-inf")
                                      + param("mix", "") + '<PARAM id="type"/>')),
    "value-long-exponents": framed(state(param("drive", "5e99999999") + param("noise", "3.5e-99999999")
                                         + param("output", "-2E+99999999999"))),
    "value-exponents-beyond-double": framed(state(param("drive", "5e400") + param("noise", "5e-400")
                                                  + param("output", "-5e400"))),
    "value-zero-long-exponent": framed(state(param("drive", "0e99999999") + param("output", "-0e99999999"))),
    "value-zero-exponent-400": framed(state(param("drive", "0e400") + param("output", "-0e400"))),
    "value-exponent-without-number": framed(state(param("drive", "e99999999") + param("output", "-.e99999999"))),
    "value-with-references": framed(state(param("drive", "&#53;") + param("mix", "&#x34;2"))),
    "some-parameters-only": framed(state(param("drive", "9"))),
    "lower-case-root": framed(state(param("drive", "4"), root="parameters")),
    "other-root": framed(state(param("drive", "4"), root="PRESET")),
    # Foreign children and attributes
    "foreign-children": framed(state(param("drive", "2") + '<NOTE value="nan"/><PARAM id="unknown" value="e99999999"/>'
                                     '<PARAM value="1e99999999"/><PARAM id="Drive" value="NaN"/>')),
    "foreign-text": framed(state(param("drive", "2") + '<NOTE a="&lt;&amp;&gt;&quot;&apos;" b="caf\u00e9 \u20ac \U0001f39b">'
                                 'text<![CDATA[<x>]]><!-- c --><Q deep="1"/></NOTE>')),
    "foreign-references": framed(state(param("drive", "2") + '<NOTE a="&#65;&#x1F39B;&#9;&#10;&#13;"/>')),
    "raw-white-space-in-a-tag": framed(state(param("drive", "2") + '<NOTE a="x\ty"\n  b="1"/>')),
    "name-beyond-ascii": framed(state(param("drive", "2") + '<NOTE caf\u00e9="1"/>')),
    "binary-attribute-whole": framed(state(param("drive", "2") + '<NOTE base64:blob="5.AHv.+CH"/>')),
    "binary-attribute-empty": framed(state(param("drive", "2") + '<NOTE base64:blob="0."/>')),
    "binary-attribute-without-size": framed(state(param("drive", "2") + '<NOTE base64:blob="YmF8"/>')),
    "binary-attribute-short": framed(state(param("drive", "2") + '<NOTE base64:blob="10.AAAA"/>')),
    "binary-attribute-long": framed(state(param("drive", "2") + '<NOTE base64:blob="1.AAAAAAAA"/>')),
    # References that XML forbids but JUCE's writer writes
    "control-references": framed(state(param("drive", "&#12;5") + '<NOTE a="x&#1;y&#x1F;z"/>')),
    "non-character-references": framed(state(param("drive", "2") + '<NOTE a="&#65534;&#xFFFF;"/>')),
    "reference-of-nine-digits": framed(state(param("drive", "&#000000053;"))),
    "reference-to-nothing": framed(state(param("drive", "2") + '<NOTE a="&#0;"/>')),
    # Texts that are not well-formed XML
    "raw-control-character": framed(state(param("drive", "\x0c5"))),
    "duplicate-attribute": framed(state('<PARAM id="drive" value="5" value="7"/>')),
    "comment-holding-two-dashes": framed(state(param("drive", "2") + "<!-- a -- b -->")),
    "declaration-after-space": framed(state(param("drive", "2"), declaration=" " + DECLARATION)),
    "declaration-twice": framed(state(param("drive", "2"), declaration=DECLARATION + DECLARATION)),
    "declaration-malformed": framed(state(param("drive", "2"), declaration='<?xml version="1.0" encoding=?> ')),
    "declaration-upper-case": framed(state(param("drive", "2"), declaration='<?XML version="1.0"?> ')),
    "byte-order-mark": framed(b"\xef\xbb\xbf" + state(param("drive", "5"))),
    "levels-64": framed(state(param("drive", "2") + nested(63))),
    "levels-65-innermost-empty": framed(state(param("drive", "2") + "<a>" * 63 + "<b/>" + "</a>" * 63)),
    "levels-65": framed(state(param("drive", "2") + nested(64))),
    "document-type": framed(b'<!DOCTYPE PARAMETERS [<!ENTITY a "x">]>' + state(param("drive", "2"), declaration="")),
    "instruction-inside-root": framed(state(param("drive", "2") + "<?pi x?>")),
    "instruction-before-root": framed(state(param("drive", "2"), declaration=DECLARATION + "<?pi x?>")),
    "broken-utf-8": framed(state(param("drive", "2")) .replace(b"drive", b"dr\xc3ve")),
    "unterminated-document": framed(state(param("drive", "2"))[:-5]),
    # Frames
    "length-past-the-end": framed(state(param("drive", "2")), declared=100000),
    "length-short-of-the-text": framed(state(param("drive", "2")), declared=40),
    "zero-byte-inside-the-text": framed(state(param("drive", "2")) + b"\0garbage"),
    "no-closing-zero": framed(state(param("drive", "2")), tail=b""),
    "bytes-after-the-block": framed(state(param("drive", "2"))) + b"JUCEPrivateData\0",
    "zero-length": framed(state(param("drive", "2")), declared=0),
    "negative-length": framed(state(param("drive", "2")), declared=-5),
    "wrong-magic": b"VC3!" + framed(state(param("drive", "2")))[4:],
    "header-only": framed(b"", tail=b""),
}


def main() -> None:
    folder = pathlib.Path(__file__).resolve().parent / "blocks"
    folder.mkdir(exist_ok=True)
    for old in folder.glob("*.state"):
        old.unlink()
    for name, block in BLOCKS.items():
        (folder / f"{name}.state").write_bytes(block)


if __name__ == "__main__":
    main()
