#!/usr/bin/env python3
"""Makes the manual pages, the English --help texts and the bash completion
from the page sources in man/ (one NAME.page a program), so that each
option's text is written once.

    gen_pages.py page --version V --man OUT.1 --header OUT.h PAGE
    gen_pages.py completion --out FILE PAGE...

A page source, line by line:
    # ...               a comment (at the start of a line)
    name: PROGRAM       the program (first lines, before any section)
    summary: TEXT       the one line of the NAME section
    section: N          the manual's section (default 1; 7 for an overview, with no --help)
    files: EXT...       the extensions that operands complete to (optional)
    == TITLE            a section; "== TITLE [help]" also goes into --help
    * TERM              an item (an option, a key, a variable, an exit code)
        TEXT            its description: indented by four blanks
      TEXT              an example line, shown as it stands: two blanks
    TEXT                a paragraph; a blank line ends it
In any text, `code` is set in bold and <NAME> (a capital first) in italics;
--help shows both plainly. Terms that begin with "-" are the options that
the completion offers; after "=", a|b|c are its words and <DIR> or <FILE>
complete names. A page with a COMMANDS section is a program whose first
argument is one of its items; the SYNOPSIS lines that begin with a command
give that command's options. Sections outside --help may hold other
characters (UTF-8): the manual page gets them as groff's \[uXXXX], so that it
needs no preprocessor; --help stays ASCII.
"""

import argparse
import re
import sys
import textwrap

HELP_WIDTH = 79
TERM_COLUMN = 22  # where an item's text starts in --help


class Page:
    def __init__(self, path):
        self.path = path
        self.name = None
        self.summary = None
        self.files = None
        self.section = "1"
        self.sections = []  # [title, in_help, blocks]; a block: (kind, data)


def fail(path, number, message):
    sys.exit(f"{path}:{number}: {message}")


def parse(path):
    page = Page(path)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = None
    paragraph = None  # the lines of the paragraph being read
    item = None       # [term, paragraphs]
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            continue
        if blocks is None and line.startswith(("name:", "summary:", "files:", "section:")):
            key, _, value = line.partition(":")
            setattr(page, key, value.strip())
            continue
        if line.startswith("== "):
            title = line[3:].strip()
            in_help = title.endswith("[help]")
            title = title.removesuffix("[help]").strip()
            blocks = []
            page.sections.append([title, in_help, blocks])
            paragraph = item = None
            continue
        if not line.strip():
            paragraph = None
            if item is not None:
                item[1].append([])
            continue
        if blocks is None:
            fail(path, number, "text before the first section")
        if line.startswith("* "):
            item = [line[2:].strip(), [[]]]
            blocks.append(("item", item))
            paragraph = None
        elif line.startswith("    ") and item is not None:
            item[1][-1].append(line.strip())
        elif line.startswith("  ") and not line.startswith("   "):
            item = paragraph = None
            if blocks and blocks[-1][0] == "example":
                blocks[-1][1].append(line[2:])
            else:
                blocks.append(("example", [line[2:]]))
        elif not line.startswith(" "):
            item = None
            if paragraph is None:
                paragraph = []
                blocks.append(("text", paragraph))
            paragraph.append(line.strip())
        else:
            fail(path, number, "indent by two blanks (an example) or four (an item's text)")
    if not page.name or not page.summary:
        fail(path, 1, "a page needs name: and summary:")
    for _, _, blocks in page.sections:
        for kind, data in blocks:
            if kind == "item":
                data[1] = [p for p in data[1] if p]
    return page


# --- roff

CODE = re.compile(r"`([^`]*)`")
PLACEHOLDER = re.compile(r"<([A-Z][A-Za-z0-9_.:-]*)>")


def roff_escape(text):
    text = text.replace("\\", "\\e")
    return "".join(c if ord(c) < 128 else f"\\[u{ord(c):04X}]" for c in text)


def roff_inline(text):
    def code(piece):
        inner = roff_escape(piece).replace("-", "\\-")
        inner = PLACEHOLDER.sub(lambda p: "\\fI" + p.group(1) + "\\fB", inner)
        return "\\fB" + inner + "\\fR"

    pieces = CODE.split(text)
    out = []
    for k, piece in enumerate(pieces):
        if k % 2:
            out.append(code(piece))
        else:
            piece = roff_escape(piece)
            out.append(PLACEHOLDER.sub(lambda p: "\\fI" + p.group(1) + "\\fR", piece))
    return "".join(out)


def roff_line(text):
    line = roff_inline(text)
    return "\\&" + line if line.startswith((".", "'")) else line


def roff_term(term):
    return roff_line("`" + term + "`" if term.startswith("-") else term)


