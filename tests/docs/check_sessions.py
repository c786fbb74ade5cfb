#!/usr/bin/env python3
"""Runs the captured tool sessions of the documentation and compares their output.

A session is a fenced block that opens with ```console. Each line that starts
with "$ " is a command; the lines after it, up to the next command or the end
of the block, are what it prints (stdout and stderr together, in the order
written). A command that exits with a status other than 0 is followed by the
line "(exit status N)". Every command runs through bash, so pipes work, but
its program must be codec-policy or codec-policy-make-clip.

Each block runs in a fresh temporary folder that is also XDG_CONFIG_HOME and
HOME, so the tool's default store is a fresh one in that folder. The folder's
path is printed as <TMP>. Placeholders in the expected output match loosely:
  <N>     one number (digits, with "," or "." between them)
  <...>   any text within the line; on a line of its own, any number of lines

  check_sessions.py --bin build/gcc/tools/codec-policy --bin build/gcc/tools/codec-policy-make-clip
  check_sessions.py --bin ... --update     rewrites the expected outputs from this run
"""

import argparse
import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

PROGRAMS = ("codec-policy", "codec-policy-make-clip")
ANY_LINES = "<...>"
PLACEHOLDER = re.compile(r"<N>|<\.\.\.>")
COMMAND_SECONDS = 120


@dataclass
class Command:
    line: str
    expected: list = field(default_factory=list)


@dataclass
class Session:
    path: Path
    first_line: int  # 1-based line of the ```console fence
    commands: list = field(default_factory=list)
    end_line: int = 0  # 0-based index of the closing fence


class SessionError(Exception):
    pass


def parse_sessions(path, text):
    """Every ```console block of one Markdown text, as sessions of commands."""
    lines = text.split("\n")
    sessions = []
    index = 0
    while index < len(lines):
        if lines[index].strip() != "```console":
            index += 1
            continue
        session = Session(path, index + 1)
        index += 1
        while index < len(lines) and lines[index].strip() != "```":
            line = lines[index]
            if line.startswith("$ "):
                session.commands.append(Command(line[2:]))
            elif not session.commands:
                raise SessionError(f"{path}:{index + 1}: a session must start with a '$ ' command line")
            else:
                session.commands[-1].expected.append(line)
            index += 1
        if index == len(lines):
            raise SessionError(f"{path}:{session.first_line}: the ```console block is never closed")
        if not session.commands:
            raise SessionError(f"{path}:{session.first_line}: a ```console block without a command")
        for command in session.commands:
            check_program(path, command.line)
        session.end_line = index
        sessions.append(session)
        index += 1
    return sessions


def check_program(path, command_line):
    try:
        words = shlex.split(command_line, comments=True)
    except ValueError as error:
        raise SessionError(f"{path}: cannot read the command {command_line!r}: {error}") from None
    if not words or words[0] not in PROGRAMS:
        raise SessionError(f"{path}: the command {command_line!r} does not run {' or '.join(PROGRAMS)}")


def line_pattern(expected_line):
    """The regular expression of one expected line, placeholders included."""
    parts = []
    position = 0
    for found in PLACEHOLDER.finditer(expected_line):
        parts.append(re.escape(expected_line[position:found.start()]))
        parts.append(r"\d[\d,.]*" if found.group() == "<N>" else ".*?")
        position = found.end()
    parts.append(re.escape(expected_line[position:]))
    return re.compile("".join(parts))


def line_matches(expected_line, actual_line):
    return line_pattern(expected_line).fullmatch(actual_line) is not None


def output_matches(expected, actual):
    """Whether the actual lines fit the expected ones, a lone <...> line taking any number of lines."""
    pattern = "".join(r"(?:.*\n)*?" if line == ANY_LINES else line_pattern(line).pattern + r"\n"
                      for line in expected)
    return re.fullmatch(pattern, "".join(line + "\n" for line in actual)) is not None


def merge_line(expected_line, actual_line):
    """The actual line, with the old line's placeholders kept wherever they still fit a word."""
    if not PLACEHOLDER.search(expected_line):
        return actual_line
    old = re.split(r"(\s+)", expected_line)
    new = re.split(r"(\s+)", actual_line)
    merged = []
    matcher = difflib.SequenceMatcher(a=old, b=new, autojunk=False)
    for operation, old_start, old_end, new_start, new_end in matcher.get_opcodes():
        if operation == "replace" and old_end - old_start == new_end - new_start:
            for old_word, new_word in zip(old[old_start:old_end], new[new_start:new_end]):
                keep = PLACEHOLDER.search(old_word) and line_matches(old_word, new_word)
                merged.append(old_word if keep else new_word)
        else:
            merged.extend(new[new_start:new_end])
    return "".join(merged)


