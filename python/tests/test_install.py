"""`cmake --install` puts the package where the interpreter finds it, and it works from there."""

import os
import site
import subprocess
import sys
import sysconfig

import pytest

SITE_DIR = os.path.join(os.path.dirname(__file__), "..", "site_dir.py")


def site_dir(prefix):
    done = subprocess.run([sys.executable, SITE_DIR, prefix], capture_output=True, text=True,
                          check=True)
    return done.stdout.strip()


def test_site_folder_of_a_prefix(tmp_path):
    version = sysconfig.get_python_version()
    assert site_dir(site.USER_BASE) == site.getusersitepackages()
    assert site_dir(str(tmp_path)) == str(tmp_path / "lib" / f"python{version}" / "site-packages")
    # A prefix whose site folder is on the interpreter's path gets that folder.
    on_path = [p for p in sys.path if p.endswith("-packages") and p.startswith("/usr/")]
    if on_path:
        prefix = os.path.dirname(os.path.dirname(os.path.dirname(on_path[0])))
        assert site_dir(prefix).startswith(prefix + os.sep)
        assert site_dir(prefix) in sys.path


def test_installed_package_runs(tmp_path):
    build = os.environ.get("ZORVANE_BUILD_DIR")
    if not build:
        pytest.skip("ZORVANE_BUILD_DIR not set")
    subprocess.run(["cmake", "--install", build, "--component", "python", "--prefix",
                    str(tmp_path)], check=True, capture_output=True)
    folder = site_dir(str(tmp_path))
    command = ("import zorvane; print(zorvane.__file__); "
               "print(zorvane.sample(seed=1, report=True)['carry_over']['pbo'])")
    environment = dict(os.environ, PYTHONPATH=folder)
    done = subprocess.run([sys.executable, "-c", command], capture_output=True, text=True,
                          cwd=tmp_path, env=environment, check=True)
    where, pbo = done.stdout.split()
    assert where.startswith(folder + os.sep)
    assert 0 <= float(pbo) <= 1