def man_page(page, version):
    out = [
        f'.\\" Generated from {page.path} by tools/gen_pages.py: edit that file.',
        f'.TH {page.name.upper()} {page.section} "" "tevo {version}" '
        f'"{"User Commands" if page.section == "1" else "Miscellaneous Information Manual"}"',
        ".nh",
        ".ad l",
        ".SH NAME",
        f"{roff_escape(page.name)} \\- {roff_escape(page.summary)}",
    ]
    for title, _, blocks in page.sections:
        out.append(f".SH {title}")
        previous = None
        for kind, data in blocks:
            if kind == "text":
                if previous is not None:
                    out.append(".PP")
                out.extend(roff_line(l) for l in data)
            elif kind == "example":
                out += [".PP", ".RS 4", ".nf"]
                out.extend(roff_line(l) if l else "" for l in data)
                out += [".fi", ".RE"]
            else:
                term, paragraphs = data
                out += [".TP", roff_term(term)]
                for k, p in enumerate(paragraphs):
                    if k:
                        out.append(".IP")
                    out.extend(roff_line(l) for l in p)
            previous = kind
    return "\n".join(out) + "\n"


# --- help text

def plain(text):
    return PLACEHOLDER.sub(r"\1", CODE.sub(r"\1", text))


def help_text(page):
    out = []
    for title, in_help, blocks in page.sections:
        if not in_help:
            continue
        out.append("")
        out.append(title[0] + title[1:].lower() + ":")
        for kind, data in blocks:
            if kind == "text":
                out += textwrap.wrap(plain(" ".join(data)), HELP_WIDTH, initial_indent="  ",
                                     subsequent_indent="  ", break_on_hyphens=False)
            elif kind == "example":
                out.extend("    " + plain(l) for l in data)
            else:
                term, paragraphs = data
                term = "  " + plain(term)
                text = " ".join(plain(" ".join(p)) for p in paragraphs)
                lines = textwrap.wrap(text, HELP_WIDTH - TERM_COLUMN, break_on_hyphens=False)
                if len(term) + 2 > TERM_COLUMN:
                    out.append(term)
                else:
                    out.append(term.ljust(TERM_COLUMN) + lines.pop(0))
                out.extend(" " * TERM_COLUMN + l for l in lines)
    out.append("")
    out.append(f"The manual: man {page.name}")
    text = "\n".join(out) + "\n"
    if not text.isascii():
        sys.exit(f"{page.path}: a [help] section holds a character that is not ASCII")
    return text


def usage_text(page):
    """The SYNOPSIS lines as a "Usage:" text."""
    lines = [plain(l) for title, _, blocks in page.sections if title == "SYNOPSIS"
             for kind, data in blocks if kind == "example" for l in data]
    return "".join(("Usage: " if k == 0 else "       ") + l + "\n" for k, l in enumerate(lines))


def option_terms(page):
    """Every option of the page: (spelling, value form or None, whether the
    value may be left out: --terminal[=MODE])."""
    for _, _, blocks in page.sections:
        for kind, data in blocks:
            if kind != "item" or not data[0].startswith("-"):
                continue
            for spelling in data[0].split(", "):
                optional = "[=" in spelling
                if optional:
                    name, _, value = spelling.partition("[=")
                    value, equals = value.removesuffix("]"), "="
                else:
                    name, equals, value = spelling.partition("=")
                name = re.sub(r"[\[<].*", "", name)
                if name not in ("-", "--"):
                    yield name, value if equals else None, optional


def value_words(value):
    """The words a value form a|b|c stands for; base[:a|b] is base alone or
    with one of its suffixes. None for a form of another kind."""
    if "<" in value or "|" not in value:
        return None
    suffixed = re.fullmatch(r"([^\[]+)\[(\W)([^\]]+)\]", value)
    if suffixed:
        base, mark, rest = suffixed.groups()
        return [base] + [base + mark + w for w in rest.split("|")]
    return value.split("|")


def c_string(text):
    body = text.replace("\\", "\\\\").replace('"', '\\"')
    lines = body.split("\n")
    parts = [f'"{l}\\n"' for l in lines[:-1]]
    if lines[-1]:
        parts.append(f'"{lines[-1]}"')
    return "\n    ".join(parts) if parts else '""'


def header(page):
    space = page.name.replace("-", "_") + "_page"
    longs = sorted({n for n, _, _ in option_terms(page) if n.startswith("--")})
    names = ", ".join(f'"{n}"' for n in longs)
    return (f"// Generated from {page.path} by tools/gen_pages.py: edit that file.\n"
            "#pragma once\n\n"
            f"namespace {space} {{\n\n"
            "// The SYNOPSIS as a usage text.\n"
            f"inline constexpr char kUsage[] =\n    {c_string(usage_text(page))};\n\n"
            "// The English part of --help.\n"
            f"inline constexpr char kHelpText[] =\n    {c_string(help_text(page))};\n\n"
            "// Every long option the page documents.\n"
            f"inline constexpr const char* kLongOptions[] = {{{names}}};\n\n"
            f"}}  // namespace {space}\n")


# --- bash completion

