#!/usr/bin/env python3
"""The session checker: its placeholders, a stale output it must catch, and --update.

  test_check_sessions.py --bin PATH/codec-policy --bin PATH/codec-policy-make-clip
"""

import argparse
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_sessions  # noqa: E402

PROGRAMS = []


class LinePlaceholders(unittest.TestCase):
    def test_each_placeholder_matches_what_it_says_and_no_more(self):
        cases = [
            ("vp9: <N> decoders", "vp9: 5 decoders", True),
            ("vp9: <N> decoders", "vp9: 1,207 decoders", True),
            ("vp9: <N> decoders", "vp9: five decoders", False),
            ("vp9: <N> decoders", "vp9:  decoders", False),
            ("took <N> s", "took 0.25 s", True),
            ("FFmpeg <...>, <N> coders", "FFmpeg 5.1.4-0+deb12u1, 733 coders", True),
            ("at <...>", "at ", True),
            ("a.b (c)*", "a.b (c)*", True),
            ("a.b (c)*", "axb (c)", False),
            ("wrote x", "wrote x ", False),
        ]
        for expected, actual, matches in cases:
            with self.subTest(expected=expected, actual=actual):
                self.assertEqual(check_sessions.line_matches(expected, actual), matches)

    def test_a_line_of_its_own_takes_any_number_of_lines(self):
        expected = ["CODEC", "<...>", "end"]
        self.assertTrue(check_sessions.output_matches(expected, ["CODEC", "end"]))
        self.assertTrue(check_sessions.output_matches(expected, ["CODEC", "a", "b", "end"]))
        self.assertFalse(check_sessions.output_matches(expected, ["CODEC", "a"]))
        self.assertFalse(check_sessions.output_matches(["a", "b"], ["a", "b", "c"]))
        self.assertFalse(check_sessions.output_matches(["a", "b"], ["a"]))


class Updating(unittest.TestCase):
    def test_lines_that_still_match_stay_as_written(self):
        expected = ["vp9: <N> decoders", "<...>", "  candidates: vp9"]
        actual = ["vp9: 6 decoders", "  vp9", "  candidates: vp9"]
        self.assertEqual(check_sessions.updated_output(expected, actual), expected)

    def test_a_changed_line_keeps_the_placeholders_that_still_fit(self):
        expected = ["first", "wrote <N> keys to <...>", "last"]
        actual = ["first", "saved 3 keys to settings.db", "new line", "last"]
        self.assertEqual(check_sessions.updated_output(expected, actual),
                         ["first", "saved <N> keys to <...>", "new line", "last"])

    def test_lines_that_are_gone_are_dropped(self):
        self.assertEqual(check_sessions.updated_output(["a", "gone", "b"], ["a", "b"]), ["a", "b"])
        self.assertEqual(check_sessions.updated_output(["a"], []), [])


class Parsing(unittest.TestCase):
    def parse(self, text):
        return check_sessions.parse_sessions(Path("doc.md"), textwrap.dedent(text))

    def test_commands_take_the_lines_up_to_the_next_command(self):
        sessions = self.parse("""\
            text
            ```console
            $ codec-policy show
            line 1
            $ codec-policy-make-clip clip.mkv libopus
            ```
            ```sh
            $ not a session
            ```
            """)
        self.assertEqual(len(sessions), 1)
        self.assertEqual([(c.line, c.expected) for c in sessions[0].commands],
                         [("codec-policy show", ["line 1"]), ("codec-policy-make-clip clip.mkv libopus", [])])

    def test_malformed_sessions_are_refused(self):
        cases = {
            "another program": "```console\n$ rm -rf folder\n```\n",
            "output before any command": "```console\noutput\n$ codec-policy show\n```\n",
            "never closed": "```console\n$ codec-policy show\n",
            "no command": "```console\n```\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                with self.assertRaises(check_sessions.SessionError):
                    check_sessions.parse_sessions(Path("doc.md"), text)


class RunningTheTool(unittest.TestCase):
    """Sessions run with the real tool, each block in a fresh folder with a fresh store."""

    DOCUMENT = textwrap.dedent("""\
        # A page

        ```console
        $ codec-policy disable vp9 vp9
        wrote Decoders/Disabled/vp9 = "vp8"
        $ codec-policy codecs | head -n 2
        CODEC <...>
        <...>
        $ codec-policy show nosuch
        codec-policy: error: unknown codec id "nosuch" (`codec-policy codecs` lists the known ones)
        (exit status 2)
        ```

        ```console
        $ codec-policy show
        codec-policy: note: no settings store exists at <TMP>/codec-policy/settings.db; nothing is stored there yet
        no codec has a stored policy under Decoders/ (show --all lists every codec)
        ```
        """)

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.document = Path(self.folder.name) / "page.md"
        self.document.write_text(self.DOCUMENT, encoding="utf-8")

    def tearDown(self):
        self.folder.cleanup()

    def test_a_stale_output_is_caught_and_update_rewrites_only_it(self):
        self.assertEqual(check_sessions.check([self.document], PROGRAMS, update=False), 1)
        self.assertEqual(check_sessions.check([self.document], PROGRAMS, update=True), 1)
        self.assertEqual(self.document.read_text(encoding="utf-8"),
                         self.DOCUMENT.replace('"vp8"', '"vp9"'))
        self.assertEqual(check_sessions.check([self.document], PROGRAMS, update=False), 0)

    def test_a_wrong_exit_status_is_caught(self):
        self.document.write_text(self.DOCUMENT.replace('"vp8"', '"vp9"').replace("(exit status 2)\n", ""),
                                 encoding="utf-8")
        self.assertEqual(check_sessions.check([self.document], PROGRAMS, update=False), 1)

    def test_a_page_without_sessions_is_an_error(self):
        self.document.write_text("# Nothing to run\n", encoding="utf-8")
        with self.assertRaises(check_sessions.SessionError):
            check_sessions.check([self.document], PROGRAMS, update=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", action="append", required=True)
    arguments, rest = parser.parse_known_args()
    PROGRAMS.extend(arguments.bin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
