#!/usr/bin/env python3
"""Writes a C++ header that holds a text file as one raw string constant.

usage: embed_text.py <input> <constant name> <output header>
"""
import sys

def main():
    src, name, out = sys.argv[1:4]
    with open(src, encoding="utf-8") as f:
        text = f.read()
    delim = "vorelin_embed"
    if ")" + delim + '"' in text:
        sys.exit("the text holds the raw-string delimiter")
    with open(out, "w", encoding="utf-8") as f:
        f.write("#pragma once\n// Generated from %s; do not edit.\n" % src.split("/")[-1])
        f.write('inline constexpr char %s[] = R"%s(' % (name, delim))
        f.write(text)
        f.write(')%s";\n' % delim)

if __name__ == "__main__":
    main()
