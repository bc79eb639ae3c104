"""The block runner must fail a document whose blocks fail in every way, naming each failing
block's line, run and pass the blocks that work, and run none of those shown only (fixture.md
marks each block expect: run, shown or fail).
    check_runner.py RUNNER_COMMAND...
"""
import os
import re
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
fixture = os.path.join(here, "fixture.md")
expected = {}
with open(fixture) as f:
    lines = f.read().split("\n")
for k, line in enumerate(lines):
    m = re.match(r"<!-- expect: (run|shown|fail) -->", line)
    if m:
        j = k + 1
        while not lines[j].strip():
            j += 1
        expected[j + 1] = m.group(1)

done = subprocess.run(sys.argv[1:] + [fixture], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                      text=True)
print(done.stdout)
named_failing = {int(n) for n in re.findall(r"fixture\.md:(\d+): .*(?:FAILED|failed|block of|"
                                              r"indented|not closed|link to)", done.stdout)}
named_passing = {int(n) for n in re.findall(r"fixture\.md:(\d+): \w+ block passed", done.stdout)}
wrong = []
if done.returncode != 1:
    wrong.append(f"the runner exited {done.returncode}, not 1")
for line, what in sorted(expected.items()):
    if what == "fail" and line not in named_failing:
        wrong.append(f"line {line} failed but was not named")
    if what == "run" and (line in named_failing or line not in named_passing):
        wrong.append(f"line {line} should run and pass")
    if what == "shown" and (line in named_failing or line in named_passing):
        wrong.append(f"line {line} should not run")
for w in wrong:
    print("check_runner:", w)
print(f"{len(expected) - len(wrong)} passed, {len(wrong)} failed")
sys.exit(1 if wrong else 0)
