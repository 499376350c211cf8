#!/usr/bin/python3
"""Reads the windows of one program as a screen reader meets them, through
AT-SPI, and writes to descriptor 3 one JSON line whenever what a window says
has changed: {"window": its title, "texts": [...]}. The texts are those of
every object in the window's page, in document order: the object's own text,
or its name when it has none (buttons, fields, images). Objects hidden from
the screen reader are not in the tree, so they are not in the texts.
Usage: accessible_texts.py PROGRAM_NAME"""
import json
import os
import sys
import time

import pyatspi

OBJECT = "\ufffc"  # where a child object sits in its parent's text


def page_texts(acc, out, in_page=False):
    try:
        role = acc.getRole()
        in_page = in_page or role == pyatspi.ROLE_DOCUMENT_WEB
        if in_page:
            text = ""
            try:
                t = acc.queryText()
                text = t.getText(0, t.characterCount).replace(OBJECT, "").strip()
            except NotImplementedError:
                pass
            if not text:
                text = (acc.name or "").strip()
            if text:
                out.append(text)
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                page_texts(child, out, in_page)
    except Exception:  # an object that went away while being read
        pass
    return out


def windows(program):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != program:
            continue
        for j in range(app.childCount):
            frame = app.getChildAtIndex(j)
            if frame is not None:
                yield frame.name, page_texts(frame, [])


def main():
    program = sys.argv[1]
    out = os.fdopen(3, "w", buffering=1)
    said = {}
    while True:
        for title, texts in windows(program):
            if said.get(title) != texts:
                said[title] = texts
                out.write(json.dumps({"window": title, "texts": texts}, ensure_ascii=False) + "\n")
        time.sleep(0.1)


main()
