#!/usr/bin/env python3
"""Prints one digest over a folder tree: every file's relative path and contents."""
import sys

from make_demo_kit import tree_digest

print(tree_digest(sys.argv[1]))
