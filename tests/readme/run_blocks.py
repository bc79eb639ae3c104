"""Runs every code block of a Markdown document, so that none can go stale.

    run_blocks.py --source SRC --build BUILD [--python PY] [--octave OCTAVE] [--cxx CXX]
                  [--cmake CMAKE] [--upto LINE] DOC.md

The blocks of a document run in order in one scratch folder that looks like the repository root
after `make test`: every top-level entry of SRC linked into it, `build` a link to BUILD. A block
may use what an earlier one made. The build's programs come first on PATH (with Debian's python3
as `python3`, as on a fresh Debian machine), HOME is a folder of the scratch folder.

A block is fenced (``` or ~~~) and its info string's first word says how it runs:
  sh, bash, shell   bash, stopping at the first command that fails (set -e -o pipefail)
  python            the build's Python with PYTHONPATH=BUILD/python
  octave            octave-cli with BUILD/mex on the path (the modules and trackSequence)
  cpp               compiled against the build's library and public headers (and OpenCV), then
                    run when it has a main()
  cmake             written as a CMakeLists.txt beside the files saved so far (see file=),
                    configured against an install of the build and built
  text, csv, console, markdown
                    output or a listing: not run
Words after the first: `norun` (shown, not run: a command that needs another machine or
minutes, or that would configure the build the blocks run in, as `make demo` and `make test` do;
such a block fails, and the build is configured back), `file=PATH` (also saved as PATH in the
scratch folder for later blocks; a cmake block with file= is configured where it is saved),
`timeout=SECONDS` (180 by default).
A block with no language, an unknown one, or an indented code block is an error: every block
says what it is; so is a link to a heading or a file of the repository that is not there. The
script fails if any block fails, naming the document's line of the block.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

RUN = {"sh": "bash", "bash": "bash", "shell": "bash", "python": "python", "octave": "octave",
       "cpp": "cpp", "cmake": "cmake"}
SHOWN = {"text", "csv", "console", "markdown"}
FENCE = re.compile(r"^(```+|~~~+)\s*(.*)$")


class Block:
    def __init__(self, line, info, text):
        self.line = line  # the document's line of the opening fence
        words = info.split()
        self.lang = words[0].lower() if words else ""
        self.norun = "norun" in words[1:]
        self.attrs = dict(w.split("=", 1) for w in words[1:] if "=" in w)
        self.text = text


def parse(path):
    """The fenced blocks of a document, and the problems found: a fence left open, an indented
    code block."""
    blocks, problems = [], []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    k, previous_blank = 0, True
    while k < len(lines):
        m = FENCE.match(lines[k].strip()) if not lines[k].startswith("    ") else None
        if m:
            fence, start, body = m.group(1), k, []
            k += 1
            while k < len(lines) and not lines[k].strip().startswith(fence):
                body.append(lines[k])
                k += 1
            if k == len(lines):
                problems.append((start + 1, "a code block is not closed"))
            blocks.append(Block(start + 1, m.group(2), "\n".join(body) + "\n"))
            previous_blank = False
        elif previous_blank and re.match(r"^( {4}|\t)\S", lines[k]):
            problems.append((k + 1, "an indented code block: fence it and name its language"))
            while k + 1 < len(lines) and (lines[k + 1].startswith("    ") or not lines[k + 1].strip()):
                k += 1
        else:
            previous_blank = not lines[k].strip()
        k += 1
    return blocks, problems


def anchors(path):
    """The anchors of a document's headings, as GitHub makes them."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^(```|~~~).*?^\1", "", f.read(), flags=re.S | re.M)
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-")
            for h in re.findall(r"^#+ (.*)$", text, flags=re.M)}


def broken_links(path):
    """(line, what) of every link to a heading or a file of the repository that is not there."""
    problems, fence = [], None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for k, line in enumerate(lines):
        m = FENCE.match(line.strip())
        if m and (fence is None or line.strip().startswith(fence)):
            fence = m.group(1) if fence is None else None
            continue
        if fence is not None:
            continue
        for link in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"^[a-z]+:", link):
                continue
            target, _, heading = link.partition("#")
            full = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target else path
            if not os.path.exists(full):
                problems.append((k + 1, f"a link to {target}, which is not there"))
            elif heading and full.endswith(".md") and heading not in anchors(full):
                problems.append((k + 1, f"a link to the heading #{heading}, which is not there"))
    return problems


