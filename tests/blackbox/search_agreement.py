"""The table of queries that the editor's own search and the disk search must read alike
(web/src/search/searchAgreement.json): each pattern's matches in one text with LF, with CRLF and
with mixed line breaks (LF, CRLF and a lone CR in turn), and each replacement's text, as the disk
search gives them.

    python3 search_agreement.py --write   rewrites the table from the disk search (build/quorlix-invoke)

test_search.py checks that the disk search still gives what the table says; the page's Vitest
(searchAgreement.test.ts) checks that the editor's search gives it too."""
import json
import os
import sys
import tempfile

from harness import Invoke

TABLE = os.path.join(os.path.dirname(__file__), "..", "..", "web", "src", "search", "searchAgreement.json")

# ASCII punctuation, each after a back reference in the table.
PUNCTUATION = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"

TEXT = ("foo bar, foobar; (foo)\tFOO\n"
        "Café naïve résumé — «quoted» ¿qué?\n"
        "Ελληνικά σοφός ΣΟΦΟΣ; Кириллица ёж ЁЖ\n"
        "漢字とひらがな。カタカナ、한국어\n"
        "emoji 😀👍🏽 x😀y 🇫🇷\n"
        "C: C:\\Users\\x a_b 42 ٣ ½ Ⅻ\n"
        "tabs\there\t nbsp\u00a0there\u202fthin\u3000ideo\n"
        "sym $+<=>^`|~ ¢£¥ § © ® ° ± × ÷ µ\n"
        "ctl \u0001\u007f ſ K ǅ ß ẞ İı\n"
        "<b>html</b> <i>x</i> " + " ".join("oo" + c for c in PUNCTUATION) + "\n"
        "𝐀x 😀b 𠀀z 🇫🇷! é😀\n"
        "\n"
        "last line foo\n")

POSIX = "alpha digit alnum word space blank upper lower punct cntrl xdigit print graph ascii".split()
CATEGORIES = "C Cc Cf Cn Co Cs L Ll Lm Lo Lt Lu M Mc Me Mn N Nd Nl No P Pc Pd Pe Pf Pi Po Ps S Sc Sk Sm So Z Zl Zp Zs".split()
BINARY = ("ASCII ASCII_Hex_Digit Alphabetic Bidi_Control Bidi_Mirrored Case_Ignorable Cased Changes_When_Casefolded "
          "Changes_When_Casemapped Changes_When_Lowercased Changes_When_NFKC_Casefolded Changes_When_Titlecased "
          "Changes_When_Uppercased Dash Default_Ignorable_Code_Point Deprecated Diacritic Emoji Emoji_Component "
          "Emoji_Modifier Emoji_Modifier_Base Emoji_Presentation Extended_Pictographic Extender Grapheme_Base Grapheme_Extend "
          "Hex_Digit IDS_Binary_Operator IDS_Trinary_Operator ID_Continue ID_Start Ideographic Join_Control "
          "Logical_Order_Exception Lowercase Math Noncharacter_Code_Point Pattern_Syntax Pattern_White_Space Quotation_Mark "
          "Radical Regional_Indicator Sentence_Terminal Soft_Dotted Terminal_Punctuation Unified_Ideograph Uppercase "
          "Variation_Selector White_Space XID_Continue XID_Start").split()
SCRIPTS = ("Arabic Armenian Bengali Bopomofo Braille Cherokee Common Coptic Cyrillic Devanagari Ethiopic Georgian Greek "
           "Gujarati Gurmukhi Han Hangul Hebrew Hiragana Inherited Kannada Katakana Khmer Lao Latin Malayalam "
           "Myanmar Ogham Oriya Runic Sinhala Syriac Tamil Telugu Thaana Thai Tibetan Yi Unknown").split()
SHORT = "Grek Latn Cyrl Hani Hira Kana Zyyy Zinh Hang Arab AHex Alpha EPres ExtPict Ideo Lower Upper space WSpace".split()


