#!/usr/bin/env python3
"""The Debian package: `cpack -G DEB` in the build folder makes it, apt installs it with
the dependencies it names (a dependency that no package provides fails the install),
and the installed program answers `spindrel call get_games` with the shipped catalog. Also
checks that its dependencies are run-time packages only, and that it brings the desktop
entry and the icon. The package is removed again at the end, unless it was installed
before the test.

Needs root (it installs into /usr); skipped otherwise. Installs from several build
folders at once take turns through a lock file, so two runs never remove each other's
package. Environment: SPINDREL_BUILD_DIR, SPINDREL_SOURCE_DIR."""

import fcntl
import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("SPINDREL_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("SPINDREL_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TURNS = "/var/lock/spindrel-package-test.lock"
APT_WAIT = ["-o", "DPkg::Lock::Timeout=300"]


def run(*args, **options):
    return subprocess.run(list(args), capture_output=True, text=True, **options)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get"), "installs into /usr: needs root and apt")
class DebianPackageTest(unittest.TestCase):
    def test_the_package_installs_with_apt_and_the_program_runs(self):
        out = tempfile.mkdtemp(prefix="spindrel-deb-")
        try:
            made = run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                       cwd=BUILD_DIR)
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
            (package,) = glob.glob(os.path.join(out, "spindrel_*.deb"))

            depends = run("dpkg-deb", "-f", package, "Depends").stdout
            names = [part.split()[0] for part in depends.split(",")]
            for needed in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "mono-devel", "libgdiplus"):
                self.assertIn(needed, names)
            self.assertEqual([name for name in names if name.endswith("-dev")], [], depends)

            with open(TURNS, "w") as turns:
                fcntl.flock(turns, fcntl.LOCK_EX)
                installed_before = run("dpkg-query", "-W", "-f=${Status}", "spindrel").stdout.startswith("install ok")
                try:
                    self.install_and_run(package)
                finally:
                    if not installed_before:
                        run("apt-get", "remove", "-y", "-qq", *APT_WAIT, "spindrel",
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        finally:
            shutil.rmtree(out, ignore_errors=True)

    def install_and_run(self, package):
        installed = run("apt-get", "install", "-y", "-qq", *APT_WAIT, package,
                        env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        for path in ("/usr/share/applications/spindrel.desktop",
                     "/usr/share/icons/hicolor/256x256/apps/spindrel.png",
                     "/usr/share/icons/hicolor/scalable/apps/spindrel.svg",
                     "/usr/share/spindrel/spindrel.png", "/usr/lib/spindrel/spindrel_window.so"):
            self.assertTrue(os.path.isfile(path), path)
        checked = run("desktop-file-validate", "/usr/share/applications/spindrel.desktop")
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))

        data = tempfile.mkdtemp(prefix="spindrel-deb-data-")
        try:
            answer = run("/usr/bin/spindrel", "call", "get_games", env=dict(os.environ, APPDATA=data))
            self.assertEqual(answer.returncode, 0, answer.stderr)
            with open(os.path.join(SOURCE_DIR, "resources", "games.json"), encoding="utf-8") as shipped:
                self.assertEqual(json.loads(answer.stdout), json.load(shipped))
        finally:
            shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