def updated_output(expected, actual):
    """New expected lines for an actual output: lines that still match stay as written, placeholders and all."""
    rows, columns = len(expected), len(actual)
    # cost[i][j]: the fewest changed lines to turn expected[i:] into actual[j:].
    cost = [[0] * (columns + 1) for _ in range(rows + 1)]
    for j in range(columns - 1, -1, -1):
        cost[rows][j] = cost[rows][j + 1] + 1
    for i in range(rows - 1, -1, -1):
        cost[i][columns] = cost[i + 1][columns] + (0 if expected[i] == ANY_LINES else 1)
        for j in range(columns - 1, -1, -1):
            if expected[i] == ANY_LINES:
                cost[i][j] = min(cost[i + 1][j], cost[i][j + 1])
            else:
                same = 0 if line_matches(expected[i], actual[j]) else 1
                cost[i][j] = min(cost[i + 1][j + 1] + same, cost[i + 1][j] + 1, cost[i][j + 1] + 1)
    result = []
    i = j = 0
    while i < rows or j < columns:
        if i < rows and expected[i] == ANY_LINES:
            if j < columns and cost[i][j] == cost[i][j + 1]:
                j += 1
            else:
                result.append(ANY_LINES)
                i += 1
        elif i < rows and j < columns and cost[i][j] == cost[i + 1][j + 1] + (
                0 if line_matches(expected[i], actual[j]) else 1):
            result.append(expected[i] if line_matches(expected[i], actual[j]) else merge_line(expected[i], actual[j]))
            i += 1
            j += 1
        elif i < rows and cost[i][j] == cost[i + 1][j] + 1:
            i += 1
        else:
            result.append(actual[j])
            j += 1
    return result


def program_folder(programs, folder):
    """A folder of links named for each given program, to put first on PATH."""
    bin_folder = Path(folder) / "bin"
    bin_folder.mkdir()
    for program in programs:
        program = Path(program).resolve()
        if not os.access(program, os.X_OK):
            raise SessionError(f"not an executable program: {program}")
        (bin_folder / program.name).symlink_to(program)
    return bin_folder


def run_session(session, bin_folder):
    """What each command of the session prints, run in order in one fresh folder."""
    outputs = []
    with tempfile.TemporaryDirectory(prefix="codec-policy-session-") as folder:
        folder = os.path.realpath(folder)
        environment = dict(os.environ, PATH=f"{bin_folder}{os.pathsep}{os.environ.get('PATH', '')}",
                           HOME=folder, XDG_CONFIG_HOME=folder, LC_ALL="C.UTF-8")
        for command in session.commands:
            try:
                finished = subprocess.run(["bash", "-c", command.line], cwd=folder, env=environment,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, timeout=COMMAND_SECONDS, check=False)
            except subprocess.TimeoutExpired:
                raise SessionError(f"{session.path}:{session.first_line}: `{command.line}` ran for more than "
                                   f"{COMMAND_SECONDS} s") from None
            text = finished.stdout.decode("utf-8", "backslashreplace").replace(folder, "<TMP>")
            lines = text.split("\n")
            if lines[-1] == "":
                lines.pop()
            if finished.returncode != 0:
                lines.append(f"(exit status {finished.returncode})")
            outputs.append(lines)
    return outputs


def report_mismatch(session, command, actual):
    print(f"{session.path}:{session.first_line}: `$ {command.line}` printed something else "
          f"(- documented, + printed):", file=sys.stderr)
    for line in difflib.unified_diff(command.expected, actual, lineterm="", n=2):
        if not line.startswith(("---", "+++")):
            print("    " + line, file=sys.stderr)


def rewrite(path, text, sessions, new_outputs):
    """The Markdown text with each session's expected output replaced by its new one."""
    lines = text.split("\n")
    for session, outputs in sorted(zip(sessions, new_outputs), key=lambda pair: -pair[0].first_line):
        block = []
        for command, output in zip(session.commands, outputs):
            block.append("$ " + command.line)
            block.extend(output)
        lines[session.first_line:session.end_line] = block
    return "\n".join(lines)


def documents(root):
    root = Path(root)
    return [root / "README.md"] + sorted((root / "docs").rglob("*.md"))


def check(paths, programs, update):
    """Runs every session of the given files; returns the number of commands that printed something else."""
    mismatches = 0
    sessions_run = 0
    with tempfile.TemporaryDirectory(prefix="codec-policy-programs-") as folder:
        bin_folder = program_folder(programs, folder)
        for path in paths:
            text = path.read_text(encoding="utf-8")
            sessions = parse_sessions(path, text)
            new_outputs = []
            for session in sessions:
                outputs = run_session(session, bin_folder)
                sessions_run += 1
                new_outputs.append([])
                for command, actual in zip(session.commands, outputs):
                    if output_matches(command.expected, actual):
                        new_outputs[-1].append(command.expected)
                        continue
                    mismatches += 1
                    if update:
                        new_outputs[-1].append(updated_output(command.expected, actual))
                    else:
                        report_mismatch(session, command, actual)
            if update and mismatches:
                new_text = rewrite(path, text, sessions, new_outputs)
                if new_text != text:
                    path.write_text(new_text, encoding="utf-8")
                    print(f"updated {path}")
    if sessions_run == 0:
        raise SessionError("no ```console session found in " + ", ".join(str(path) for path in paths))
    return mismatches


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", action="append", required=True, metavar="PROGRAM",
                        help="a program the sessions run (codec-policy, codec-policy-make-clip); repeatable")
    parser.add_argument("--root", default=Path(__file__).resolve().parents[2], type=Path,
                        help="the source tree: its README.md and docs/**/*.md are checked")
    parser.add_argument("--update", action="store_true",
                        help="rewrite the expected outputs from this run, keeping placeholders that still fit")
    parser.add_argument("files", nargs="*", type=Path, help="Markdown files to check instead of the source tree's")
    arguments = parser.parse_args()
    try:
        mismatches = check(arguments.files or documents(arguments.root), arguments.bin, arguments.update)
    except SessionError as error:
        print(f"check_sessions: {error}", file=sys.stderr)
        return 2
    if arguments.update or mismatches == 0:
        return 0
    print(f"check_sessions: {mismatches} command(s) printed something else; after a deliberate change, "
          f"rerun with --update", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
