"""Runs Windows programs of a Windows build from the Linux side, in the build's own Wine
prefix (made and served by cmake/wine.cmake; ctest starts its Wine server first)."""

import subprocess
from pathlib import Path, PureWindowsPath


class WinePrefix:
    def __init__(self, build_dir):
        self.wine = str(Path(build_dir) / "wine")

    def run(self, *command, env=None, timeout=120):
        """Runs `command` under Wine with no standard input; output as text."""
        return subprocess.run([self.wine, *command], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, encoding="utf-8",
                              errors="replace", env=env, timeout=timeout)

    def variable(self, name):
        """The value of environment variable `name` as Windows programs see it."""
        result = self.run("cmd", "/c", f"echo %{name}%")
        value = result.stdout.strip()
        if result.returncode != 0 or not value or value == f"%{name}%":
            raise RuntimeError(f"Wine has no {name}: {result.stderr}")
        return value

    def unix_path(self, windows_path):
        result = self.run("winepath", "-u", str(windows_path))
        if result.returncode != 0 or not result.stdout.strip():
            raise RuntimeError(f"winepath cannot map {windows_path}: {result.stderr}")
        return Path(result.stdout.strip())

    def windows_path(self, unix_path):
        result = self.run("winepath", "-w", str(unix_path))
        if result.returncode != 0 or not result.stdout.strip():
            raise RuntimeError(f"winepath cannot map {unix_path}: {result.stderr}")
        return str(PureWindowsPath(result.stdout.strip()))