def patterns():
    rows = []
    add = lambda p, **o: rows.append({"pattern": p, **o})
    for name in POSIX:
        for form in (f"[[:{name}:]]+", f"[[:^{name}:]]+", f"[^[:{name}:]]+", f"[[:{name}:]x]"):
            add(form)
    for e in "dDwWsShHvVRN":
        add(f"\\{e}+")
        add(f"\\{e}")
    for c in CATEGORIES:
        add(f"\\p{{{c}}}+")
        add(f"\\P{{{c}}}+")
    for p in ["\\pL+", "\\PL+", "\\p{^L}+", "\\P{^Lu}+", "\\p{L&}+", "\\p{Lc}", "\\p{Any}", "\\p{Any}+", "\\p{ lu }", "\\p{l_u}"]:
        add(p)
    for s in SCRIPTS:
        add(f"\\p{{{s}}}+")
    for s in ["Han", "Hiragana", "Katakana", "Common", "Greek", "Latin", "Inherited"]:
        for key in ("sc", "scx", "Script", "Script_Extensions"):
            add(f"\\p{{{key}{'=' if len(key) > 3 else ':'}{s}}}+")
        add(f"\\P{{{s}}}+")
    for b in BINARY:
        add(f"\\p{{{b}}}+")
    for b in SHORT:
        add(f"\\p{{{b}}}+")
    for x in ["Xan", "Xwd", "Xsp", "Xps", "Xuc"]:
        add(f"\\p{{{x}}}+")
        add(f"\\P{{{x}}}+")
    for p in ["\\p{Emoji}", "\\p{Extended_Pictographic}", "\\p{bc=L}", "\\p{Bidi_Class:AN}", "\\p{Letter}", "\\p{Nonsense}",
              "\\p{sc:Nonsense}", "\\p{gc=L}"]:
        add(p)
    for p in ["\\A", "\\Afoo", "\\A\\w+", "\\z", "\\Z", "foo\\Z", "foo\\n\\Z", "foo\\z", "\\b", "\\B", "\\bfoo\\b", "\\Bo",
              "[[:<:]]foo", "foo[[:>:]]", "[[:<:]]\\w", "\\w[[:>:]]", "\\Gfoo", "\\G\\w", "\\G.", "a\\Gb", "\\Gfoo|bar",
              ".", ".+", ".*", "\\N+", "x*", "o*", "(?=o)", "(?<=o)", "(?<![\\s\\S])", "\\b\\w", "😀", "\\x{1F600}", "[😀-😂]+",
              "。", "[。、]", "\\p{Han}+。", "\\x{a0}", "\\u00a0", "\\t", "\\e", "\\a", "\\f", "\\cA", "\\x01", "\\x7f",
              "\\0", "\\01", "\\o{101}", "\\N{U+263A}"]:
        add(p)
    for p in ["(a)|\\1b", "(o)\\1", "(\\w)\\1", "(?<x>o)\\k<x>", "(?P<y>o)(?P=y)", "(o)?\\1x", "(x)?o\\1", "(?:(o)|f)\\1",
              "(\\p{L})\\1", "\\1(a)", "(a)\\2?", "(o)\\g{-1}", "(o)\\g1", "(o)\\g{1}"]:
        add(p)
    # Zero-width constructs beside characters outside the Basic Multilingual Plane (two UTF-16 units).
    for p in ["\\A.", "\\A\\S+", "(?<![\\s\\S])\\S", "\\b\\w", "\\w\\b", "\\B\\w", "\\B\\W", "\\bx", "\\bz", "\\bb",
              "[[:<:]]\\w", "\\w[[:>:]]", "\\G\\S", "(?<=\\p{So})\\S", "(?<=\\p{So}).", "(?<=\\S)\\s", "(?<!\\w)\\w",
              "(?<=[😀👍])\\S", "(?<=\\p{L})x", "(?<=[^a-z])b", "(?<=\\p{Han})z", "(?<=😀)", "(?<=\\x{1F600}).", "(?<=[\\s\\S])!",
              "(?<=\\p{Lu})x", "(?<!\\p{L})x", "(?<=\\w\\W)\\w", "(?<=\\W)\\w", "(?<=[^\\w\\s])\\w", "(?<=\\p{Extended_Pictographic})\\S"]:
        add(p)
        add(p, caseSensitive=False)
    # Back references of every shape, each followed by each punctuation character (and escaped, where
    # the character has a meaning of its own).
    for ref in ["\\1", "\\g1", "\\g{1}", "\\g{-1}", "\\k<n>", "\\k{n}", "\\k'n'", "(?P=n)"]:
        for c in PUNCTUATION:
            add("(?<n>o)" + ref + c)
            if ref in ("\\1", "\\k<n>") and c in ".*+?()[]{}|^$\\":
                add("(?<n>o)" + ref + "\\" + c)
    for p in ["<(\\w+)>.*?</\\1>", "<(\\w+)>[^<]*</\\1>", "(\\w+)>.*?</\\1", "<(?P<t>\\w+)>.*?</(?P=t)>", "<(\\w)>.*?</\\g{-1}>"]:
        add(p)
        add(p, caseSensitive=False)
    # Line anchors: at each line's start and end, a CRLF or a lone CR being one line break.
    for p in ["^", "$", "^$", "$|^", "^|$", "^.", ".$", "^\\w+", "\\w+$", "^\\s*$", "^ *$", "\\s$", "(?<=^)f", "$\\n",
              "$\\r", "\\r$", "^\\n", "^\\r", "^(?=\\S)", "(?<=\\S)$", "^[^\\n]*$", "\\v$", "[\\s\\S]$", "^\\p{L}",
              "o$", "^l.*", "^.*$", "\\sb", "\\s(?=e)", "\\R^", "$\\R", "^\\R", ".\\Z", "\\Z|^", "\\A^", "$\\z"]:
        add(p)
    for p in ["^F", "O$", "^[a-z]"]:
        add(p, caseSensitive=False)
    for p in ["\\s+", "\\s", "[^a]+", "[^\\w]+", "\\P{L}+", "\\p{Common}+", "[\\s\\S]{3}", "\\n", "\\r\\n", "\\r", ".\\n", "\\R",
              "\\R+", "foo\\R", "\\v+", "\\V+", "[\\n\\r]+", "[\\x00-\\x1f]+", "\\W+", "\\D+", "\\S+", "[[:space:]]+\\w",
              "o\\s+\\S", "\\n\\w+", "[\\r]", "[^\\r\\n]+", "\\H+", "\\p{Cc}", "[[:cntrl:]]", "\\P{Ll}+", "\\X"]:
        add(p)
    for p in ["[a-z]+", "[A-Z]+", "[à-ÿ]+", "[α-ω]+", "[а-я]+", "[ぁ-ゖ]+", "[\\x{4e00}-\\x{9fff}]+", "[^\\x00-\\x7f]+",
              "[\\w&&[^_]]", "[]a]", "[^]a]+", "[\\]\\\\-]+", "[\\w-]+", "[a\\-z]+", "[\\d.]+", "[\\p{L}\\d]+", "[^\\p{L}\\s]+",
              "[\\P{L}a]+", "[\\W\\d]+", "[^\\W_]+", "[\\s\\p{P}]+", "[[:alpha:][:digit:]]+", "[[:^alpha:][:space:]]+",
              "[$+<=>^`|~]+", "\\$\\+\\<\\=\\>\\^\\`\\|\\~", "[\\^]", "[-a]", "[a-]", "foo|bar", "(?:foo)+", "fo{2}",
              "fo{1,}", "o{,2}", "x{", "{foo", "\\Qfoo\\E+", "\\Q$+\\E", "(?#c)foo", "foo(?=bar)", "(?<=\\()foo",
              "(?<!o)o", "(?!f)o+", "a++", "(?>a+)", "(?i)foo", "foo\\K", "(a|b(?1))", "[[:foo:]]", "(", "[a", "a{2,1}",
              "\\", "*a", "(?<=a+)b", "\\C", "é", "e\\x{301}", "[éè]", "ſ", "ß", "µ"]:
        add(p)
    # Case does not count.
    for p in ["foo", "FOO", "σοφος", "ΣΟΦΟΣ", "ёж", "k", "K", "s", "ß", "ẞ", "µ", "μ", "[a-z]+", "[A-Z]+", "[^a-z]+", "[k]",
              "[ſ]", "[α-ω]+", "\\p{Lu}+", "\\p{Ll}+", "\\p{Lt}", "\\p{L&}+", "[[:upper:]]+", "[[:lower:]]+", "[[:ascii:]]+",
              "[[:xdigit:]]+", "\\p{Greek}+", "\\p{Latin}+", "\\p{Common}+", "\\p{Xuc}+", "\\w+", "[^[:upper:]]+",
              "(o)\\1", "(f)o\\1?", "(\\w)\\1", "(?<c>[a-z])\\k<c>", "(\\p{Lu})\\1", "(o)\\1|[[:ascii:]]", "(o)\\1|\\p{Ll}",
              "\\x{212a}", "\\Qfoo\\E", "[\\x{3c3}]", "ΣΟΦΟΣ\\b", "é", "É"]:
        add(p, caseSensitive=False)
    # Literal text, and whole words.
    for p in ["C:", "C:\\Users", "\\n", "a.b", "$+<", "(foo)", "foo", "[x]", "\\", "^`|"]:
        add(p, isRegex=False)
        add(p, isRegex=False, wholeWord=True)
    for p in ["😀", "x😀y", "FOO", "σοφός", "ſ", "k", "é", "—", "42", "a_b", " "]:
        add(p, isRegex=False, wholeWord=True)
        add(p, isRegex=False, caseSensitive=False, wholeWord=True)
    for p in ["fo+", "\\w+", "C:", "😀", "\\p{Han}+", ".", "\\s", "o*", ""]:
        add(p, wholeWord=True)
    return [r for r in rows if r["pattern"]]


