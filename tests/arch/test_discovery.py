#!/usr/bin/env python3
"""Checks that CTest's discovery of the tests of every GoogleTest program of a build allows a
slow, busy machine: listing the tests of a sanitizer build took ten seconds and more under load,
and a discovery cut short by its time limit fails the whole test command before any test runs.

Reads what CMake wrote for CTest in the build's tests folder: every test program there
(pn_*_tests) is discovered through an include file of its own, whose discovery time limit is at
least MINIMUM_SECONDS. Prints each fault and exits 1.

    test_discovery.py BUILD_DIR        check a build
    test_discovery.py --self-test      check that a short limit and a program left out are caught
"""
import os
import re
import stat
import sys
import tempfile

MINIMUM_SECONDS = 60

INCLUDE = re.compile(r'include\("([^"]*_include\.cmake)"\)')
EXECUTABLE = re.compile(r"TEST_EXECUTABLE \[==\[(.*?)\]==\]")
TIMEOUT = re.compile(r"TEST_DISCOVERY_TIMEOUT \[==\[(.*?)\]==\]")
PROGRAM = re.compile(r"pn_\w+_tests$")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def check(build_dir):
    tests_dir = os.path.join(build_dir, "tests")
    faults = []
    discovered = set()
    for include in INCLUDE.findall(read(os.path.join(tests_dir, "CTestTestfile.cmake"))):
        text = read(include)
        executables = EXECUTABLE.findall(text)
        timeouts = TIMEOUT.findall(text)
        if len(executables) != 1 or len(timeouts) != 1:
            faults.append(f"{include}: no test program with one discovery time limit found")
            continue
        program = os.path.basename(executables[0])
        discovered.add(program)
        try:
            seconds = float(timeouts[0])
        except ValueError:
            faults.append(f"{program}: discovery time limit {timeouts[0]!r} is not a number")
            continue
        if seconds < MINIMUM_SECONDS:
            faults.append(f"{program}: discovery may take {timeouts[0]} s, fewer than {MINIMUM_SECONDS} s")
    built = set()
    for name in os.listdir(tests_dir):
        path = os.path.join(tests_dir, name)
        if PROGRAM.match(name) and os.path.isfile(path) and os.access(path, os.X_OK):
            built.add(name)
    for program in sorted(built - discovered):
        faults.append(f"{program}: built, but its tests are not discovered through an include file")
    if not built:
        faults.append(f"{tests_dir}: no test program found")
    return faults


def include_file(tests_dir, program, seconds):
    path = os.path.join(tests_dir, f"{program}[1]_include.cmake")
    with open(path, "w", encoding="utf-8") as f:
        f.write(
            "gtest_discover_tests_impl(\n"
            f"  TEST_EXECUTABLE [==[{os.path.join(tests_dir, program)}]==]\n"
            f"  TEST_DISCOVERY_TIMEOUT [==[{seconds}]==]\n)\n"
        )
    return path


def self_test():
    with tempfile.TemporaryDirectory() as build_dir:
        tests_dir = os.path.join(build_dir, "tests")
        os.mkdir(tests_dir)
        for program in ("pn_a_tests", "pn_b_tests", "pn_c_tests"):
            path = os.path.join(tests_dir, program)
            with open(path, "w", encoding="utf-8") as f:
                f.write("#!/bin/sh\n")
            os.chmod(path, stat.S_IRWXU)
        includes = [include_file(tests_dir, "pn_a_tests", 5), include_file(tests_dir, "pn_b_tests", 300)]
        with open(os.path.join(tests_dir, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
            f.writelines(f'include("{p}")\n' for p in includes)
        faults = check(build_dir)
        expected = [
            "pn_a_tests: discovery may take 5 s, fewer than 60 s",
            "pn_c_tests: built, but its tests are not discovered through an include file",
        ]
        if faults != expected:
            print("self-test: expected", expected, "got", faults)
            return 1
    print("self-test: ok")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