def commands(page):
    """A program with commands: each command with its options' words, from the
    COMMANDS items and the SYNOPSIS lines that begin with that command. The
    words of a SYNOPSIS line of the program alone come under ""."""
    found = {plain(data[0]): [] for title, _, blocks in page.sections if title == "COMMANDS"
             for kind, data in blocks if kind == "item"}
    if not found:
        return None
    found[""] = []
    for title, _, blocks in page.sections:
        for kind, data in blocks:
            if title != "SYNOPSIS" or kind != "example":
                continue
            for line in data:
                spans = CODE.findall(line)
                words = spans[0].split()[1:] if spans else []
                command = words[0] if words else ""
                if command in found:
                    found[command] += [s.partition("=")[0] + ("=" if "=" in s else "")
                                       for s in spans[1:] if s.startswith("-")]
    return found


def completion(pages):
    out = ["# bash completion for " + ", ".join(p.name for p in pages) + ".",
           "# Generated from man/*.page by tools/gen_pages.py: edit those files.", ""]
    for page in pages:
        function = "_" + page.name.replace("-", "_")
        files = "compgen -f"
        if page.files:
            # Directories and the page's kinds of file, any case; any file
            # when no name is of such a kind.
            files = function + "_files"
            patterns = "|".join("*." + e.lower() for e in page.files.split())
            out += [f"{files}() {{",
                    "    local f",
                    '    for f in $(compgen -f "$@"); do',
                    '        case "${f,,}" in',
                    f"            {patterns}) echo \"$f\" ;;",
                    '            *) [[ -d "$f" ]] && echo "$f" ;;',
                    "        esac",
                    '    done | grep . || compgen -f "$@"',
                    "}",
                    ""]
        words, cases = [], []
        for name, value, optional in option_terms(page):
            if value is None or optional:
                words.append(name)
            if value is None:
                continue
            words.append(name + "=")
            form = PLACEHOLDER.fullmatch(value)
            listed = value_words(value)
            if form and form.group(1) == "DIR":
                reply = "names=-d"
            elif form and form.group(1).startswith("FILE"):
                reply = "names=-f"
            elif listed:
                reply = f'reply="{" ".join(name + "=" + w for w in listed)}"'
            else:
                cases.append(f"        {name}=*) return ;;")
                continue
            cases.append(f"        {name}=*) {reply} ;;")
        known = commands(page)
        out += [f"{function}() {{",
                "    # The word up to the cursor, whole (bash breaks it at \"=\" and \":\"),",
                "    # and the part of it before the piece that bash replaces.",
                '    local line="${COMP_LINE:0:COMP_POINT}"',
                '    local cur="${line##*[[:space:]]}" reply= names= i',
                '    local keep="${cur%"${cur##*[$COMP_WORDBREAKS]}"}"',
                "    for ((i = 1; i < COMP_CWORD; i++)); do",
                '        [[ "${COMP_WORDS[i]}" == "--" ]] && names=files',
                "    done",
                '    if [[ -z "$names" ]]; then',
                '        case "$cur" in']
        out += ["    " + c for c in cases]
        if known is None:
            out += [f'            -*) reply="{" ".join(dict.fromkeys(words))}" ;;']
        out += ["        esac",
                "    fi"]
        if known is not None:
            # The command first, then the options that command takes.
            out += ['    if [[ -z "$names$reply" && "$cur" != *=* ]]; then',
                    "        if ((COMP_CWORD == 1)); then",
                    f'            reply="{" ".join([c for c in known if c] + known[""])}"',
                    '        elif [[ "$cur" == -* ]]; then',
                    '            case "${COMP_WORDS[1]}" in']
            out += [f'                {c}) reply="{" ".join(dict.fromkeys(w))}" ;;' for c, w in known.items() if c and w]
            out += ["            esac",
                    "        fi",
                    "    fi"]
        out += ['    if [[ -n "$reply" ]]; then',
                '        mapfile -t COMPREPLY < <(compgen -W "$reply" -- "$cur")',
                '        [[ "${COMPREPLY[0]}" == *= ]] && compopt -o nospace',
                '    elif [[ "$names" == -? ]]; then',
                '        mapfile -t COMPREPLY < <(compgen -P "${cur%%=*}=" "$names" -- "${cur#*=}")',
                "        compopt -o filenames",
                "    else",
                f'        mapfile -t COMPREPLY < <({files} -- "$cur")',
                "        compopt -o filenames",
                "    fi",
                '    COMPREPLY=("${COMPREPLY[@]#"$keep"}")',
                "}",
                f"complete -F {function} {page.name}",
                ""]
    return "\n".join(out)


def write(path, text):
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    one = sub.add_parser("page")
    one.add_argument("--version", required=True)
    one.add_argument("--man", required=True)
    one.add_argument("--header")
    one.add_argument("page")
    many = sub.add_parser("completion")
    many.add_argument("--out", required=True)
    many.add_argument("pages", nargs="+")
    args = parser.parse_args()
    if args.command == "page":
        page = parse(args.page)
        write(args.man, man_page(page, args.version))
        if args.header:
            write(args.header, header(page))
    else:
        write(args.out, completion([parse(p) for p in args.pages]))


if __name__ == "__main__":
    main()
