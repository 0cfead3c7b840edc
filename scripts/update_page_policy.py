#!/usr/bin/env python3
"""Puts the hashes of the launcher page's inline script and style into its
Content-Security-Policy, so the page runs exactly its own code. Run after every change
to resources/index.html; tests/launcher_window_test.py checks that they match."""

import base64
import hashlib
import os
import re

PAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "resources", "index.html")


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def main():
    with open(PAGE, encoding="utf-8", newline="") as page:
        html = page.read()
    scripts = " ".join(digest(s) for s in re.findall(r"<script>(.*?)</script>", html, re.S))
    styles = " ".join(digest(s) for s in re.findall(r"<style>(.*?)</style>", html, re.S))
    html, replaced = re.subn(r"script-src [^;]*; style-src [^;]*;", f"script-src {scripts}; style-src {styles};", html, count=1)
    if replaced != 1:
        raise SystemExit(f"{PAGE}: no script-src and style-src in its Content-Security-Policy")
    with open(PAGE, "w", encoding="utf-8", newline="") as page:
        page.write(html)


if __name__ == "__main__":
    main()
