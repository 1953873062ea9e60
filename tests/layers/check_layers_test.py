#!/usr/bin/env python3
"""scripts/check-layers: what it lets through and what it reports.

usage: check_layers_test.py REPOSITORY_ROOT"""
import contextlib
import importlib.machinery
import io
import importlib.util
import os
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
_loader = importlib.machinery.SourceFileLoader("check_layers", os.path.join(ROOT, "scripts", "check-layers"))
_spec = importlib.util.spec_from_loader("check_layers", _loader)
layers = importlib.util.module_from_spec(_spec)
_loader.exec_module(layers)


class Tree:
    """A temporary tree of source files, each given as path -> list of included names."""

    def __init__(self, files):
        self.root = tempfile.mkdtemp(prefix="korvish-layers-")
        for path, includes in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write("#pragma once\n#include <vector>\n")
                for inc in includes:
                    f.write(f'#include "{inc}"\n')

    def __enter__(self):
        return self.root

    def __exit__(self, *exc):
        shutil.rmtree(self.root)


# A small tree whose every include runs down the floors.
CLEAN = {
    "src/rules/Board.h": [],
    "src/shared/economy/Prizes.h": ["rules/Board.h"],
    "src/shared/protocol/Reader.h": ["rules/Board.h"],
    "src/platform/core/Engine.cpp": ["platform/core/Engine.h", "platform/render/Renderer.h"],
    "src/platform/core/Engine.h": [],
    "src/platform/render/Renderer.h": ["platform/core/Math.h"],
    "src/platform/core/Math.h": [],
    "src/platform/ui/Button.h": ["platform/anim/Tween.h", "platform/core/Engine.h"],
    "src/platform/anim/Tween.h": ["platform/ui/Graphic.h"],
    "src/platform/ui/Graphic.h": [],
    "src/economy/Coins.h": ["platform/core/Engine.h", "shared/economy/Prizes.h"],
    "src/backend/User.h": ["economy/Coins.h", "Helper.h"],
    "src/backend/Helper.h": [],
    "src/lobby/Menu.h": ["backend/User.h", "shell/Window.h", "shared/protocol/Reader.h"],
    "src/shell/Window.h": ["platform/ui/Button.h", "backend/User.h"],
    "src/app/main.cpp": ["lobby/Menu.h"],
    "server/util/Text.h": [],
    "server/http/Message.h": ["server/util/Text.h"],
    "server/api/Api.cpp": ["server/http/Message.h", "rules/Board.h", "shared/economy/Prizes.h"],
    "server/main.cpp": ["server/api/Api.cpp"],
}


def with_files(extra):
    files = dict(CLEAN)
    for path, includes in extra.items():
        files[path] = files.get(path, []) + includes
    return files


def run_main(root):
    """The script's exit status on `root`, its report kept off the test's output."""
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
        return layers.main(["check-layers", root])


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_runs_downwards_passes(self):
        with Tree(CLEAN) as root:
            self.assertEqual(layers.check(root), [])
            self.assertEqual(run_main(root), 0)

    def test_each_kind_of_back_edge_is_reported_with_file_and_line(self):
        cases = [
            # (planted include, the file it goes in, words the report must hold)
            ("lobby/Menu.h", "src/backend/User.h", "src/backend includes lobby/Menu.h"),
            ("app/main.cpp", "src/scenes/Flow.h", "src/scenes includes app/main.cpp"),
            ("platform/ui/Button.h", "src/platform/core/Engine.cpp", "src/platform/core includes platform/ui"),
            ("platform/app/Application.h", "src/platform/ui/Graphic.h", "src/platform/ui includes platform/app"),
            ("shared/protocol/Reader.h", "src/shared/economy/Prizes.h", "src/shared/economy includes shared/protocol"),
            ("shared/economy/Prizes.h", "src/rules/Board.h", "src/rules includes shared/economy"),
            ("platform/core/Engine.h", "src/rules/Board.h", "another stack"),
            ("platform/core/Engine.h", "server/api/Api.cpp", "another stack"),
            ("lobby/Menu.h", "server/http/Message.h", "another stack"),
            ("server/util/Text.h", "src/backend/User.h", "another stack"),
            ("server/api/Api.cpp", "server/http/Message.h", "server/http includes server/api"),
            ("server/main.cpp", "server/util/Text.h", "server/util includes server/main.cpp"),
            ("../lobby/Menu.h", "src/shell/Window.h", "src/shell includes ../lobby/Menu.h"),
        ]
        for inc, path, words in cases:
            with self.subTest(include=inc, into=path):
                with Tree(with_files({path: [inc]})) as root:
                    problems = layers.check(root)
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(path + ":"), problems)
                    self.assertIn(words, problems[0])
                    self.assertEqual(run_main(root), 1)

    def test_folders_without_a_floor_are_reported(self):
        with Tree(with_files({"src/online/Room.h": ["backend/User.h"]})) as root:
            self.assertEqual(len(layers.check(root)), 1)
            self.assertIn("src/online has no floor", layers.check(root)[0])
        with Tree(with_files({"src/backend/User.h": ["tools/Gen.h"], "src/tools/Gen.h": []})) as root:
            self.assertTrue(any("src/tools has no floor" in p for p in layers.check(root)))

    def test_this_tree_passes_and_a_copy_with_a_planted_back_edge_fails(self):
        self.assertEqual(layers.check(ROOT), [])
        copy = tempfile.mkdtemp(prefix="korvish-layers-copy-")
        try:
            for top in ("src", "server"):
                shutil.copytree(os.path.join(ROOT, top), os.path.join(copy, top))
            planted = os.path.join(copy, "src", "backend", "UserManager.cpp")
            with open(planted, "a") as f:
                f.write('#include "lobby/SceneHandler.h"\n')
            problems = layers.check(copy)
            self.assertEqual(len(problems), 1, problems)
            self.assertIn("src/backend/UserManager.cpp:", problems[0])
            self.assertIn("src/lobby is not below it", problems[0])
        finally:
            shutil.rmtree(copy)


if __name__ == "__main__":
    unittest.main()