def replacements():
    rows = []
    add = lambda p, r, **o: rows.append({"pattern": p, "replacement": r, **o})
    for r in ["$1\\n", "\\t$1", "\\\\", "$$", "${1}x", "$0$0", "\\n", "\\x", "\\\\n", "$2", "$", "[$0]", "\\$1",
              "$1\\\\", "\\r\\n", "$1\\", "${1", "${}", "$a", "$01", "\\\\\\t", "€$1€"]:
        add("(foo)", r)
    for p, r in [("(?<w>\\w+)", "<${w}>"), ("\\s", "_"), ("\\r", ""), ("\\r", "R"), ("\\n", "|"), ("\\r\\n", " "),
                 ("\\R", "¶"), ("o*", "-"), ("\\b", "|"), ("(a)|b", "[$1]"), ("x*", "-"), ("\\p{Han}", "X"), ("\\s+", " "),
                 ("(\\w)\\1", "$1"), ("(?<=o)", "^"), ("\\n(?=l)", "\\n\\n"), ("[\\r\\n]+", "\\n"),
                 ("\\Gfoo", "F"), ("\\A", ">"), ("\\Z", "<"), ("$", ";"), ("^", "> "), ("^$", "-"),
                 ("\\s+$", ""), ("^(\\w+)", "[$1]"), (".$", "!")]:
        add(p, r)
    for p, r in [("foo", "$1\\n"), ("(foo)", "\\t"), ("😀", ":)"), ("C:", "D:\\\\")]:
        add(p, r, isRegex=False)
    add("FOO", "bar", isRegex=False, caseSensitive=False)
    add("foo", "X", isRegex=False, wholeWord=True)
    add("σοφος", "Σ", caseSensitive=False)
    return rows