class Runner:
    def __init__(self, args, doc):
        self.args = args
        self.source = os.path.abspath(args.source)
        self.build = os.path.abspath(args.build)
        name = os.path.relpath(os.path.abspath(doc), self.source).replace(os.sep, "_")
        self.scratch = os.path.join(self.build, "readme-blocks", re.sub(r"\.md$", "", name))
        self.tools = os.path.join(self.scratch, ".blocks")
        self.prefix = None
        self.saved = []  # files saved by file=, relative to the scratch folder
        self.prepare()

    def clone_entries(self):
        """The top-level entries of a fresh clone: those git tracks (so that what a person's own
        runs of the examples left at the top is neither seen nor written through), else all but
        the builds."""
        listed = subprocess.run(["git", "-C", self.source, "ls-files"], capture_output=True,
                                text=True)
        if listed.returncode == 0 and listed.stdout:
            return sorted({path.split("/")[0] for path in listed.stdout.split("\n") if path})
        return [e for e in os.listdir(self.source) if e != ".git" and not e.startswith("build")]

    def prepare(self):
        shutil.rmtree(self.scratch, ignore_errors=True)
        os.makedirs(os.path.join(self.tools, "bin"))
        os.makedirs(os.path.join(self.scratch, "home"))
        for entry in self.clone_entries():
            os.symlink(os.path.join(self.source, entry), os.path.join(self.scratch, entry))
        os.symlink(self.build, os.path.join(self.scratch, "build"))
        os.symlink(self.args.python, os.path.join(self.tools, "bin", "python3"))
        self.env = dict(os.environ)
        self.env.update({
            "PATH": os.pathsep.join([os.path.join(self.tools, "bin"), self.build,
                                     os.environ.get("PATH", "")]),
            "PYTHONPATH": os.path.join(self.build, "python"),
            "PYTHONDONTWRITEBYTECODE": "1",
            "HOME": os.path.join(self.scratch, "home"),
        })

    def call(self, command, block, cwd=None):
        timeout = float(block.attrs.get("timeout", self.args.timeout))
        try:
            done = subprocess.run(command, cwd=cwd or self.scratch, env=self.env, timeout=timeout,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, errors="replace")
            return done.returncode, done.stdout
        except subprocess.TimeoutExpired as e:
            out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else e.stdout
            return f"timed out after {timeout:g} s", out or ""

    def save(self, block, default):
        path = block.attrs.get("file", default)
        full = os.path.join(self.scratch, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(block.text)
        if "file" in block.attrs:
            self.saved.append(path)
        return full

    def configured_source(self):
        """The source folder the build's cache names (a block that configures the build from the
        scratch folder would change it)."""
        try:
            with open(os.path.join(self.build, "CMakeCache.txt"), encoding="utf-8") as f:
                return re.findall(r"^\w+_SOURCE_DIR:STATIC=(.*)$", f.read(), flags=re.M)
        except OSError:
            return None

    def run(self, block):
        """(status, output) of a block: status 0 where it passed. A block that configures the
        build itself fails, and the build is configured back from the source folder."""
        before = self.configured_source()
        status, out = self.run_block(block)
        if self.configured_source() != before:
            self.call([self.args.cmake, "-S", self.source, "-B", self.build], block)
            return "configured the build the blocks run in (mark it norun)", out
        return status, out

    def run_block(self, block):
        kind = RUN[block.lang]
        own = os.path.join(self.tools, f"line{block.line}")
        if kind == "bash":
            path = self.save(block, own + ".sh")
            return self.call(["bash", "-e", "-o", "pipefail", path], block)
        if kind == "python":
            return self.call([self.args.python, self.save(block, own + ".py")], block)
        if kind == "octave":
            path = self.save(block, own + ".m")
            script = (f"addpath('{self.build}/mex'); "
                      f"source('{path}');")
            return self.call([self.args.octave, "--no-gui", "--norc", "--no-history", "--quiet",
                              "--eval", script], block)
        if kind == "cpp":
            return self.run_cpp(block, own)
        return self.run_cmake(block, own)

    def run_cpp(self, block, own):
        path = self.save(block, own + ".cpp")
        has_main = re.search(r"\bint\s+main\s*\(", block.text) is not None
        program = own + ".out"
        command = [self.args.cxx, "-std=c++17", "-Wall", "-Wextra", "-Werror",
                   f"-I{self.source}/include", f"-I{self.args.opencv_include}", path]
        command += (["-o", program, f"{self.build}/libtracker.a"] + self.args.opencv_libs
                    if has_main else ["-c", "-o", own + ".o"])
        status, out = self.call(command, block)
        if status != 0 or not has_main:
            return status, out
        status, ran = self.call([program], block)
        return status, out + ran

    def run_cmake(self, block, own):
        if "file" in block.attrs:
            where = os.path.dirname(self.save(block, None))
        else:
            where = own + "-cmake"
            os.makedirs(where)
            for path in self.saved:
                shutil.copy(os.path.join(self.scratch, path), where)
            with open(os.path.join(where, "CMakeLists.txt"), "w", encoding="utf-8") as f:
                f.write(block.text)
        if self.prefix is None:
            self.prefix = os.path.join(self.tools, "prefix")
            status, out = self.call([self.args.cmake, "--install", self.build, "--prefix",
                                     self.prefix], block)
            if status != 0:
                return status, "installing the build for the cmake blocks:\n" + out
        binary = own + "-cmake-build"
        status, out = self.call([self.args.cmake, "-S", where, "-B", binary,
                                 f"-DCMAKE_PREFIX_PATH={self.prefix}"], block)
        if status != 0:
            return status, out
        status, built = self.call([self.args.cmake, "--build", binary], block)
        return status, out + built


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("doc")
    p.add_argument("--source", required=True, help="the repository root")
    p.add_argument("--build", required=True, help="its build folder, after a build")
    p.add_argument("--python", default="/usr/bin/python3")
    p.add_argument("--octave", default="octave-cli")
    p.add_argument("--cxx", default="c++")
    p.add_argument("--cmake", default="cmake")
    p.add_argument("--opencv-include", default="/usr/include/opencv4")
    p.add_argument("--opencv-libs", default="-lopencv_calib3d -lopencv_features2d "
                   "-lopencv_imgcodecs -lopencv_videoio -lopencv_imgproc -lopencv_core")
    p.add_argument("--timeout", default=180, help="seconds a block may take")
    p.add_argument("--upto", type=int, help="run the blocks up to the one at this line (those "
                   "before it may make what it uses)")
    args = p.parse_args()
    args.opencv_libs = args.opencv_libs.split()

    doc = os.path.relpath(args.doc, args.source) if os.path.isabs(args.doc) else args.doc
    blocks, problems = parse(args.doc)
    problems += broken_links(args.doc)
    failed = [f"{doc}:{line}: {what}" for line, what in problems]
    for b in blocks:
        if b.lang not in RUN and b.lang not in SHOWN:
            failed.append(f"{doc}:{b.line}: a block of language '{b.lang}': give it one of "
                          f"{', '.join(sorted(RUN))} (run) or {', '.join(sorted(SHOWN))} (shown)")
    runner = Runner(args, args.doc)
    passed = shown = 0
    for b in blocks:
        if b.lang not in RUN or (args.upto and b.line > args.upto):
            continue
        if b.norun:
            shown += 1
            if "file" in b.attrs:
                runner.save(b, None)
            continue
        start = time.monotonic()
        status, out = runner.run(b)
        took = time.monotonic() - start
        if status == 0:
            passed += 1
            print(f"{doc}:{b.line}: {b.lang} block passed ({took:.1f} s)")
        else:
            tail = "\n".join(out.rstrip().split("\n")[-40:])
            failed.append(f"{doc}:{b.line}: {b.lang} block failed ({status})")
            print(f"{doc}:{b.line}: {b.lang} block FAILED ({status}), its output:\n{tail}\n")
    for f in failed:
        print(f, file=sys.stderr)
    print(f"{doc}: {shown} blocks marked norun, "
          f"{sum(b.lang in SHOWN for b in blocks)} shown as output")
    print(f"{passed} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