def options(row):
    return {"isRegex": row.get("isRegex", True), "caseSensitive": row.get("caseSensitive", True), "wholeWord": row.get("wholeWord", False)}


def crlf(text):
    return text.replace("\n", "\r\n")


def mixed(text):
    """The lines end in turn with LF, CRLF and a lone CR (the last line with LF)."""
    lines = text.split("\n")
    ends = ["\n", "\r\n", "\r"]
    return "".join(line + ends[i % 3] for i, line in enumerate(lines[:-2])) + lines[-2] + "\n"


def utf16(text):
    return len(text.encode("utf-16-le")) // 2


def disk_matches(q, path, text, row):
    """The matches as UTF-16 offsets [start, end) of the text, or the refusal."""
    status, reply = q.call("search_file", {"path": path, "query": row["pattern"], "options": options(row), "startOffset": 0,
                                           "maxMatches": 100000})
    if status != "ok":
        return {"refused": reply}
    starts = [0]
    for i, c in enumerate(text):
        if c == "\n":
            starts.append(utf16(text[:i + 1]))
    return [[starts[m["line"]] + m["column"], starts[m["line"]] + m["column"] + m["lenUtf16"]] for m in reply["matches"]]


def disk_replace(q, text, row):
    status, reply = q.call("replace_in_buffer", {"content": text, "query": row["pattern"], "options": options(row),
                                                 "replacement": row["replacement"], "startAt": 0, "replaceAll": True})
    return reply["content"] if status == "ok" else {"refused": reply}


def compute(q, workdir):
    texts = {"lf": TEXT, "crlf": crlf(TEXT), "mixed": mixed(TEXT)}
    paths = {}
    for name, text in texts.items():
        paths[name] = os.path.join(workdir, f"{name}.txt")
        with open(paths[name], "wb") as f:
            f.write(text.encode())
    # The mixed text as the page gets it: its main line ending and the lines whose break differs.
    read = q.ok("read_document", {"path": paths["mixed"]})
    out = {"texts": texts, "mixedRead": {k: read[k] for k in ("lineEnding", "otherLineEndings")}, "patterns": [], "replacements": []}
    for row in patterns():
        found = {name: disk_matches(q, paths[name], text, row) for name, text in texts.items()}
        out["patterns"].append({**row, **found})
    for row in replacements():
        out["replacements"].append({**row, **{name: disk_replace(q, text, row) for name, text in texts.items()}})
    return out


if __name__ == "__main__" and "--write" in sys.argv:
    with tempfile.TemporaryDirectory() as d, Invoke() as q:
        table = compute(q, d)
    with open(TABLE, "w", encoding="utf-8") as f:
        # One row a line.
        f.write('{"texts": ' + json.dumps(table["texts"], ensure_ascii=False) + ',\n')
        f.write('"mixedRead": ' + json.dumps(table["mixedRead"]) + ',\n"patterns": [\n')
        f.write(",\n".join(json.dumps(r, ensure_ascii=False) for r in table["patterns"]))
        f.write('\n],\n"replacements": [\n')
        f.write(",\n".join(json.dumps(r, ensure_ascii=False) for r in table["replacements"]))
        f.write("\n]}\n")
    print(len(table["patterns"]), "patterns,", len(table["replacements"]), "replacements")
